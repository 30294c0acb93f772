// The HTTP client's transport through Java (see HttpJava.h).
//
// Threads: up to kMaxWorkers worker threads, started as requests queue up and attached to the VM
// as daemons, each making one request at a time with the Java object's get(). They meet the main
// thread in one channel under one mutex: jobs in, results out. A worker never touches a Ref, the
// log or the scheduler.
//
// Shutdown: the channel is shared by the transport and its workers. The transport's end marks it
// stopping, asks Java to close every connection in flight (a blocked read then returns at once)
// and waits a little for the workers; one still inside Java after that (a name lookup cannot be
// cut short) ends on its own later, and its result is dropped. Nothing of the transport is freed
// under it.
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "engine/net/HttpJava.h"
#include "engine/net/HttpTransport.h"

namespace engine::network {

namespace {
std::atomic<JavaVM*> gJavaVm{nullptr};
}  // namespace

void useJavaTransport(JavaVM* vm) {
    gJavaVm.store(vm);
    detail::setTransportFactory(&detail::makeJavaTransport);
}

namespace detail {

namespace {

constexpr const char* kClass = "solar/engine/HttpTransport";
constexpr const char* kResultClass = "solar/engine/HttpTransport$Result";
constexpr const char* kGetSignature = "(Ljava/lang/String;IIJI)Lsolar/engine/HttpTransport$Result;";
constexpr const char* kWorkerName = "solar-http";
constexpr int kMaxWorkers = 4;
// How long the transport's end waits for its workers to leave Java.
constexpr auto kShutdownWait = std::chrono::seconds(1);

struct Job {
    uint64_t id = 0;
    std::string url;
    HttpOptions options;
};

// True (and the exception cleared) when a Java exception was pending.
bool cleared(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

JNIEnv* envOf(JavaVM* vm) {
    void* env = nullptr;
    return vm && vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK ? static_cast<JNIEnv*>(env) : nullptr;
}

// The Java side and the queues, shared by the transport and its workers.
struct Channel {
    JavaVM* vm = nullptr;
    jclass transportClass = nullptr;  // global references
    jclass resultClass = nullptr;
    jobject transport = nullptr;
    jmethodID get = nullptr, close = nullptr;
    jfieldID completed = nullptr, code = nullptr, body = nullptr, overCap = nullptr, error = nullptr;

    std::mutex mutex;
    std::condition_variable wake;          // a job queued, or stopping
    std::condition_variable resultsAdded;  // a worker queued a result
    std::condition_variable workersEnded;  // a worker left
    std::deque<Job> jobs;
    std::vector<TransferResult> results;
    bool stopping = false;
    int workers = 0;  // started and not yet ended
    int idle = 0;     // waiting for a job

    ~Channel() {
        // The last owner may be a worker (still attached) or the main thread.
        JNIEnv* env = envOf(vm);
        if (!env) return;  // a thread the VM does not know: the references stay (the VM is ending)
        for (jobject ref :
             {static_cast<jobject>(transport), static_cast<jobject>(transportClass), static_cast<jobject>(resultClass)})
            if (ref) env->DeleteGlobalRef(ref);
    }
};

// Java's string as bytes (modified UTF-8, which is UTF-8 for every text Java's stack writes).
std::string bytesOf(JNIEnv* env, jstring s) {
    if (!s) return {};
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) {
        env->ExceptionClear();
        return {};
    }
    std::string out = chars;
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

jint clampInt(long v) { return static_cast<jint>(std::clamp<long>(v, 0, INT_MAX)); }

TransferResult transfer(const Channel& ch, JNIEnv* env, const Job& job) {
    TransferResult r;
    r.id = job.id;
    if (env->PushLocalFrame(8) != 0) {
        env->ExceptionClear();
        r.error = "out of memory for the transfer";
        return r;
    }
    const HttpOptions& o = job.options;
    // Bytes that are not UTF-8 reach Java as U+FFFD: the address then fails as Java parses it.
    jstring url = env->NewStringUTF(JniHelper::toModifiedUtf8(job.url).c_str());
    jobject res = nullptr;
    if (url && !cleared(env)) {
        const jlong cap = static_cast<jlong>(std::min<size_t>(o.maxBodyBytes, static_cast<size_t>(LLONG_MAX)));
        res = env->CallObjectMethod(ch.transport, ch.get, url, clampInt(o.connectTimeoutMs), clampInt(o.totalTimeoutMs),
                                    cap, clampInt(o.maxRedirects));
        if (cleared(env)) res = nullptr;
    }
    if (!res) {
        env->ExceptionClear();
        r.error = "the Java transfer gave no result";
    } else if (env->GetBooleanField(res, ch.overCap)) {
        r.error = bodyCapError(o.maxBodyBytes);
    } else if (!env->GetBooleanField(res, ch.completed)) {
        r.error = bytesOf(env, static_cast<jstring>(env->GetObjectField(res, ch.error)));
        if (r.error.empty()) r.error = "the transfer failed";
    } else {
        r.completed = true;
        r.code = env->GetIntField(res, ch.code);
        if (auto body = static_cast<jbyteArray>(env->GetObjectField(res, ch.body))) {
            const jsize n = env->GetArrayLength(body);
            r.body.resize(static_cast<size_t>(n));
            if (n > 0) env->GetByteArrayRegion(body, 0, n, reinterpret_cast<jbyte*>(r.body.data()));
        }
        r.ok = r.code >= 200 && r.code <= 299;
        if (!r.ok) r.error = "HTTP status " + std::to_string(r.code);
    }
    cleared(env);
    env->PopLocalFrame(nullptr);
    return r;
}

void workerLoop(std::shared_ptr<Channel> ch) {
    JavaVM* vm = ch->vm;
    JNIEnv* env = nullptr;
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(kWorkerName), nullptr};
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) env = nullptr;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(ch->mutex);
            ++ch->idle;
            ch->wake.wait(lock, [&] { return ch->stopping || !ch->jobs.empty(); });
            --ch->idle;
            if (ch->stopping) break;
            job = std::move(ch->jobs.front());
            ch->jobs.pop_front();
        }
        TransferResult r;
        if (env) {
            r = transfer(*ch, env, job);
        } else {
            r.id = job.id;
            r.error = "the HTTP worker cannot attach to the Java VM";
        }
        {
            std::lock_guard<std::mutex> lock(ch->mutex);
            if (ch->stopping) break;
            ch->results.push_back(std::move(r));
        }
        ch->resultsAdded.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(ch->mutex);
        --ch->workers;
    }
    ch->workersEnded.notify_all();
    ch.reset();  // while still attached: the last owner deletes the global references
    if (env) vm->DetachCurrentThread();
}

