#include "host/HostBridge.h"

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"

using engine::JniHelper;
using engine::JniMethodInfo;

namespace host {

const std::vector<Method>& methods() {
    // Built on the first call and kept for the whole run, so the pointers findMethod returns stay
    // valid.
    static const std::vector<Method> table = {
        {kActivity, "info", "(I)V", 0},
        {kActivity, "backButtonClicked", "()V", 0},
        {kTarnUtil, "showOrHideAd", "(I)V", 0},
        {kTarnUtil, "showApp", "(Ljava/lang/String;)V", 0},
        {kTarnUtil, "disableExitDialog", "(I)V", 0},
        {kTarnUtil, "getOpenday", "()I", 0},
        {kTarnUtil, "getPkgType", "()I", 0},
        {kTarnUtil, "IsShowCommAgent", "()I", 1},
        {kTarnUtil, "showCommAgent", "(I)V", 0},
        {kTarnUtil, "showPrivcyDlg", "(I)V", 0},
    };
    return table;
}

const Method* findMethod(const std::string& name) {
    // Compares the name only, not the class, and returns the first match. Two entries with the
    // same name in different classes could not be told apart.
    for (const Method& m : methods())
        if (name == m.name) return &m;
    return nullptr;
}

void defineDesktopMethods(engine::DesktopHost& host) {
    for (const Method& m : methods()) host.define(m.className, m.name, m.signature, m.desktopResult);
}

namespace {

// Looks the method up; logs `missing` (when given) if it is absent.
bool lookup(JniMethodInfo& info, const char* cls, const char* name, const char* sig, const char* missing) {
    // The info is filled in only on success, so callers release it after true and simply return
    // after false. A null message makes a failed lookup silent.
    if (JniHelper::getStaticMethodInfo(info, cls, name, sig)) return true;
    if (missing) engine::logRaw(missing);
    return false;
}

void callVoid(const char* cls, const char* name, const char* sig, int value, const char* missing) {
    JniMethodInfo info;
    if (!lookup(info, cls, name, sig, missing)) return;
    JniHelper::callStaticVoidMethod(info, value);
    JniHelper::release(info);
}

// The signature is fixed to "()I", so this serves only methods that take nothing and return an
// int.
std::optional<int> callInt(const char* cls, const char* name, const char* missing) {
    JniMethodInfo info;
    if (!lookup(info, cls, name, "()I", missing)) return std::nullopt;
    // A Java exception gives no answer either (the helper logs it): the caller's default applies,
    // where a 0 would, for one, hide the user-agreement button.
    int r = 0;
    const bool answered = JniHelper::callStaticIntMethod(info, r);
    // Released before the result is examined, so the path without an answer releases it too.
    JniHelper::release(info);
    if (!answered) return std::nullopt;
    return r;
}

}  // namespace

void info(int code) { callVoid(kActivity, "info", "(I)V", code, "jni-java: payProp method not exist!"); }

bool backButtonClicked(void (*beforeCall)()) {
    JniMethodInfo info;
    // Passes no message, which leaves reporting to the caller through the false result.
    if (!lookup(info, kActivity, "backButtonClicked", "()V", nullptr)) return false;
    // Runs only once the method is known to exist, so work meant for a real exit is not done when
    // false is returned. It has to come before the call, which may begin closing the app.
    if (beforeCall) beforeCall();
    JniHelper::callStaticVoidMethod(info);
    JniHelper::release(info);
    return true;
}

void showOrHideAd(int code) {
    callVoid(kTarnUtil, "showOrHideAd", "(I)V", code, "jni-java: payProp method not exist!");
}

// Repeats the steps of callVoid because that helper passes an int and this method takes a string.
void showApp(const std::string& package) {
    JniMethodInfo info;
    if (!lookup(info, kTarnUtil, "showApp", "(Ljava/lang/String;)V", "jni-java: showApp method not exist!")) return;
    JniHelper::callStaticVoidMethod(info, package);
    JniHelper::release(info);
}

void disableExitDialog(int value) {
    callVoid(kTarnUtil, "disableExitDialog", "(I)V", value, "jni-java: disableExitDialog method not exist!");
}

std::optional<int> getOpenday() { return callInt(kTarnUtil, "getOpenday", "jni-java: getShowTime method not exist!"); }

std::optional<int> getPkgType() { return callInt(kTarnUtil, "getPkgType", "jni-java: getPkgType method not exist!"); }

// An empty result means no answer, which differs from an answered 0. Callers must keep the two
// apart when applying their default of 1.
std::optional<int> IsShowCommAgent() {
    return callInt(kTarnUtil, "IsShowCommAgent", "jni-java: IsShowCommAgent method not exist!");
}

void showCommAgent(int value) {
    callVoid(kTarnUtil, "showCommAgent", "(I)V", value, "jni-java: showCommAgent method not exist!");
}

void showPrivcyDlg(int value) {
    callVoid(kTarnUtil, "showPrivcyDlg", "(I)V", value, "jni-java: showPrivcyDlg method not exist!");
}

}  // namespace host
