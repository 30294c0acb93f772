// Static-method calls into the host app's Java part.
//
// Real JNI while a JavaVM is set: the calling thread's JNIEnv comes from GetEnv, or the thread is
// attached (and detached again when it ends). Every Java exception raised by a lookup or a call is
// cleared here, so the caller never returns to Java or makes another JNI call with one pending.
// Without a JavaVM the desktop host's table answers.
//
// The lookup cache is shared by every thread; its lock is never held across a call into Java (a
// class initialiser may call back into native code that looks something up).
#include "engine/jni/JniHelper.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "engine/base/Log.h"

namespace engine {

namespace {

// Looks up static Java methods and calls them through a VM, or through a table when gVm is null. A
// caller has getStaticMethodInfo fill a JniMethodInfo, which goes through findClass and the shared
// cache, and hands it to one of the call functions; filled handles select JNI, a null env the
// table. The calls reuse the stored env, so an info must be used on the thread that looked it up.
// setJavaVM deletes the cached classes, so infos and classes obtained earlier must not be used
// after it.
std::atomic<JavaVM*> gVm{nullptr};

struct LookupCache {
    std::mutex mutex;
    jobject loader = nullptr;                         // global reference, or null: FindClass
    jmethodID loadClass = nullptr;                    // ClassLoader.loadClass(String)
    std::unordered_map<std::string, jclass> classes;  // global references
    std::map<std::tuple<jclass, std::string, std::string>, jmethodID> methods;
};

LookupCache& cache() {
    static LookupCache* c = new LookupCache();  // outlives every thread's last lookup
    return *c;
}

// Detaches a thread this helper attached, when that thread ends.
struct AttachedThread {
    // Set by envOf after it attached the thread itself. A thread that was already attached keeps
    // null here, so its end leaves the detaching to whoever attached it.
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread tAttached;

JNIEnv* envOf(JavaVM* vm) {
    if (!vm) return nullptr;
    void* env = nullptr;
    jint rc = vm->GetEnv(&env, JNI_VERSION_1_6);
    if (rc == JNI_OK) return static_cast<JNIEnv*>(env);
    // Attaching helps only a detached thread; any other code, such as an unsupported version, ends
    // as a null env, which callers must check.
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

JNIEnv* currentEnv() { return envOf(gVm.load()); }

// Drops every cached reference (with the VM they belong to).
void clearCache(JavaVM* vm) {
    LookupCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // References can be deleted only through an env of the VM they belong to. Without one the
    // fields are still reset below, so that no later lookup is given a handle of the former VM.
    JNIEnv* env = envOf(vm);
    if (env) {
        for (auto& [name, cls] : c.classes) env->DeleteGlobalRef(cls);
        if (c.loader) env->DeleteGlobalRef(c.loader);
    }
    c.classes.clear();
    // Method IDs are not references and need no deleting; the entries go because the class handles
    // in their keys are gone.
    c.methods.clear();
    c.loader = nullptr;
    c.loadClass = nullptr;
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

// A successful lookup sets all three together. After release the class and method are null, so
// this fails, and the env that remains makes desktopFound fail too: a call on a released info does
// nothing.
bool isJni(const JniMethodInfo& info) { return info.env && info.classID && info.methodID; }

DesktopHost::Key keyOf(const JniMethodInfo& info) { return {info.className, info.methodName, info.signature}; }

void desktopCall(const JniMethodInfo& info, const std::string& arg, std::optional<int> result) {
    DesktopHost& host = JniHelper::desktopHost();
    if (host.onCall) host.onCall(keyOf(info), arg, result);
}

// The table is asked again at the time of the call, so a method removed since its lookup is no
// longer reached.
bool desktopFound(const JniMethodInfo& info) {
    return !info.env && JniHelper::desktopHost().has(info.className, info.methodName, info.signature);
}

}  // namespace

void JniHelper::setJavaVM(JavaVM* vm) {
    JavaVM* old = gVm.exchange(vm);
    // The cached references belong to the old VM, so its env deletes them. For example,
    // setJavaVM(nullptr) with A set exchanges first, then clears through A, and the next
    // getStaticMethodInfo turns to the desktop table.
    clearCache(old ? old : vm);
}

bool JniHelper::onLoad(JavaVM* vm, const char* anchorClass) {
    setJavaVM(vm);
    JNIEnv* env = currentEnv();
    if (!env || !anchorClass) return false;
    // Inside JNI_OnLoad, FindClass resolves through the loader of the class that loaded the library.
    jclass anchor = env->FindClass(anchorClass);
    if (clearException(env) || !anchor) {
        log("JniHelper: the class %s is not there when the library loads; host classes come from FindClass",
            anchorClass);
        return false;
    }
    jclass classClass = env->GetObjectClass(anchor);
    jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = getLoader ? env->CallObjectMethod(anchor, getLoader) : nullptr;
    clearException(env);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID loadClass =
        loaderClass ? env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;") : nullptr;
    clearException(env);
    bool ok = false;
    if (loader && loadClass) {
        LookupCache& c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.loader = env->NewGlobalRef(loader);
        c.loadClass = loadClass;
        c.classes[anchorClass] = static_cast<jclass>(env->NewGlobalRef(anchor));
        ok = c.loader != nullptr;
    } else {
        log("JniHelper: no class loader for %s; host classes come from FindClass", anchorClass);
    }
    if (loader) env->DeleteLocalRef(loader);
    if (loaderClass) env->DeleteLocalRef(loaderClass);
    env->DeleteLocalRef(classClass);
    env->DeleteLocalRef(anchor);
    return ok;
}

bool JniHelper::hasClassLoader() {
    LookupCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.loader != nullptr;
}

// Loading runs outside the lock, so two threads may load one class at once. The later one to reach
// the cache deletes its own reference and returns the first one's, which keeps a single handle per
// name.
jclass JniHelper::findClass(const char* className) {
    if (!className || !*className) return nullptr;
    JNIEnv* env = currentEnv();
    if (!env) return nullptr;
    const std::string name = className;
    LookupCache& c = cache();
    jobject loader = nullptr;
    jmethodID loadClass = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.classes.find(name);
        if (it != c.classes.end()) return it->second;
        if (c.loader) {
            // Once the lock is released, clearCache may delete the global reference; this local
            // one keeps the loader usable until the call below is done.
            loader = env->NewLocalRef(c.loader);
            loadClass = c.loadClass;
        }
    }
    jclass local = nullptr;
    if (loader) {
        // The loader takes binary names with dots; a dotted name given here is not a class path.
        if (name.find('.') == std::string::npos) {
            // For example, "com/tarn/sdk/TarnUtil" is asked for as "com.tarn.sdk.TarnUtil", while
            // the cache key keeps the slashes.
            std::string dotted = name;
            for (char& ch : dotted)
                if (ch == '/') ch = '.';
            jstring jname = env->NewStringUTF(dotted.c_str());
            if (!clearException(env) && jname) {
                local = static_cast<jclass>(env->CallObjectMethod(loader, loadClass, jname));
                // After a throw the returned value is no result, so it is dropped and the lookup
                // ends as a miss.
                if (clearException(env)) local = nullptr;
            }
            if (jname) env->DeleteLocalRef(jname);
        }
        env->DeleteLocalRef(loader);
    } else {
        local = env->FindClass(className);
        if (clearException(env)) local = nullptr;
    }
    if (!local) return nullptr;
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global) return nullptr;
    std::lock_guard<std::mutex> lock(c.mutex);
    auto [it, inserted] = c.classes.emplace(name, global);
    if (!inserted) env->DeleteGlobalRef(global);  // another thread cached it meanwhile
    return it->second;
}

JavaVM* JniHelper::getJavaVM() { return gVm.load(); }

DesktopHost& JniHelper::desktopHost() {
    static DesktopHost host;
    return host;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature) {
    // Clears handles left from an earlier use, so after a failed lookup the env, class and method
    // are null even if the names were filled in.
    info = JniMethodInfo{};
    if (!className || !methodName || !signature) return false;
    info.className = className;
    info.methodName = methodName;
    info.signature = signature;

    if (!gVm.load()) {
        DesktopHost& host = desktopHost();
        if (host.has(info.className, info.methodName, info.signature)) return true;
        // Only the table reports a miss this way; under a VM a failed lookup just returns false.
        if (host.onMissing) host.onMissing(keyOf(info));
        return false;
    }

    JNIEnv* env = currentEnv();
    if (!env) return false;
    jclass cls = findClass(className);
    if (!cls) return false;
    LookupCache& c = cache();
    const auto key = std::make_tuple(cls, info.methodName, info.signature);
    jmethodID mid = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.methods.find(key);
        if (it != c.methods.end()) mid = it->second;
    }
    if (!mid) {
        // Outside the lock because this can initialise the class, whose code may come back here,
        // and the mutex is not recursive. Two threads may both ask; they get the same ID, and
        // emplace keeps the first entry.
        mid = env->GetStaticMethodID(cls, methodName, signature);
        if (clearException(env) || !mid) return false;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.methods.emplace(key, mid);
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

// The JNI call is variadic and checks nothing: the signature that was looked up must take exactly
// one int. The other overloads likewise rely on a signature that fits their argument.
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
            // Without the string the Java method is not called at all, rather than called with
            // null.
            return;
        }
        env->CallStaticVoidMethod(info.classID, info.methodID, s);
        reportThrown(env, info);
        // A natively attached thread does not return to Java between calls, so its local
        // references would pile up if they were not deleted here.
        env->DeleteLocalRef(s);
    } else if (desktopFound(info)) {
        desktopCall(info, value, std::nullopt);
    }
}

