// The HTTP client's transport on libcurl: one worker thread runs a curl multi handle.
//
// Threads: the worker owns the libcurl handles and sees only plain copies (id, address, a
// snapshot of the options). It meets the main thread in two queues under one mutex: jobs in,
// results out. The worker never touches a Ref or the scheduler; it logs only why libcurl
// cannot be had.
//
// Outcome: failed transfers (connection, TLS, timeout, protocol, body cap) report status 0 or the
// last status seen, no body and curl's error text.
//
// Trust: verification of the peer and the host name is always on. Without `extraCaFile` libcurl
// uses the system roots (its built-in bundle and directory). With it, the system bundle and the
// extra file are concatenated into one in-memory PEM blob (CURLOPT_CAINFO_BLOB, which replaces
// the bundle file but keeps the system certificate directory), so both are trusted.
//
// Loading: libcurl (with the TLS, Kerberos, LDAP and other libraries it pulls in, some thirty on
// a desktop system) is opened when the first request is made, not when the program starts: most
// runs never make one, and binding those libraries is most of a start-up's work in the dynamic
// loader. The first request starts the worker, and the worker opens and initialises the library
// before its first transfer, so the main thread never waits for the loader. Without libcurl
// every request fails with "HTTP client unavailable" (the cause logged once).
#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "engine/base/Log.h"
#include "engine/base/WholeFile.h"
#include "engine/net/HttpTransport.h"

namespace engine::network::detail {

namespace {

// The libcurl functions used here, from the library opened at run time.
struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_wakeup) multi_wakeup;
};

CurlApi gApi{};

// Opens libcurl and initialises it, once per process (before any transfer; any thread, the
// first caller does the work and later ones wait for it).
// False when it cannot be had (logged).
bool loadCurl() {
    static const bool loaded = [] {
        // Debian's soname, then the plain name an app bundling its own libcurl ships.
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            log("HttpClient: cannot load libcurl (%s); requests will fail", why ? why : "unknown error");
            return false;
        }
        bool all = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (!fn) {
                log("HttpClient: libcurl lacks %s; requests will fail", name);
                all = false;
            }
        };
        get(gApi.global_init, "curl_global_init");
        get(gApi.easy_init, "curl_easy_init");
        get(gApi.easy_setopt, "curl_easy_setopt");
        get(gApi.easy_getinfo, "curl_easy_getinfo");
        get(gApi.easy_cleanup, "curl_easy_cleanup");
        get(gApi.easy_strerror, "curl_easy_strerror");
        get(gApi.multi_init, "curl_multi_init");
        get(gApi.multi_cleanup, "curl_multi_cleanup");
        get(gApi.multi_add_handle, "curl_multi_add_handle");
        get(gApi.multi_remove_handle, "curl_multi_remove_handle");
        get(gApi.multi_perform, "curl_multi_perform");
        get(gApi.multi_poll, "curl_multi_poll");
        get(gApi.multi_info_read, "curl_multi_info_read");
        get(gApi.multi_wakeup, "curl_multi_wakeup");
        // The library stays open for the rest of the process (its handles may outlive a client).
        if (!all) return false;
        gApi.global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    return loaded;
}

// Only after loadCurl() returned true.
const CurlApi& api() { return gApi; }

// What a transfer needs of the options, immutable once made.
struct TransferConfig {
    HttpOptions options;
    std::string caBlob;  // empty: libcurl's system defaults
};

struct Job {
    uint64_t id = 0;
    std::string url;
    std::shared_ptr<const HttpOptions> options;    // as they were when the request was made
    std::shared_ptr<const TransferConfig> config;  // made from them by the worker
    size_t cap = 0;                                // the body cap (bodyCap)
};

using Result = TransferResult;

// Shared between the main thread and the worker.
struct Channel {
    std::mutex mutex;
    std::deque<Job> jobs;
    std::vector<Result> results;
    std::condition_variable resultsAdded;  // the worker queued results
    std::condition_variable jobsAdded;     // for a worker without libcurl: jobs queued, or stopping
    std::atomic<bool> stopping{false};
    // Made and freed by the worker; published once made, for the main thread's wake-ups (under
    // the mutex, as the queues).
    CURLM* multi = nullptr;
    // Set by the worker when libcurl cannot be had: the transport is unavailable from then on.
    std::atomic<bool> unavailable{false};
};