// The Java object and its members, or null (logged).
std::shared_ptr<Channel> openChannel() {
    JavaVM* vm = gJavaVm.load();
#if defined(__ANDROID__)
    if (!vm) vm = JniHelper::getJavaVM();  // the platform's transport: the VM kept at JNI_OnLoad
#endif
    if (!vm) {
        log("HttpClient: no Java VM for the Java transport; requests will fail");
        return nullptr;
    }
    JNIEnv* env = envOf(vm);
    if (!env) {
        log("HttpClient: the thread making the HTTP client is not attached to the Java VM; requests will fail");
        return nullptr;
    }
    auto lookup = [&](const char* name) -> jclass {
        // The kept class loader (on a phone, the app's) sees the app's classes on every thread.
        if (JniHelper::getJavaVM() == vm) return JniHelper::findClass(name);
        jclass c = env->FindClass(name);
        return cleared(env) ? nullptr : c;
    };
    jclass cls = lookup(kClass);
    jclass resultCls = cls ? lookup(kResultClass) : nullptr;
    if (!cls || !resultCls) {
        log("HttpClient: the Java class %s cannot be found; requests will fail", kClass);
        return nullptr;
    }
    auto ch = std::make_shared<Channel>();
    ch->vm = vm;
    ch->transportClass = static_cast<jclass>(env->NewGlobalRef(cls));
    ch->resultClass = static_cast<jclass>(env->NewGlobalRef(resultCls));
    if (JniHelper::getJavaVM() != vm) {  // FindClass gave local references
        env->DeleteLocalRef(cls);
        env->DeleteLocalRef(resultCls);
    }
    if (!ch->transportClass || !ch->resultClass) {
        cleared(env);
        log("HttpClient: out of Java references for the Java transport; requests will fail");
        return nullptr;
    }
    // Each lookup clears what a miss throws before the next JNI call.
    bool all = true;
    auto method = [&](const char* name, const char* sig) {
        jmethodID m = env->GetMethodID(ch->transportClass, name, sig);
        if (cleared(env) || !m) all = false;
        return m;
    };
    auto field = [&](const char* name, const char* sig) {
        jfieldID f = env->GetFieldID(ch->resultClass, name, sig);
        if (cleared(env) || !f) all = false;
        return f;
    };
    jmethodID ctor = method("<init>", "()V");
    ch->get = method("get", kGetSignature);
    ch->close = method("close", "()V");
    ch->completed = field("completed", "Z");
    ch->code = field("code", "I");
    ch->body = field("body", "[B");
    ch->overCap = field("overCap", "Z");
    ch->error = field("error", "Ljava/lang/String;");
    if (!all) {
        log("HttpClient: the Java class %s lacks its methods or fields; requests will fail", kClass);
        return nullptr;
    }
    jobject local = env->NewObject(ch->transportClass, ctor);
    if (cleared(env) || !local) {
        log("HttpClient: the Java class %s cannot be made; requests will fail", kClass);
        return nullptr;
    }
    ch->transport = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return ch->transport ? ch : nullptr;
}

