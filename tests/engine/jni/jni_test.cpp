// The static-method helper against a real JVM (one per process, made on first use) and against
// the desktop host table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "host/HostBridge.h"
#include "support/TestJvm.h"

using engine::DesktopHost;
using engine::JniHelper;
using engine::JniMethodInfo;

// The JVM handles SIGSEGV itself and keeps memory the leak checker would report.
extern "C" const char* __asan_default_options() { return "handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"; }

namespace {

// Class paths are written with slashes, the form FindClass takes. The dotted form of this name is
// one of the failing cases below.
const char* const kProbe = "engine/test/JniProbe";

// Made lazily: test discovery runs this binary only to list the tests.
JavaVM* testVm() {
    // A function-local static, so the lambda runs once per process. A null result is kept as well:
    // if creation fails, each later SetUp stops at the same assertion instead of trying again. The
    // env is dropped here because SetUp asks for it again.
    static JavaVM* vm = [] {
        JNIEnv* env = nullptr;
        return testsupport::createTestJvm(SOLAR_JAVA_CLASSES, &env);
    }();
    return vm;
}

class JvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm_ = testVm();
        ASSERT_NE(vm_, nullptr) << "JNI_CreateJavaVM failed";
        // GetEnv succeeds just for a thread that is already attached. It works here because the
        // tests run on the thread that made the VM.
        ASSERT_EQ(vm_->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6), JNI_OK);
        JniHelper::setJavaVM(vm_);
    }
    // gtest runs this even when an assertion in SetUp failed. With no VM set, JniHelper answers
    // from the desktop host table instead.
    void TearDown() override { JniHelper::setJavaVM(nullptr); }

    jclass probe() {
        jclass c = env_->FindClass(kProbe);
        EXPECT_NE(c, nullptr);
        return c;
    }
    int staticInt(const char* cls, const char* field) {
        jclass c = env_->FindClass(cls);
        jint v = env_->GetStaticIntField(c, env_->GetStaticFieldID(c, field, "I"));
        env_->DeleteLocalRef(c);
        return v;
    }
    void setStaticInt(const char* cls, const char* field, int value) {
        jclass c = env_->FindClass(cls);
        env_->SetStaticIntField(c, env_->GetStaticFieldID(c, field, "I"), value);
        env_->DeleteLocalRef(c);
    }
    void setStaticBool(const char* cls, const char* field, bool value) {
        jclass c = env_->FindClass(cls);
        env_->SetStaticBooleanField(c, env_->GetStaticFieldID(c, field, "Z"), value ? JNI_TRUE : JNI_FALSE);
        env_->DeleteLocalRef(c);
    }
    // The probe's last string as UTF-16 code units.
    std::u16string lastString() {
        jclass c = probe();
        auto s = static_cast<jstring>(
            env_->GetStaticObjectField(c, env_->GetStaticFieldID(c, "lastString", "Ljava/lang/String;")));
        std::u16string out;
        if (s) {
            const jchar* chars = env_->GetStringChars(s, nullptr);
            out.assign(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(env_->GetStringLength(s)));
            env_->ReleaseStringChars(s, chars);
            env_->DeleteLocalRef(s);
        }
        env_->DeleteLocalRef(c);
        return out;
    }
    // Result of a static "()Ljava/lang/String;" method, as UTF-8.
    std::string callStringMethod(const char* cls, const char* name) {
        jclass c = env_->FindClass(cls);
        auto s = static_cast<jstring>(
            env_->CallStaticObjectMethod(c, env_->GetStaticMethodID(c, name, "()Ljava/lang/String;")));
        std::string out;
        if (s) {
            const char* chars = env_->GetStringUTFChars(s, nullptr);
            out = chars;
            env_->ReleaseStringUTFChars(s, chars);
            env_->DeleteLocalRef(s);
        }
        env_->DeleteLocalRef(c);
        return out;
    }

    JavaVM* vm_ = nullptr;
    // Belongs to the test's own thread. The worker threads in the tests below must not use it and
    // go through JniHelper instead.
    JNIEnv* env_ = nullptr;
};

