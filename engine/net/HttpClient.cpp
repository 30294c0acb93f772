// The asynchronous HTTP GET client.
//
// Threads: the main thread owns every Ref (requests, targets, responses) and the table of pending
// requests; the worker owns the libcurl handles and sees only plain copies (id, address, a
// snapshot of the options). They meet in two queues under one mutex: jobs in, results out. The
// worker never touches a Ref, the log or the scheduler.
//
// Delivery: the worker only queues finished results. The frame loop calls HttpClient::pump once
// per frame on the main thread; the pump moves the queued results to their completions. The
// client needs nothing of the scene graph: whoever runs frames (desktop loop, headless runner,
// tests) pumps. A result is delivered no earlier than the pump after the one before which it was
// sent, so a completion never runs inside send, and a request sent during a frame (or inside a
// completion) completes in a later frame. A pump with no client, or after shutdown, does nothing.
//
// Outcome: the success flag is true exactly when the transfer completed and the final status is
// 200-299. Other completed transfers report their status, their body and an error text
// "HTTP status N"; failed transfers (connection, TLS, timeout, protocol, body cap) report status
// 0 or the last status seen, no body and curl's error text.
//
// Trust: verification of the peer and the host name is always on. Without `extraCaFile` libcurl
// uses the system roots (its built-in bundle and directory). With it, the system bundle and the
// extra file are concatenated into one in-memory PEM blob (CURLOPT_CAINFO_BLOB, which replaces
// the bundle file but keeps the system certificate directory), so both are trusted.
#include "engine/net/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "engine/base/Log.h"

