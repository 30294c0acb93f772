// Static-method calls into the host app's Java part.
//
// Real JNI while a JavaVM is set: the calling thread's JNIEnv comes from GetEnv, or the thread is
// attached (and detached again when it ends). Every Java exception raised by a lookup or a call is
// cleared here, so the caller never returns to Java or makes another JNI call with one pending.
// Without a JavaVM the desktop host's table answers.
#include "engine/jni/JniHelper.h"

#include <atomic>

#include "engine/base/Log.h"

namespace engine {

namespace {

std::atomic<JavaVM*> gVm{nullptr};

// Detaches a thread this helper attached, when that thread ends.
struct AttachedThread {
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread tAttached;

JNIEnv* currentEnv() {
    JavaVM* vm = gVm.load();
    if (!vm) return nullptr;
    void* env = nullptr;
    jint rc = vm->GetEnv(&env, JNI_VERSION_1_6);
    if (rc == JNI_OK) return static_cast<JNIEnv*>(env);
    if (rc != JNI_EDETACHED) {
        log("JniHelper: GetEnv failed (%d)", static_cast<int>(rc));
        return nullptr;
    }
    JNIEnv* attached = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) != JNI_OK || !attached) {
        log("JniHelper: AttachCurrentThread failed");
        return nullptr;
    }
    tAttached.vm = vm;
    return attached;
}

// Clears a pending exception; true when there was one.
bool clearException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

void reportThrown(JNIEnv* env, const JniMethodInfo& info) {
    if (clearException(env))
        log("JniHelper: Java exception in %s.%s%s (cleared)", info.className.c_str(), info.methodName.c_str(),
            info.signature.c_str());
}

bool isJni(const JniMethodInfo& info) { return info.env && info.classID && info.methodID; }

DesktopHost::Key keyOf(const JniMethodInfo& info) { return {info.className, info.methodName, info.signature}; }

void desktopCall(const JniMethodInfo& info, const std::string& arg, std::optional<int> result) {
    DesktopHost& host = JniHelper::desktopHost();
    if (host.onCall) host.onCall(keyOf(info), arg, result);
}

bool desktopFound(const JniMethodInfo& info) {
    return !info.env && JniHelper::desktopHost().has(info.className, info.methodName, info.signature);
}

}  // namespace

void JniHelper::setJavaVM(JavaVM* vm) { gVm.store(vm); }

JavaVM* JniHelper::getJavaVM() { return gVm.load(); }

DesktopHost& JniHelper::desktopHost() {
    static DesktopHost host;
    return host;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature) {
    info = JniMethodInfo{};
    if (!className || !methodName || !signature) return false;
    info.className = className;
    info.methodName = methodName;
    info.signature = signature;

    if (!gVm.load()) {
        DesktopHost& host = desktopHost();
        if (host.has(info.className, info.methodName, info.signature)) return true;
        if (host.onMissing) host.onMissing(keyOf(info));
        return false;
    }

    JNIEnv* env = currentEnv();
    if (!env) return false;
    jclass cls = env->FindClass(className);
    if (clearException(env) || !cls) {
        if (cls) env->DeleteLocalRef(cls);
        return false;
    }
    jmethodID mid = env->GetStaticMethodID(cls, methodName, signature);
    if (clearException(env) || !mid) {
        env->DeleteLocalRef(cls);
        return false;
    }
    info.env = env;
    info.classID = cls;
    info.methodID = mid;
    return true;
}

void JniHelper::callStaticVoidMethod(JniMethodInfo& info) {
    if (isJni(info)) {
        info.env->CallStaticVoidMethod(info.classID, info.methodID);
        reportThrown(info.env, info);
    } else if (desktopFound(info)) {
        desktopCall(info, "-", std::nullopt);
    }
}

void JniHelper::callStaticVoidMethod(JniMethodInfo& info, int value) {
    if (isJni(info)) {
        info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jint>(value));
        reportThrown(info.env, info);
    } else if (desktopFound(info)) {
        desktopCall(info, std::to_string(value), std::nullopt);
    }
}

void JniHelper::callStaticVoidMethod(JniMethodInfo& info, const std::string& value) {
    if (isJni(info)) {
        JNIEnv* env = info.env;
        jstring s = env->NewStringUTF(toModifiedUtf8(value).c_str());
        if (clearException(env) || !s) {
            log("JniHelper: cannot make a Java string for %s.%s", info.className.c_str(), info.methodName.c_str());
            return;
        }
        env->CallStaticVoidMethod(info.classID, info.methodID, s);
        reportThrown(env, info);
        env->DeleteLocalRef(s);
    } else if (desktopFound(info)) {
        desktopCall(info, value, std::nullopt);
    }
}

int JniHelper::callStaticIntMethod(JniMethodInfo& info) {
    if (isJni(info)) {
        jint r = info.env->CallStaticIntMethod(info.classID, info.methodID);
        if (clearException(info.env)) {
            log("JniHelper: Java exception in %s.%s%s (cleared)", info.className.c_str(), info.methodName.c_str(),
                info.signature.c_str());
            return 0;
        }
        return static_cast<int>(r);
    }
    if (desktopFound(info)) {
        int r = desktopHost().result(keyOf(info));
        desktopCall(info, "-", r);
        return r;
    }
    return 0;
}

void JniHelper::release(JniMethodInfo& info) {
    if (info.env && info.classID) info.env->DeleteLocalRef(info.classID);
    info.classID = nullptr;
    info.methodID = nullptr;
}

bool JniHelper::registerNative(const char* className, const char* name, const char* signature, void* fn) {
    if (!className || !name || !signature || !fn) return false;
    if (!gVm.load()) return false;
    JNIEnv* env = currentEnv();
    if (!env) return false;
    jclass cls = env->FindClass(className);
    if (clearException(env) || !cls) {
        if (cls) env->DeleteLocalRef(cls);
        log("JniHelper: registerNative: class %s not found", className);
        return false;
    }
    JNINativeMethod method{const_cast<char*>(name), const_cast<char*>(signature), fn};
    jint rc = env->RegisterNatives(cls, &method, 1);
    bool thrown = clearException(env);
    env->DeleteLocalRef(cls);
    if (rc != JNI_OK || thrown) {
        log("JniHelper: registerNative: %s.%s%s cannot be registered", className, name, signature);
        return false;
    }
    return true;
}

}  // namespace engine