TEST_F(JvmTest, CallsReachJavaAndIntResultsComeBack) {
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "takeInt", "(I)V"));
    // A lookup stores the env of the calling thread, so an info should be used on the thread that
    // looked it up.
    EXPECT_EQ(info.env, env_);
    JniHelper::callStaticVoidMethod(info, 1001);
    JniHelper::release(info);
    // release empties the info, and the same variable then takes the next lookup.
    EXPECT_EQ(info.classID, nullptr);
    EXPECT_EQ(staticInt(kProbe, "lastInt"), 1001);

    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "takeString", "(Ljava/lang/String;)V"));
    JniHelper::callStaticVoidMethod(info, std::string("com.example.planets"));
    JniHelper::release(info);
    EXPECT_EQ(lastString(), u"com.example.planets");

    // Read first because the counter runs on through all tests in this VM; only the difference of
    // 2 means anything.
    int pings = staticInt(kProbe, "pings");
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "ping", "()V"));
    JniHelper::callStaticVoidMethod(info);
    JniHelper::callStaticVoidMethod(info);
    JniHelper::release(info);
    EXPECT_EQ(staticInt(kProbe, "pings"), pings + 2);

    // Set through raw JNI and read back through the helper. A nonzero value matters, since the
    // helper's answer for a failed call is 0.
    setStaticInt(kProbe, "answer", 20240317);
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "getAnswer", "()I"));
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 20240317);
    JniHelper::release(info);
    EXPECT_FALSE(env_->ExceptionCheck());
}

TEST_F(JvmTest, HostStandInsRecordTheGameCalls) {
    struct Call {
        const char* cls;
        const char* name;
        const char* sig;
        int arg;
    };
    const Call calls[] = {
        {"com/kelvora/lumen/OrbActivity", "info", "(I)V", 1002},
        {"com/tarn/sdk/TarnUtil", "showOrHideAd", "(I)V", 1001},
        {"com/tarn/sdk/TarnUtil", "showPrivcyDlg", "(I)V", 1},
    };
    for (const Call& c : calls) {
        JniMethodInfo info;
        ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, c.cls, c.name, c.sig)) << c.name;
        JniHelper::callStaticVoidMethod(info, c.arg);
        JniHelper::release(info);
    }
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "showApp", "(Ljava/lang/String;)V"));
    JniHelper::callStaticVoidMethod(info, std::string("TMS_APP"));
    JniHelper::release(info);
    EXPECT_EQ(callStringMethod("com/kelvora/lumen/OrbActivity", "takeCalls"), "info 1002\n");
    EXPECT_EQ(callStringMethod("com/tarn/sdk/TarnUtil", "takeCalls"),
              "showOrHideAd 1001\nshowPrivcyDlg 1\nshowApp TMS_APP\n");
}

// The game's host functions against the Java stand-ins: every class path, name and signature of
// the table is one Java has, arguments arrive and answers come back, nothing is logged.
TEST_F(JvmTest, EveryHostFunctionReachesTheJavaStandIns) {
    const char* const activity = "com/kelvora/lumen/OrbActivity";
    const char* const util = "com/tarn/sdk/TarnUtil";
    for (const host::Method& m : host::methods()) {
        JniMethodInfo info;
        EXPECT_TRUE(JniHelper::getStaticMethodInfo(info, m.className, m.name, m.signature))
            << m.className << "." << m.name;
        JniHelper::release(info);
    }
    callStringMethod(activity, "takeCalls");
    callStringMethod(util, "takeCalls");
    setStaticInt(util, "openday", 20250301);
    setStaticInt(util, "pkgType", 2);
    setStaticInt(util, "showCommAgent", 0);
    engine::LogCapture capture;
    host::info(1001);
    EXPECT_TRUE(host::backButtonClicked());
    host::showOrHideAd(1002);
    host::showApp("com.example.planets");
    host::disableExitDialog(1);
    EXPECT_EQ(host::getOpenday(), 20250301);
    EXPECT_EQ(host::getPkgType(), 2);
    EXPECT_EQ(host::IsShowCommAgent(), 0);
    host::showCommAgent(0);
    host::showPrivcyDlg(1);
    EXPECT_EQ(callStringMethod(activity, "takeCalls"), "info 1001\nbackButtonClicked\n");
    EXPECT_EQ(callStringMethod(util, "takeCalls"),
              "showOrHideAd 1002\nshowApp com.example.planets\ndisableExitDialog 1\ngetOpenday\ngetPkgType\n"
              "IsShowCommAgent\nshowCommAgent 0\nshowPrivcyDlg 1\n");
    EXPECT_TRUE(capture.lines().empty());
    setStaticInt(util, "openday", 20240101);
    setStaticInt(util, "pkgType", 0);
    setStaticInt(util, "showCommAgent", 1);
}