// One transfer in the worker.
struct Transfer {
    Job job;
    CURL* easy = nullptr;
    std::vector<char> body;
    bool overCap = false;
    const Channel* channel = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t cap = t->job.cap;
    if (t->body.size() + n > cap) {
        t->overCap = true;
        return 0;  // aborts the transfer with a write error
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->channel->stopping.load() ? 1 : 0;
}

CURL* makeEasy(Transfer* t) {
    CURL* e = api().easy_init();
    if (!e) return nullptr;
    const HttpOptions& o = t->job.config->options;
    api().easy_setopt(e, CURLOPT_URL, t->job.url.c_str());
    api().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    api().easy_setopt(e, CURLOPT_PRIVATE, t);
    api().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Shutdown does not wait for a name lookup still running.
    api().easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    api().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // Only http and https, on the first request and on every redirect; a request made over https
    // is never redirected to plain http, where anyone on the way could change the reply.
    const bool secure = t->job.url.size() >= 8 && strncasecmp(t->job.url.c_str(), "https://", 8) == 0;
    api().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    api().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    api().easy_setopt(e, CURLOPT_FOLLOWLOCATION, o.maxRedirects > 0 ? 1L : 0L);
    api().easy_setopt(e, CURLOPT_MAXREDIRS, o.maxRedirects);
    if (o.connectTimeoutMs > 0) api().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
    if (o.totalTimeoutMs > 0) api().easy_setopt(e, CURLOPT_TIMEOUT_MS, o.totalTimeoutMs);
    api().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    api().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t->job.config->caBlob.empty()) {
        curl_blob blob{};
        blob.data = const_cast<char*>(t->job.config->caBlob.data());
        blob.len = t->job.config->caBlob.size();
        blob.flags = CURL_BLOB_NOCOPY;  // the job's config outlives the handle
        api().easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Nothing from the environment: no proxy variables.
    api().easy_setopt(e, CURLOPT_PROXY, "");
    // No cookie engine (never enabled), no User-Agent (libcurl sends none unless asked), no
    // Referer on redirects.
    api().easy_setopt(e, CURLOPT_AUTOREFERER, 0L);
    // A declared length above the cap fails before any body arrives; the write callback catches
    // the rest.
    const size_t capLimit = static_cast<size_t>(std::numeric_limits<curl_off_t>::max());
    api().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(t->job.cap, capLimit)));
    api().easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    api().easy_setopt(e, CURLOPT_WRITEDATA, t);
    api().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    api().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    api().easy_setopt(e, CURLOPT_XFERINFODATA, t);
    return e;
}

Result finish(Transfer* t, CURLcode rc) {
    Result r;
    r.id = t->job.id;
    api().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.code);
    if (t->overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        r.error = bodyCapError(t->job.cap);
    } else if (rc != CURLE_OK) {
        r.error = t->errorBuffer[0] ? std::string(t->errorBuffer) : std::string(api().easy_strerror(rc));
    } else {
        r.completed = true;
        r.body = std::move(t->body);
        r.ok = r.code >= 200 && r.code <= 299;
        if (!r.ok) r.error = "HTTP status " + std::to_string(r.code);
    }
    return r;
}

std::shared_ptr<const TransferConfig> makeConfig(const HttpOptions& o);

// Without libcurl: every job is answered with the failure the client gives when the transport is
// unavailable, until the transport is stopped.
void refuseAll(Channel* ch) {
    while (true) {
        std::unique_lock<std::mutex> lock(ch->mutex);
        ch->jobsAdded.wait(lock, [&] { return !ch->jobs.empty() || ch->stopping.load(); });
        for (Job& job : ch->jobs) {
            Result r;
            r.id = job.id;
            r.error = "HTTP client unavailable";
            ch->results.push_back(std::move(r));
        }
        const bool any = !ch->jobs.empty();
        ch->jobs.clear();
        lock.unlock();
        if (any) ch->resultsAdded.notify_all();
        if (ch->stopping.load()) return;
    }
}

