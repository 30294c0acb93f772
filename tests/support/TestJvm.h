#pragma once
// A JVM for a test process: the class path given, signals left to the test binary, a small heap,
// the serial collector, no perf-data file, and the extra options given. Null when the JVM cannot be made.
#include <jni.h>

#include <string>
#include <vector>

namespace testsupport {

// `extra`: more options, e.g. "-Djavax.net.ssl.trustStore=...".
inline JavaVM* createTestJvm(const std::string& classPath, JNIEnv** env, const std::vector<std::string>& extra = {}) {
    std::string option = "-Djava.class.path=" + classPath;
    std::vector<JavaVMOption> options = {
        {const_cast<char*>(option.c_str()), nullptr},     {const_cast<char*>("-Xrs"), nullptr},
        {const_cast<char*>("-Xmx64m"), nullptr},          {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
        {const_cast<char*>("-XX:-UsePerfData"), nullptr},
    };
    for (const std::string& e : extra) options.push_back({const_cast<char*>(e.c_str()), nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(env), &args) != JNI_OK) return nullptr;
    return vm;
}

}  // namespace testsupport