// A Java exception from an int method is no answer: the caller's default applies, not 0.
TEST_F(JvmTest, IntHostMethodsThatThrowGiveNoAnswer) {
    const char* const util = "com/tarn/sdk/TarnUtil";
    setStaticBool(util, "throwFromIntMethods", true);
    engine::LogCapture capture;
    // The result is an optional, so a failed call (nullopt) stays distinct from a real 0, which
    // IsShowCommAgent and getPkgType can both return.
    EXPECT_EQ(host::getOpenday(), std::nullopt);
    EXPECT_EQ(host::getPkgType(), std::nullopt);
    EXPECT_EQ(host::IsShowCommAgent(), std::nullopt);
    // Almost no JNI call is allowed while an exception is pending, so the helper has to clear it
    // before it returns.
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_TRUE(capture.contains("com/tarn/sdk/TarnUtil.IsShowCommAgent()I (cleared)"));
    // The method exists and threw. The log must not report that as a failed lookup.
    EXPECT_FALSE(capture.contains("method not exist"));
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, util, "getOpenday", "()I"));
    // The two-argument form returns whether there was an answer and writes to its output only on
    // success, so -1 must survive the failed call. The one-argument form can't tell the difference
    // and returns 0.
    int answer = -1;
    EXPECT_FALSE(JniHelper::callStaticIntMethod(info, answer));
    EXPECT_EQ(answer, -1);
    // Switched off before the next call, and for the tests that follow. The same info keeps
    // working: an exception in one call doesn't spoil the lookup.
    setStaticBool(util, "throwFromIntMethods", false);
    EXPECT_TRUE(JniHelper::callStaticIntMethod(info, answer));
    EXPECT_EQ(answer, 20240101);
    JniHelper::release(info);
}

// With a kept class loader, classes come from it, once: the same global reference every time,
// until the VM is set again. Dotted names are no class paths.
TEST_F(JvmTest, ClassLookupsGoThroughTheKeptLoaderAndAreCached) {
    ASSERT_TRUE(JniHelper::onLoad(vm_, kProbe));
    EXPECT_TRUE(JniHelper::hasClassLoader());
    jclass first = JniHelper::findClass("com/tarn/sdk/TarnUtil");
    ASSERT_NE(first, nullptr);
    // Comparing the pointers works only because the reference is cached. Two separate lookups
    // could give different local references to one class, which would need IsSameObject.
    EXPECT_EQ(JniHelper::findClass("com/tarn/sdk/TarnUtil"), first);
    // The reference must be global because the worker thread below gets the same one, and a local
    // reference is valid only on the thread that made it.
    EXPECT_EQ(env_->GetObjectRefType(first), JNIGlobalRefType);
    EXPECT_EQ(JniHelper::findClass("com.tarn.sdk.TarnUtil"), nullptr);
    // Class names are case-sensitive: a small u makes this a different class. The failed lookup
    // must also leave no exception behind.
    EXPECT_EQ(JniHelper::findClass("com/tarn/sdk/Tarnutil"), nullptr);
    EXPECT_FALSE(env_->ExceptionCheck());
    // From another thread, attached natively, through the same loader and cache.
    jclass fromWorker = nullptr;
    // On a thread attached from native code, FindClass itself would use the system class loader,
    // which may not know the application's classes. The kept loader avoids that.
    std::thread worker([&] { fromWorker = JniHelper::findClass("com/tarn/sdk/TarnUtil"); });
    // The join has to come before fromWorker is read; until then the worker may still be writing
    // it.
    worker.join();
    EXPECT_EQ(fromWorker, first);
    EXPECT_EQ(host::getOpenday(), 20240101);
    // Setting the VM again, even to the same one, drops the kept loader and ends the life of the
    // cached references, so first must not be used after this.
    JniHelper::setJavaVM(vm_);
    EXPECT_FALSE(JniHelper::hasClassLoader());
}

