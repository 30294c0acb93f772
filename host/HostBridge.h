#pragma once
// The calls into the host app's Java part, one function per static method, and the table of
// those methods.
//
// Each call looks its method up through the engine's static-method helper. When the lookup fails
// it logs the method's "jni-java: ... method not exist!" message and skips the call; functions
// that return a value then give std::nullopt (the caller applies its default), as they do when
// the Java method throws. Main thread only;
// every call returns before the game goes on.
#include <optional>
#include <string>
#include <vector>

namespace engine {
class DesktopHost;
}

namespace host {

constexpr const char* kActivity = "com/kelvora/lumen/OrbActivity";
constexpr const char* kTarnUtil = "com/tarn/sdk/TarnUtil";

struct Method {
    const char* className;
    const char* name;
    const char* signature;
    int desktopResult;  // what the desktop host answers (int methods)
};
// Every outgoing method, in table order.
const std::vector<Method>& methods();
// Null when no method has that name.
const Method* findMethod(const std::string& name);
// Defines every method on a desktop host with its desktop answer: open day 0, package type 0,
// IsShowCommAgent 1, the void methods present.
void defineDesktopMethods(engine::DesktopHost& host);

// OrbActivity.info(I)V: the kind of screen showing (1002, 1001 or 1).
void info(int code);
// OrbActivity.backButtonClicked()V; false when the host lacks it (nothing logged here: the caller
// decides what a missing exit means). `beforeCall` runs once the method is found, before the call.
bool backButtonClicked(void (*beforeCall)() = nullptr);
// TarnUtil.showOrHideAd(I)V: 1001 the more-games panel opens, 1002 it closes.
void showOrHideAd(int code);
// TarnUtil.showApp(Ljava/lang/String;)V: a package identifier, or "TMS_APP".
void showApp(const std::string& package);
// TarnUtil.disableExitDialog(I)V.
void disableExitDialog(int value);
// TarnUtil.getOpenday()I: the open day as YYYYMMDD (caller's default 0).
std::optional<int> getOpenday();
// TarnUtil.getPkgType()I (caller's default 0).
std::optional<int> getPkgType();
// TarnUtil.IsShowCommAgent()I: 1 shows the user-agreement button (caller's default 1).
std::optional<int> IsShowCommAgent();
// TarnUtil.showCommAgent(I)V.
void showCommAgent(int value);
// TarnUtil.showPrivcyDlg(I)V.
void showPrivcyDlg(int value);

// The activity's native ControlSound: pause (0) or resume (non-zero) the music. The host may call
// it on any thread; the work, its log line included, is handed to the engine's main thread and
// runs at its next frame. While no engine runs the call is logged and dropped. (The JNI symbol
// `Java_com_kelvora_lumen_OrbActivity_ControlSound` is the app's Android glue, which calls this.)
void ControlSound(int value);

}  // namespace host
