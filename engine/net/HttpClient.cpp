// The asynchronous HTTP GET client.
//
// Threads: the main thread owns every Ref (requests, targets, responses) and the table of pending
// requests; the transport (HttpTransport.h: libcurl on a worker, or the browser's fetch) sees only
// plain copies and hands plain results back.
//
// Delivery: while requests are pending, a per-frame scheduler entry (armed by send on the main
// thread) moves finished results to their completions. The worker cannot post into the
// scheduler's main-thread queue itself because Director::reset deletes the scheduler at any time
// between frames; the entry, in contrast, lives inside the scheduler and dies with it. A result
// is delivered no earlier than the frame after the one in which it was sent, so a completion never
// runs inside send nor in the frame that sent it. If the director is reset while requests are
// pending, their completions wait until the next send arms a new entry.
//
// Outcome: the success flag is true exactly when the transfer completed and the final status is
// 200-299. Other completed transfers report their status, their body and an error text
// "HTTP status N"; failed transfers (connection, TLS, timeout, protocol, body cap) report status
// 0 or the last status seen, no body and curl's error text.
//
// Trust and transfer limits are the transport's (HttpCurl.cpp, HttpFetch.cpp).
#include "engine/net/HttpClient.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/HttpTransport.h"
#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"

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

void HttpResponse::setResult(bool ok, long code, std::vector<char> body, std::string error) {
    succeed_ = ok;
    code_ = code;
    body_ = std::move(body);
    error_ = std::move(error);
}

namespace {

using detail::TransferJob;
using detail::TransferResult;
using Result = TransferResult;

struct ClientState {
    HttpOptions options;
    std::unique_ptr<detail::Transport> transport;
    struct Pending {
        RefPtr<HttpRequest> request;
        unsigned firstFrame = 0;  // delivered in this frame or later
        bool answeredByResponder = false;
    };
    std::map<uint64_t, Pending> pending;
    std::vector<Result> waiting;  // finished, but sent in the frame now running
    HttpClient::SendObserver observer;
    HttpClient::Responder responder;
    uint64_t nextId = 1;
    std::string scheduleKey;
    bool closed = false;
};

// Main-thread singletons.
HttpClient* gClient = nullptr;
std::shared_ptr<ClientState> gState;
unsigned gGeneration = 0;

void deliver(const std::shared_ptr<ClientState>& state, Scheduler* scheduler) {
    Director* d = Director::peekInstance();
    const unsigned frame = d ? d->frameCount() : 0;
    std::vector<Result> batch;
    batch.swap(state->waiting);
    state->transport->collect(batch);
    HttpClient* client = gClient;
    for (Result& r : batch) {
        if (state->closed) break;  // a completion destroyed the client: drop the rest
        auto it = state->pending.find(r.id);
        if (it == state->pending.end()) continue;
        if (frame < it->second.firstFrame) {
            state->waiting.push_back(std::move(r));
            continue;
        }
        RefPtr<HttpRequest> request = it->second.request;
        state->pending.erase(it);
        HttpResponse* response = HttpResponse::create(request.get());
        response->setResult(r.ok, r.code, std::move(r.body), std::move(r.error));
        // The response (freed when the frame's pool drains) keeps the request and its target
        // alive through the completion.
        if (const auto& cb = request->getCallback()) cb(client, response);
    }
    // Requests answered by the responder (ids first: completions may send or shut down).
    std::vector<uint64_t> asked;
    for (const auto& [id, p] : state->pending)
        if (p.answeredByResponder && frame >= p.firstFrame) asked.push_back(id);
    for (uint64_t id : asked) {
        if (state->closed || !state->responder) break;
        auto it = state->pending.find(id);
        if (it == state->pending.end()) continue;
        RefPtr<HttpRequest> request = it->second.request;
        std::optional<HttpReply> reply = state->responder(*request);
        if (!reply || state->closed) continue;
        state->pending.erase(id);
        HttpResponse* response = HttpResponse::create(request.get());
        response->setResult(reply->succeed, reply->code, std::move(reply->body), std::move(reply->error));
        if (const auto& cb = request->getCallback()) cb(client, response);
    }
    if (!state->closed && state->pending.empty()) scheduler->unschedule(state->scheduleKey, state.get());
}

void arm(const std::shared_ptr<ClientState>& state) {
    Scheduler* s = Director::getInstance()->getScheduler();
    if (!s || s->isScheduled(state->scheduleKey, state.get())) return;
    std::weak_ptr<ClientState> weak = state;
    const std::string key = state->scheduleKey;
    void* target = state.get();
    s->schedule(
        [weak, s, key, target](float) {
            std::shared_ptr<ClientState> st = weak.lock();
            if (!st || st->closed) {
                s->unschedule(key, target);
                return;
            }
            deliver(st, s);
        },
        target, 0, Scheduler::kRepeatForever, 0, false, key);
}

}  // namespace

// ---- client ----

HttpClient* HttpClient::getInstance() {
    if (gClient) return gClient;
    auto state = std::make_shared<ClientState>();
    state->transport = detail::makeTransport(state->options);
    state->scheduleKey = "engine.network.HttpClient." + std::to_string(++gGeneration);
    gState = std::move(state);
    gClient = new HttpClient();
    return gClient;
}

void HttpClient::destroyInstance() {
    if (!gClient) return;
    std::shared_ptr<ClientState> state = std::move(gState);
    gState.reset();
    delete gClient;
    gClient = nullptr;
    state->closed = true;
    state->transport.reset();
    if (Director* d = Director::peekInstance())
        if (Scheduler* s = d->getScheduler()) s->unschedule(state->scheduleKey, state.get());
    // Requests and their targets are released here, on the main thread, without completions.
    state->pending.clear();
    state->waiting.clear();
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
    Director* d = Director::getInstance();
    const uint64_t id = st.nextId++;
    const unsigned firstFrame = d->frameCount() + (d->isInsideStep() ? 1u : 0u);
    if (st.responder) {
        st.pending[id] = ClientState::Pending{RefPtr<HttpRequest>(request), firstFrame, true};
        arm(gState);
        return;
    }
    st.pending[id] = ClientState::Pending{RefPtr<HttpRequest>(request), firstFrame, false};
    if (!st.transport->available()) {
        Result r;
        r.id = id;
        r.error = "HTTP client unavailable";
        st.waiting.push_back(std::move(r));
    } else {
        st.transport->start(TransferJob{id, request->getUrl()});
    }
    arm(gState);
}

void HttpClient::setSendObserver(SendObserver o) { gState->observer = std::move(o); }

void HttpClient::setResponder(Responder r) { gState->responder = std::move(r); }

size_t HttpClient::pendingCount() const { return gState->pending.size(); }

namespace detail {

std::string bodyCapError(size_t cap) { return "response body over " + std::to_string(cap) + " bytes"; }

}  // namespace detail

}  // namespace engine::network