TEST_F(JvmTest, MissingClassOrMethodIsFalseWithNoPendingException) {
    struct Case {
        const char* cls;
        const char* name;
        const char* sig;
    };
    const Case cases[] = {
        {"com/tarn/sdk/NoSuchClass", "showApp", "(Ljava/lang/String;)V"},
        {"com/tarn/sdk/TarnUtil", "noSuchMethod", "()V"},
        {"com/tarn/sdk/TarnUtil", "getOpenday", "(I)I"},  // wrong signature
        {"engine/test/JniProbe", "lastInt", "I"},         // a field, not a method
        {"engine.test.JniProbe", "ping", "()V"},          // dots instead of slashes
    };
    for (const Case& c : cases) {
        JniMethodInfo info;
        EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, c.cls, c.name, c.sig)) << c.cls << "." << c.name << c.sig;
        EXPECT_FALSE(env_->ExceptionCheck()) << c.cls << "." << c.name;
        EXPECT_EQ(info.classID, nullptr);
        EXPECT_EQ(info.methodID, nullptr);
        // A call through a failed lookup does nothing.
        JniHelper::callStaticVoidMethod(info, 5);
        EXPECT_EQ(JniHelper::callStaticIntMethod(info), 0);
    }
    // The env is still usable afterwards.
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "takeInt", "(I)V"));
    JniHelper::callStaticVoidMethod(info, 77);
    JniHelper::release(info);
    EXPECT_EQ(staticInt(kProbe, "lastInt"), 77);
}

TEST_F(JvmTest, ExceptionThrownByJavaIsClearedAndLogged) {
    engine::LogCapture capture;
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "fail", "()V"));
    JniHelper::callStaticVoidMethod(info);
    JniHelper::release(info);
    EXPECT_FALSE(env_->ExceptionCheck());
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "failInt", "()I"));
    // failInt threw before returning a value, so the 0 is the helper's default and not Java's
    // answer.
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 0);
    JniHelper::release(info);
    EXPECT_FALSE(env_->ExceptionCheck());
    // The log names class, method and signature together, which tells overloads of one name apart.
    EXPECT_TRUE(capture.contains("engine/test/JniProbe.fail()V"));
    EXPECT_TRUE(capture.contains("engine/test/JniProbe.failInt()I"));
}

// For a static Java method: the second parameter is the class. Its types must match "(I)I",
// because RegisterNatives gets a bare pointer and can't check them.
jint JNICALL nativeTwice(JNIEnv*, jclass, jint v) { return v * 2; }

// -1 means never called and -2 means called without an object, so either failure shows apart from
// the real arguments 0 and 1.
int gControlSound = -1;
void JNICALL controlSound(JNIEnv*, jobject self, jint v) { gControlSound = self ? v : -2; }

