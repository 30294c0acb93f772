#pragma once
// A JVM for a test process: the class path given, signals left to the test binary, a small heap,
// the serial collector and no perf-data file. Null when the JVM cannot be made.
#include <jni.h>

#include <string>

namespace testsupport {

inline JavaVM* createTestJvm(const std::string& classPath, JNIEnv** env) {
    std::string option = "-Djava.class.path=" + classPath;
    JavaVMOption options[] = {
        {const_cast<char*>(option.c_str()), nullptr},
        {const_cast<char*>("-Xrs"), nullptr},
        {const_cast<char*>("-Xmx64m"), nullptr},
        {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
        {const_cast<char*>("-XX:-UsePerfData"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(env), &args) != JNI_OK) return nullptr;
    return vm;
}

}  // namespace testsupport