// A 0 may be the method's answer or mean that there was none; the overload with `out` tells the
// two apart.
int JniHelper::callStaticIntMethod(JniMethodInfo& info) {
    int r = 0;
    return callStaticIntMethod(info, r) ? r : 0;
}

// `out` is written only on success, so a caller can put its default there first: with 5 in it, a
// throwing method leaves 5.
bool JniHelper::callStaticIntMethod(JniMethodInfo& info, int& out) {
    if (isJni(info)) {
        jint r = info.env->CallStaticIntMethod(info.classID, info.methodID);
        if (clearException(info.env)) {
            log("JniHelper: Java exception in %s.%s%s (cleared)", info.className.c_str(), info.methodName.c_str(),
                info.signature.c_str());
            return false;
        }
        out = static_cast<int>(r);
        return true;
    }
    if (desktopFound(info)) {
        // A method defined with result 7 reports ("-", 7) to onCall and then puts 7 in `out`.
        int r = desktopHost().result(keyOf(info));
        desktopCall(info, "-", r);
        out = r;
        return true;
    }
    return false;
}

// Deletes no reference, since other infos may hold the same cached class.
void JniHelper::release(JniMethodInfo& info) {
    info.classID = nullptr;
    info.methodID = nullptr;
}

bool JniHelper::registerNative(const char* className, const char* name, const char* signature, void* fn) {
    if (!className || !name || !signature || !fn) return false;
    if (!gVm.load()) return false;
    JNIEnv* env = currentEnv();
    if (!env) return false;
    jclass cls = findClass(className);
    if (!cls) {
        log("JniHelper: registerNative: class %s not found", className);
        return false;
    }
    JNINativeMethod method{const_cast<char*>(name), const_cast<char*>(signature), fn};
    jint rc = env->RegisterNatives(cls, &method, 1);
    // Cleared whatever the return code says: a method the class does not declare as native leaves
    // a NoSuchMethodError pending.
    bool thrown = clearException(env);
    if (rc != JNI_OK || thrown) {
        log("JniHelper: registerNative: %s.%s%s cannot be registered", className, name, signature);
        return false;
    }
    return true;
}

}  // namespace engine