TEST_F(JvmTest, RegisteredNativesAreCalledFromJava) {
    // Must come before viaNative runs; an unbound native method throws UnsatisfiedLinkError when
    // called.
    ASSERT_TRUE(JniHelper::registerNative(kProbe, "nativeTwice", "(I)I", reinterpret_cast<void*>(&nativeTwice)));
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "takeInt", "(I)V"));
    JniHelper::callStaticVoidMethod(info, 20);
    JniHelper::release(info);
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "viaNative", "()I"));
    // nativeTwice turns the stored 20 into 40, and the Java side accounts for the remaining 1. The
    // 41 therefore shows that the value went out to native code and came back through Java.
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 41);
    JniHelper::release(info);

    // An instance native, the way the host activity declares ControlSound.
    ASSERT_TRUE(JniHelper::registerNative("com/kelvora/lumen/OrbActivity", "ControlSound", "(I)V",
                                          reinterpret_cast<void*>(&controlSound)));
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/OrbActivity", "fireControlSound", "(I)V"));
    JniHelper::callStaticVoidMethod(info, 0);
    // 0 differs from the starting -1, so this first call already proves that the native ran and
    // was given an object.
    EXPECT_EQ(gControlSound, 0);
    JniHelper::callStaticVoidMethod(info, 1);
    EXPECT_EQ(gControlSound, 1);
    JniHelper::release(info);

    engine::LogCapture capture;
    EXPECT_FALSE(JniHelper::registerNative("engine/test/Nope", "x", "()V", reinterpret_cast<void*>(&controlSound)));
    EXPECT_FALSE(env_->ExceptionCheck());
    // Here the class exists but declares no nativeTwice taking a long. Registration fails on the
    // signature, and the binding made above is not what is being tested.
    EXPECT_FALSE(JniHelper::registerNative(kProbe, "nativeTwice", "(J)J", reinterpret_cast<void*>(&nativeTwice)));
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_TRUE(capture.contains("engine/test/Nope"));
    EXPECT_TRUE(capture.contains("nativeTwice(J)J"));
}

TEST_F(JvmTest, AnyBytesReachJavaAsAValidString) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"ascii", "TMS_APP", u"TMS_APP"},
        {"utf8 chinese", "\xe4\xb8\xad\xe6\x96\x87", u"\u4e2d\u6587"},
        {"supplementary", "a\xf0\x9f\x98\x80z", u"a\U0001F600z"},
        {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"gbk bytes", "\xd6\xd0\xce\xc4", u"\ufffd\ufffd\ufffd\ufffd"},
        {"stray byte", "x\xffy", u"x\ufffdy"},
        {"truncated", "ok\xe4\xb8", u"ok\ufffd"},
        {"overlong slash", "\xc0\xaf", u"\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
    };
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, kProbe, "takeString", "(Ljava/lang/String;)V"));
    for (const Case& c : cases) {
        JniHelper::callStaticVoidMethod(info, c.bytes);
        EXPECT_FALSE(env_->ExceptionCheck()) << c.name;
        EXPECT_EQ(lastString(), c.expected) << c.name;
    }
    JniHelper::release(info);
}

TEST_F(JvmTest, OtherThreadsAreAttached) {
    int before = staticInt(kProbe, "pings");
    std::thread worker([] {
        JniMethodInfo info;
        // A plain if, because an ASSERT would leave just the lambda and not the test. A failed
        // lookup shows up as an unchanged count below.
        if (JniHelper::getStaticMethodInfo(info, kProbe, "ping", "()V")) {
            JniHelper::callStaticVoidMethod(info);
            JniHelper::release(info);
        }
    });
    // After the join the Java call has finished, so the count can be read from this thread.
    worker.join();
    EXPECT_EQ(staticInt(kProbe, "pings"), before + 1);
}

