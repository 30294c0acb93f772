#pragma once
// The static-method helper for calls into the host app's Java part.
//
// Two backends: real JNI (a JavaVM given by the Android side or by a test) and the desktop host, a
// table of methods by (class, name, signature) whose answers and absences a run can set. A lookup
// that fails leaves no Java exception pending. Strings go to Java as valid modified UTF-8 whatever
// bytes they held (invalid sequences become U+FFFD).
//
// Real JNI finds classes through the app's class loader when one is kept (`onLoad`, called from
// the library's JNI_OnLoad): on Android a natively attached thread's FindClass sees only the
// system classes. Without a kept loader it falls back to FindClass. Found classes (as global
// references) and method IDs are cached until the VM or loader changes; misses are not cached.
// This header is the engine's JNI surface: only engine/jni, the Java HTTP transport (engine/net)
// and the app's Android glue include it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <jni.h>

namespace engine {

struct JniMethodInfo {
    JNIEnv* env = nullptr;
    jclass classID = nullptr;
    jmethodID methodID = nullptr;
    // Desktop host: the key of the found method.
    std::string className, methodName, signature;
};

// A desktop stand-in for the Java host: method answers by (class, name, signature).
class DesktopHost {
public:
    using Key = std::tuple<std::string, std::string, std::string>;
    // Makes the method exist; `result` is what an int-returning method answers.
    void define(const std::string& cls, const std::string& name, const std::string& sig, int result = 0);
    void remove(const std::string& cls, const std::string& name, const std::string& sig);
    bool has(const std::string& cls, const std::string& name, const std::string& sig) const;
    int result(const Key& k) const;
    // Called for every call that reached a defined method: (key, argument as text or "-"; a
    // string argument is passed as the bytes the caller gave; the result of an int method).
    std::function<void(const Key&, const std::string& arg, std::optional<int> result)> onCall;
    // Called for every failed lookup.
    std::function<void(const Key&)> onMissing;

private:
    std::map<Key, int> methods_;
};

class JniHelper {
public:
    // Real JNI: attach to this VM (class lookups go through it). Null switches back to the desktop
    // host. Either drops the cached lookups and the kept class loader.
    static void setJavaVM(JavaVM* vm);
    // For JNI_OnLoad: keeps the VM and the class loader of `anchorClass` (slashes), which JNI_OnLoad's
    // FindClass resolves through the loader of the class that loaded the library. False (logged)
    // when the class or its loader cannot be had; the VM is kept either way.
    static bool onLoad(JavaVM* vm, const char* anchorClass);
    // Whether lookups go through a kept class loader.
    static bool hasClassLoader();
    // The class by slashed name, through the kept loader (or FindClass): a global reference owned
    // by the cache, or null (no exception left pending). Real JNI only.
    static jclass findClass(const char* className);
    static JavaVM* getJavaVM();
    // The desktop host used while no JavaVM is set.
    static DesktopHost& desktopHost();

    // Looks a static method up; false (and no pending exception) when the class or method is
    // missing. `className` uses slashes ("com/tarn/sdk/TarnUtil").
    static bool getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature);
    static void callStaticVoidMethod(JniMethodInfo& info);
    static void callStaticVoidMethod(JniMethodInfo& info, int value);
    static void callStaticVoidMethod(JniMethodInfo& info, const std::string& value);
    static int callStaticIntMethod(JniMethodInfo& info);
    // The answer of an int method in `out`; false when there is none: no method found, or the
    // Java method threw (the exception is cleared and logged), so the caller's default applies.
    static bool callStaticIntMethod(JniMethodInfo& info, int& out);
    // Forgets a found method (the class reference belongs to the cache).
    static void release(JniMethodInfo& info);

    // Registers a native method on a Java class (real JNI only); false when that fails.
    static bool registerNative(const char* className, const char* name, const char* signature, void* fn);

    // Converts bytes to modified UTF-8 (exposed for tests).
    static std::string toModifiedUtf8(const std::string& bytes);
};

}  // namespace engine
