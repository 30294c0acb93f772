// The asynchronous HTTP GET client.
//
// Threads: the main thread owns every Ref (requests, targets, responses) and the table of pending
// requests; the transport (HttpTransport.h: libcurl on a worker thread, or the browser's fetch)
// sees only plain copies and hands plain results back.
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
// 0 or the last status seen, no body and the transport's error text.
//
// Trust and transfer limits are the transport's (HttpCurl.cpp, HttpFetch.cpp).
#include "engine/net/HttpClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/HttpTransport.h"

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

using detail::TransferJob;
using Result = detail::TransferResult;

struct ClientState {
    HttpOptions options;
    std::unique_ptr<detail::Transport> transport;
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
    HttpClient::Backlog backlog;
    uint64_t nextId = 1;
    uint64_t pumps = 0;  // pumps begun so far
    bool closed = false;

    // Reached only when a process ends without destroyInstance: the transport is stopped (a
    // running worker std::thread would end the process), and the requests still pending are let go unreleased,
    // since their targets' destructors must not run during static destruction.
    ~ClientState() {
        if (!transport) return;  // shut down by destroyInstance
        transport.reset();
        for (auto& [id, p] : pending)
            if (p.request) p.request->retain();  // kept for ever: never freed here
    }
};

// Main-thread singletons.
HttpClient* gClient = nullptr;
std::shared_ptr<ClientState> gState;

// The transport chosen for clients made from now on (empty: the platform's).
std::mutex gFactoryMutex;
detail::TransportFactory gFactory;

std::unique_ptr<detail::Transport> newTransport(const HttpOptions& options) {
    detail::TransportFactory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gFactory;
    }
    return factory ? factory(options) : detail::makeTransport(options);
}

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
    state->transport->collect(batch);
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
        bool completed = reply->code > 0;
        // A request's own body cap holds for made-up replies too.
        const size_t cap = request->getMaxBodyBytes();
        if (cap > 0 && reply->body.size() > cap) {
            reply->succeed = false;
            reply->body.clear();
            reply->error = detail::bodyCapError(cap);
            completed = false;
        }
        response->setResult(reply->succeed, reply->code, std::move(reply->body), std::move(reply->error), completed);
        complete(*state, client, request.get(), response);
    }
}

}  // namespace

// ---- client ----

HttpClient* HttpClient::getInstance() {
    if (gClient) return gClient;
    auto state = std::make_shared<ClientState>();
    state->transport = newTransport(state->options);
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
    state->transport.reset();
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
    gState->transport->configure(o);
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
    if (!st.transport->available()) {
        Result r;
        r.id = id;
        r.error = "HTTP client unavailable";
        st.waiting.push_back(std::move(r));
        return;
    }
    st.transport->start(TransferJob{id, request->getUrl(), request->getMaxBodyBytes()});
}

bool HttpClient::waitForTransfers(double seconds) {
    ClientState& st = *gState;
    size_t network = 0;
    for (const auto& [id, p] : st.pending)
        if (!p.answeredByResponder) ++network;
    // Every result queued or waiting belongs to a pending network request: results are made only
    // for them and leave the queues when delivered.
    const size_t due = network > st.waiting.size() ? network - st.waiting.size() : 0;
    return st.transport->waitForResults(due, seconds > 0 ? seconds : 0);
}

void HttpClient::setSendObserver(SendObserver o) { gState->observer = std::move(o); }

void HttpClient::setCompletionObserver(CompletionObserver o) { gState->completionObserver = std::move(o); }

void HttpClient::setResponder(Responder r) { gState->responder = std::move(r); }

size_t HttpClient::pendingCount() const { return gState->pending.size(); }

void HttpClient::setBacklog(Backlog b) { gState->backlog = std::move(b); }

size_t HttpClient::backlog() const { return gState->backlog ? gState->backlog() : 0; }

namespace detail {

void setTransportFactory(TransportFactory factory) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::string bodyCapError(size_t cap) { return "response body over " + std::to_string(cap) + " bytes"; }

}  // namespace detail

}  // namespace engine::network