TEST(ModifiedUtf8, EncodesNulAndSupplementaryCharactersTheJavaWay) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {std::string("\0", 1), "\xc0\x80"},
        {"\xf0\x9f\x98\x80", "\xed\xa0\xbd\xed\xb8\x80"},  // U+1F600 as a surrogate pair
        {"\xf4\x8f\xbf\xbf", "\xed\xaf\xbf\xed\xbf\xbf"},  // U+10FFFF
        {"\xef\xbf\xbf", "\xef\xbf\xbf"},                  // U+FFFF stays
        {"\xc3\xa9", "\xc3\xa9"},
        {"\x80", "\xef\xbf\xbd"},
        {"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // overlong: three errors
        {"\xe4\xb8", "\xef\xbf\xbd"},                              // one truncated sequence
    };
    for (const Case& c : cases) EXPECT_EQ(JniHelper::toModifiedUtf8(c.in), c.out);
}

class DesktopHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        JniHelper::setJavaVM(nullptr);
        host().define("com/tarn/sdk/TarnUtil", "getOpenday", "()I", 20240501);
        host().define("com/tarn/sdk/TarnUtil", "showApp", "(Ljava/lang/String;)V");
        host().define("com/kelvora/lumen/OrbActivity", "info", "(I)V");
        host().define("com/kelvora/lumen/OrbActivity", "backButtonClicked", "()V");
        host().onCall = [this](const DesktopHost::Key& k, const std::string& arg, std::optional<int> r) {
            calls_.push_back(std::get<1>(k) + " " + arg + (r ? " -> " + std::to_string(*r) : ""));
        };
        host().onMissing = [this](const DesktopHost::Key& k) {
            missing_.push_back(std::get<0>(k) + "." + std::get<1>(k) + std::get<2>(k));
        };
    }
    void TearDown() override { host() = DesktopHost(); }
    static DesktopHost& host() { return JniHelper::desktopHost(); }

    std::vector<std::string> calls_, missing_;
};

TEST_F(DesktopHostTest, DefinedMethodsAnswerAndReportCalls) {
    JniMethodInfo info;
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "getOpenday", "()I"));
    EXPECT_EQ(info.env, nullptr);
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 20240501);
    JniHelper::release(info);
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "showApp", "(Ljava/lang/String;)V"));
    JniHelper::callStaticVoidMethod(info, std::string("TMS_APP"));
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/OrbActivity", "info", "(I)V"));
    JniHelper::callStaticVoidMethod(info, 1001);
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/OrbActivity", "backButtonClicked", "()V"));
    JniHelper::callStaticVoidMethod(info);
    EXPECT_EQ(calls_, (std::vector<std::string>{"getOpenday - -> 20240501", "showApp TMS_APP", "info 1001",
                                                "backButtonClicked -"}));
    EXPECT_TRUE(missing_.empty());
}

TEST_F(DesktopHostTest, AbsentAndRemovedMethodsAreMissing) {
    JniMethodInfo info;
    // The lookup matches on all three parts.
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "getOpenday", "()V"));
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "getPkgType", "()I"));
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/Other", "info", "(I)V"));
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 0);

    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/OrbActivity", "info", "(I)V"));
    host().remove("com/kelvora/lumen/OrbActivity", "info", "(I)V");
    EXPECT_FALSE(host().has("com/kelvora/lumen/OrbActivity", "info", "(I)V"));
    JniHelper::callStaticVoidMethod(info, 1002);  // removed since the lookup: not delivered
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "com/kelvora/lumen/OrbActivity", "info", "(I)V"));

    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(missing_,
              (std::vector<std::string>{"com/tarn/sdk/TarnUtil.getOpenday()V", "com/tarn/sdk/TarnUtil.getPkgType()I",
                                        "com/kelvora/lumen/Other.info(I)V", "com/kelvora/lumen/OrbActivity.info(I)V"}));
    // Redefining brings it back with the new answer.
    host().define("com/tarn/sdk/TarnUtil", "getPkgType", "()I", 2);
    ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "com/tarn/sdk/TarnUtil", "getPkgType", "()I"));
    EXPECT_EQ(JniHelper::callStaticIntMethod(info), 2);
    EXPECT_FALSE(JniHelper::registerNative("com/kelvora/lumen/OrbActivity", "ControlSound", "(I)V",
                                           reinterpret_cast<void*>(&controlSound)));
}

}  // namespace