namespace engine::network {

// ---- request and response ----

HttpRequest* HttpRequest::create() {
    auto* r = new HttpRequest();
    r->autorelease();
    return r;
}

void HttpRequest::setResponseCallback(Ref* target, Callback cb) {
    target_ = target;
    callback_ = std::move(cb);
}

HttpResponse* HttpResponse::create(HttpRequest* request) {
    auto* r = new HttpResponse();
    r->request_ = request;
    r->autorelease();
    return r;
}

void HttpResponse::setResult(bool ok, long code, std::vector<char> body, std::string error, bool completed) {
    succeed_ = ok;
    completed_ = completed;
    code_ = code;
    body_ = std::move(body);
    error_ = std::move(error);
}

namespace {

// What a transfer needs of the options, immutable once made.
struct TransferConfig {
    HttpOptions options;
    std::string caBlob;  // empty: libcurl's system defaults
};

struct Job {
    uint64_t id = 0;
    std::string url;
    std::shared_ptr<const TransferConfig> config;
};

struct Result {
    uint64_t id = 0;
    bool ok = false;
    bool completed = false;  // a final status arrived (whatever it is)
    long code = 0;
    std::vector<char> body;
    std::string error;
};

// Shared between the main thread and the worker.
struct Channel {
    std::mutex mutex;
    std::deque<Job> jobs;
    std::vector<Result> results;
    std::condition_variable resultsAdded;  // the worker queued results
    std::atomic<bool> stopping{false};
    CURLM* multi = nullptr;  // made and freed by the main thread; used by the worker in between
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

std::string capError(size_t cap) { return "response body over " + std::to_string(cap) + " bytes"; }

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t cap = t->job.config->options.maxBodyBytes;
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
    CURL* e = curl_easy_init();
    if (!e) return nullptr;
    const HttpOptions& o = t->job.config->options;
    curl_easy_setopt(e, CURLOPT_URL, t->job.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Shutdown does not wait for a name lookup still running.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // Only http and https, on the first request and on every redirect; a request made over https
    // is never redirected to plain http, where anyone on the way could change the reply.
    const bool secure = t->job.url.size() >= 8 && strncasecmp(t->job.url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, o.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, o.maxRedirects);
    if (o.connectTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
    if (o.totalTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, o.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t->job.config->caBlob.empty()) {
        curl_blob blob{};
        blob.data = const_cast<char*>(t->job.config->caBlob.data());
        blob.len = t->job.config->caBlob.size();
        blob.flags = CURL_BLOB_NOCOPY;  // the job's config outlives the handle
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Nothing from the environment: no proxy variables.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // No cookie engine (never enabled), no User-Agent (libcurl sends none unless asked), no
    // Referer on redirects.
    curl_easy_setopt(e, CURLOPT_AUTOREFERER, 0L);
    // A declared length above the cap fails before any body arrives; the write callback catches
    // the rest.
    const size_t capLimit = static_cast<size_t>(std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(o.maxBodyBytes, capLimit)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    return e;
}

Result finish(Transfer* t, CURLcode rc) {
    Result r;
    r.id = t->job.id;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.code);
    if (t->overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        r.error = capError(t->job.config->options.maxBodyBytes);
    } else if (rc != CURLE_OK) {
        r.error = t->errorBuffer[0] ? std::string(t->errorBuffer) : std::string(curl_easy_strerror(rc));
    } else {
        r.completed = true;
        r.body = std::move(t->body);
        r.ok = r.code >= 200 && r.code <= 299;
        if (!r.ok) r.error = "HTTP status " + std::to_string(r.code);
    }
    return r;
}

void workerLoop(Channel* ch) {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    std::vector<Result> finished;
    while (!ch->stopping.load()) {
        std::deque<Job> jobs;
        {
            std::lock_guard<std::mutex> lock(ch->mutex);
            jobs.swap(ch->jobs);
        }
        for (Job& job : jobs) {
            auto t = std::make_unique<Transfer>();
            t->job = std::move(job);
            t->channel = ch;
            t->easy = makeEasy(t.get());
            if (!t->easy || curl_multi_add_handle(ch->multi, t->easy) != CURLM_OK) {
                Result r;
                r.id = t->job.id;
                r.error = "cannot start the transfer";
                if (t->easy) curl_easy_cleanup(t->easy);
                finished.push_back(std::move(r));
                continue;
            }
            active.emplace(t->easy, std::move(t));
        }
        int running = 0;
        curl_multi_perform(ch->multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(ch->multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            Transfer* t = it->second.get();
            finished.push_back(finish(t, msg->data.result));
            curl_multi_remove_handle(ch->multi, t->easy);
            curl_easy_cleanup(t->easy);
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
        curl_multi_poll(ch->multi, nullptr, 0, 1000, nullptr);
    }
    // Abandoned transfers: no callback runs once the handle is removed.
    for (auto& [easy, t] : active) {
        curl_multi_remove_handle(ch->multi, easy);
        curl_easy_cleanup(easy);
    }
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path of libcurl's own CA bundle (the system roots), or empty.
std::string systemCaBundle() {
    std::string path;
    if (CURL* e = curl_easy_init()) {
        char* p = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_CAINFO, &p) == CURLE_OK && p) path = p;
        curl_easy_cleanup(e);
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

struct ClientState {
    HttpOptions options;
    std::shared_ptr<const TransferConfig> config;
    std::unique_ptr<Channel> channel;
    std::thread worker;
    struct Pending {
        RefPtr<HttpRequest> request;
        uint64_t sentBeforePump = 0;  // delivered by a later pump than this one
        bool answeredByResponder = false;
    };
    std::map<uint64_t, Pending> pending;
    std::vector<Result> waiting;  // finished, but not yet due
    HttpClient::SendObserver observer;
    HttpClient::CompletionObserver completionObserver;
    HttpClient::Responder responder;
    uint64_t nextId = 1;
    uint64_t pumps = 0;  // pumps begun so far
    bool closed = false;

    // Reached only when a process ends without destroyInstance: the worker is stopped (a running
    // std::thread would end the process), and the requests still pending are let go unreleased,
    // since their targets' destructors must not run during static destruction.
    ~ClientState() {
        if (!worker.joinable()) return;
        channel->stopping.store(true);
        if (channel->multi) curl_multi_wakeup(channel->multi);
        worker.join();
        for (auto& [id, p] : pending)
            if (p.request) p.request->retain();  // kept for ever: never freed here
    }
};

// Main-thread singletons.
HttpClient* gClient = nullptr;
std::shared_ptr<ClientState> gState;

void complete(ClientState& state, HttpClient* client, HttpRequest* request, HttpResponse* response) {
    if (state.completionObserver) state.completionObserver(*request, *response);
    // The response (freed when the frame's pool drains) keeps the request and its target alive
    // through the completion.
    if (const auto& cb = request->getCallback()) cb(client, response);
}

void deliver(const std::shared_ptr<ClientState>& state) {
    const uint64_t pump = ++state->pumps;
    std::vector<Result> batch;
    batch.swap(state->waiting);
    {
        std::lock_guard<std::mutex> lock(state->channel->mutex);
        for (Result& r : state->channel->results) batch.push_back(std::move(r));
        state->channel->results.clear();
    }
    HttpClient* client = gClient;
    for (Result& r : batch) {
        if (state->closed) break;  // a completion destroyed the client: drop the rest
        auto it = state->pending.find(r.id);
        if (it == state->pending.end()) continue;
        if (pump <= it->second.sentBeforePump) {
            state->waiting.push_back(std::move(r));
            continue;
        }
        RefPtr<HttpRequest> request = it->second.request;
        state->pending.erase(it);
        HttpResponse* response = HttpResponse::create(request.get());
        response->setResult(r.ok, r.code, std::move(r.body), std::move(r.error), r.completed);
        complete(*state, client, request.get(), response);
    }
    // Requests answered by the responder (ids first: completions may send or shut down).
    std::vector<uint64_t> asked;
    for (const auto& [id, p] : state->pending)
        if (p.answeredByResponder && pump > p.sentBeforePump) asked.push_back(id);
    for (uint64_t id : asked) {
        if (state->closed || !state->responder) break;
        auto it = state->pending.find(id);
        if (it == state->pending.end()) continue;
        RefPtr<HttpRequest> request = it->second.request;
        std::optional<HttpReply> reply = state->responder(*request);
        if (!reply || state->closed) continue;
        state->pending.erase(id);
        HttpResponse* response = HttpResponse::create(request.get());
        const bool completed = reply->code > 0;
        response->setResult(reply->succeed, reply->code, std::move(reply->body), std::move(reply->error), completed);
        complete(*state, client, request.get(), response);
    }
}

}  // namespace

// ---- client ----

HttpClient* HttpClient::getInstance() {
    if (gClient) return gClient;
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto state = std::make_shared<ClientState>();
    state->config = makeConfig(state->options);
    state->channel = std::make_unique<Channel>();
    state->channel->multi = curl_multi_init();
    if (!state->channel->multi) log("HttpClient: curl_multi_init failed; requests will fail");
    else state->worker = std::thread(workerLoop, state->channel.get());
    gState = std::move(state);
    gClient = new HttpClient();
    return gClient;
}

HttpClient* HttpClient::peekInstance() { return gClient; }

void HttpClient::destroyInstance() {
    if (!gClient) return;
    std::shared_ptr<ClientState> state = std::move(gState);
    gState.reset();
    delete gClient;
    gClient = nullptr;
    state->closed = true;
    Channel* ch = state->channel.get();
    ch->stopping.store(true);
    if (ch->multi) curl_multi_wakeup(ch->multi);
    if (state->worker.joinable()) state->worker.join();
    if (ch->multi) curl_multi_cleanup(ch->multi);
    ch->multi = nullptr;
    // Requests and their targets are released here, on the main thread, without completions.
    state->pending.clear();
    state->waiting.clear();
}

void HttpClient::pump() {
    if (!gClient || !gState) return;
    // Held here: a completion may destroy the client while the pump is still running.
    std::shared_ptr<ClientState> state = gState;
    if (state->pending.empty() && state->waiting.empty()) {
        ++state->pumps;
        return;
    }
    deliver(state);
}

void HttpClient::setOptions(const HttpOptions& o) {
    gState->options = o;
    gState->config = makeConfig(o);
}

const HttpOptions& HttpClient::options() const { return gState->options; }

void HttpClient::send(HttpRequest* request) {
    if (!request) {
        log("HttpClient: send without a request ignored");
        return;
    }
    ClientState& st = *gState;
    if (st.observer) st.observer(*request);
    const uint64_t id = st.nextId++;
    if (st.responder) {
        st.pending[id] = ClientState::Pending{RefPtr<HttpRequest>(request), st.pumps, true};
        return;
    }
    st.pending[id] = ClientState::Pending{RefPtr<HttpRequest>(request), st.pumps, false};
    Job job;
    job.id = id;
    job.url = request->getUrl();
    job.config = st.config;
    if (!st.channel->multi) {
        Result r;
        r.id = id;
        r.error = "HTTP client unavailable";
        st.waiting.push_back(std::move(r));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(st.channel->mutex);
        st.channel->jobs.push_back(std::move(job));
    }
    curl_multi_wakeup(st.channel->multi);
}

bool HttpClient::waitForTransfers(double seconds) {
    ClientState& st = *gState;
    size_t network = 0;
    for (const auto& [id, p] : st.pending)
        if (!p.answeredByResponder) ++network;
    const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
    std::unique_lock<std::mutex> lock(st.channel->mutex);
    // Every result queued or waiting belongs to a pending network request: results are made only
    // for them and leave the queues when delivered.
    return st.channel->resultsAdded.wait_for(lock, limit, [&] {
        return st.channel->results.size() + st.waiting.size() >= network;
    });
}

void HttpClient::setSendObserver(SendObserver o) { gState->observer = std::move(o); }

void HttpClient::setCompletionObserver(CompletionObserver o) { gState->completionObserver = std::move(o); }

void HttpClient::setResponder(Responder r) { gState->responder = std::move(r); }

size_t HttpClient::pendingCount() const { return gState->pending.size(); }

}  // namespace engine::network