class JavaTransport : public Transport {
public:
    explicit JavaTransport(const HttpOptions& options) : options_(options), ch_(openChannel()) {}
    ~JavaTransport() override {
        if (!ch_) return;
        {
            std::lock_guard<std::mutex> lock(ch_->mutex);
            ch_->stopping = true;
            ch_->jobs.clear();
        }
        ch_->wake.notify_all();
        if (JNIEnv* env = envOf(ch_->vm)) {
            env->CallVoidMethod(ch_->transport, ch_->close);
            cleared(env);
        }
        std::unique_lock<std::mutex> lock(ch_->mutex);
        ch_->workersEnded.wait_for(lock, kShutdownWait, [&] { return ch_->workers == 0; });
    }
    bool available() const override { return ch_ != nullptr; }
    void configure(const HttpOptions& options) override { options_ = options; }
    void start(TransferJob job) override {
        if (!ch_) return;
        bool spawn = false;
        {
            std::lock_guard<std::mutex> lock(ch_->mutex);
            HttpOptions options = options_;
            options.maxBodyBytes = bodyCap(job, options_);  // the request's own cap, when it has one
            ch_->jobs.push_back(Job{job.id, std::move(job.url), options});
            spawn = ch_->jobs.size() > static_cast<size_t>(ch_->idle) && ch_->workers < kMaxWorkers;
            if (spawn) ++ch_->workers;
        }
        if (spawn) {
            try {
                std::thread(workerLoop, ch_).detach();
            } catch (const std::system_error& e) {
                log("HttpClient: cannot start an HTTP worker (%s)", e.what());
                std::lock_guard<std::mutex> lock(ch_->mutex);
                --ch_->workers;
                // With no worker at all, the queued jobs fail now instead of waiting for ever.
                if (ch_->workers == 0) {
                    for (Job& j : ch_->jobs) {
                        TransferResult r;
                        r.id = j.id;
                        r.error = "cannot start the transfer";
                        ch_->results.push_back(std::move(r));
                    }
                    ch_->jobs.clear();
                }
            }
        }
        ch_->wake.notify_one();
    }
    void collect(std::vector<TransferResult>& out) override {
        if (!ch_) return;
        std::lock_guard<std::mutex> lock(ch_->mutex);
        for (TransferResult& r : ch_->results) out.push_back(std::move(r));
        ch_->results.clear();
    }
    bool waitForResults(size_t count, double seconds) override {
        if (!ch_) return count == 0;
        std::unique_lock<std::mutex> lock(ch_->mutex);
        return ch_->resultsAdded.wait_for(lock, std::chrono::duration<double>(seconds),
                                          [&] { return ch_->results.size() >= count; });
    }

private:
    HttpOptions options_;
    std::shared_ptr<Channel> ch_;
};

}  // namespace

std::unique_ptr<Transport> makeJavaTransport(const HttpOptions& options) {
    return std::make_unique<JavaTransport>(options);
}

#if defined(__ANDROID__)
// On a phone the platform's own stack is Java's: no libcurl, no TLS library of our own.
std::unique_ptr<Transport> makeTransport(const HttpOptions& options) { return makeJavaTransport(options); }
#endif

}  // namespace detail

}  // namespace engine::network