void workerLoop(Channel* ch) {
    if (!loadCurl()) {
        ch->unavailable.store(true);
        refuseAll(ch);
        return;
    }
    CURLM* multi = api().multi_init();
    if (!multi) {
        log("HttpClient: curl_multi_init failed; requests will fail");
        ch->unavailable.store(true);
        refuseAll(ch);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(ch->mutex);
        ch->multi = multi;
    }
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    std::vector<Result> finished;
    std::shared_ptr<const HttpOptions> lastOptions;
    std::shared_ptr<const TransferConfig> config;
    while (!ch->stopping.load()) {
        std::deque<Job> jobs;
        {
            std::lock_guard<std::mutex> lock(ch->mutex);
            jobs.swap(ch->jobs);
        }
        for (Job& job : jobs) {
            // The trust settings are read again only when the options changed.
            if (job.options != lastOptions) {
                lastOptions = job.options;
                config = makeConfig(*lastOptions);
            }
            job.config = config;
            auto t = std::make_unique<Transfer>();
            t->job = std::move(job);
            t->channel = ch;
            t->easy = makeEasy(t.get());
            if (!t->easy || api().multi_add_handle(multi, t->easy) != CURLM_OK) {
                Result r;
                r.id = t->job.id;
                r.error = "cannot start the transfer";
                if (t->easy) api().easy_cleanup(t->easy);
                finished.push_back(std::move(r));
                continue;
            }
            active.emplace(t->easy, std::move(t));
        }
        int running = 0;
        api().multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = api().multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            Transfer* t = it->second.get();
            finished.push_back(finish(t, msg->data.result));
            api().multi_remove_handle(multi, t->easy);
            api().easy_cleanup(t->easy);
            active.erase(it);
        }
        if (!finished.empty()) {
            {
                std::lock_guard<std::mutex> lock(ch->mutex);
                for (Result& r : finished) ch->results.push_back(std::move(r));
            }
            finished.clear();
            ch->resultsAdded.notify_all();
        }
        if (ch->stopping.load()) break;
        // Woken early by curl_multi_wakeup (new job or shutdown).
        api().multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Abandoned transfers: no callback runs once the handle is removed.
    for (auto& [easy, t] : active) {
        api().multi_remove_handle(multi, easy);
        api().easy_cleanup(easy);
    }
    {
        std::lock_guard<std::mutex> lock(ch->mutex);
        ch->multi = nullptr;
    }
    api().multi_cleanup(multi);
}

std::string readFile(const std::string& path, bool& ok) {
    std::vector<uint8_t> bytes;
    ok = readWholeFile(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The path of libcurl's own CA bundle (the system roots), or empty.
std::string systemCaBundle() {
    std::string path;
    if (CURL* e = api().easy_init()) {
        char* p = nullptr;
        if (api().easy_getinfo(e, CURLINFO_CAINFO, &p) == CURLE_OK && p) path = p;
        api().easy_cleanup(e);
    }
    return path;
}

std::shared_ptr<const TransferConfig> makeConfig(const HttpOptions& o) {
    auto c = std::make_shared<TransferConfig>();
    c->options = o;
    if (!o.extraCaFile.empty()) {
        bool ok = false;
        std::string extra = readFile(o.extraCaFile, ok);
        if (!ok) {
            log("HttpClient: cannot read the CA file %s; only the system roots are trusted", o.extraCaFile.c_str());
        } else if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            log("HttpClient: the CA file %s holds no PEM certificate; only the system roots are trusted",
                o.extraCaFile.c_str());
        } else {
            bool sysOk = false;
            std::string system;
            const std::string sysPath = systemCaBundle();
            if (!sysPath.empty()) system = readFile(sysPath, sysOk);
            if (!system.empty() && system.back() != '\n') system.push_back('\n');
            c->caBlob = system + extra;
        }
    }
    return c;
}

class CurlTransport : public Transport {
public:
    explicit CurlTransport(const HttpOptions& options) : options_(std::make_shared<const HttpOptions>(options)) {}
    ~CurlTransport() override {
        {
            std::lock_guard<std::mutex> lock(channel_.mutex);
            channel_.stopping.store(true);
            if (channel_.multi) api().multi_wakeup(channel_.multi);
        }
        channel_.jobsAdded.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    // False once the worker found that libcurl cannot be had. The first call (the first request)
    // starts the worker, which loads the library.
    bool available() const override {
        const_cast<CurlTransport*>(this)->startWorker();
        return !channel_.unavailable.load();
    }
    void configure(const HttpOptions& options) override { options_ = std::make_shared<const HttpOptions>(options); }
    void start(TransferJob job) override {
        startWorker();
        std::lock_guard<std::mutex> lock(channel_.mutex);
        const size_t cap = bodyCap(job, *options_);
        channel_.jobs.push_back(Job{job.id, std::move(job.url), options_, nullptr, cap});
        // Before the worker has its multi handle it takes the queue as soon as it has.
        if (channel_.multi) api().multi_wakeup(channel_.multi);
        channel_.jobsAdded.notify_all();
    }
    void collect(std::vector<TransferResult>& out) override {
        std::lock_guard<std::mutex> lock(channel_.mutex);
        for (Result& r : channel_.results) out.push_back(std::move(r));
        channel_.results.clear();
    }
    bool waitForResults(size_t count, double seconds) override {
        std::unique_lock<std::mutex> lock(channel_.mutex);
        return channel_.resultsAdded.wait_for(lock, std::chrono::duration<double>(seconds),
                                              [&] { return channel_.results.size() >= count; });
    }

private:
    void startWorker() {
        if (worker_.joinable()) return;
        worker_ = std::thread(workerLoop, &channel_);
    }

    std::shared_ptr<const HttpOptions> options_;
    Channel channel_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const HttpOptions& options) {
    return std::make_unique<CurlTransport>(options);
}

}  // namespace engine::network::detail
