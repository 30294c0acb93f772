// The HTTP client on the browser's fetch, in a real browser: web/test/webtest.js loads this
// program in a page served by its loopback server (the /http/ paths below are that server's) and
// reads the outcome from `window.httpFetchCheck`: one line per case, "ok <case>" or
// "FAIL <case>: <what was seen>", and the word "done" last.
//
// Cases: a body, a status that is not 2xx (its body kept), a redirect followed, a body over the
// cap, an address that is not http(s), a refused connection, and shutdown with a request in
// flight (no completion runs, its target is released). Completions run only from a pump, never
// inside send.
#include <emscripten.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/net/HttpClient.h"

using namespace engine;
using namespace engine::network;

namespace {

std::vector<std::string> gLines;

void report(bool ok, const std::string& name, const std::string& seen = "") {
    gLines.push_back(ok ? "ok " + name : "FAIL " + name + ": " + seen);
}

// Counts its own destruction, to see that a target is released.
struct Target : Ref {
    explicit Target(bool* gone) : gone_(gone) {}
    ~Target() override { *gone_ = true; }
    bool* gone_;
};

struct Case {
    std::string name, path;
    std::function<bool(HttpResponse*, std::string&)> expect;
    bool done = false;
};

std::string origin() {
    char buf[512] = {};
    EM_ASM({ stringToUTF8(location.origin, $0, $1); }, buf, sizeof buf);
    return buf;
}

// A loopback port nobody listens on, from the page.
int refusedPort() {
    return EM_ASM_INT({ return window.refusedPort || 9; });
}

std::string bodyOf(HttpResponse* r) { return std::string(r->getResponseData()->begin(), r->getResponseData()->end()); }

std::string describe(HttpResponse* r) {
    return "succeed " + std::to_string(r->isSucceed()) + ", completed " + std::to_string(r->isCompleted()) + ", code " +
           std::to_string(r->getResponseCode()) + ", body \"" + bodyOf(r).substr(0, 40) + "\", error \"" +
           r->getErrorBuffer() + "\"";
}

std::vector<Case> gCases;
bool gInsideSend = false;
bool gCalledInsideSend = false;
int gFrames = 0;
bool gSlowGone = false;
bool gSlowCompleted = false;
enum class Phase { Cases, InFlight, AfterShutdown, Finished } gPhase = Phase::Cases;
int gNextFrame = 0;

void send(const std::string& url, Ref* target, HttpRequest::Callback cb) {
    HttpRequest* req = HttpRequest::create();
    req->setUrl(url);
    req->setResponseCallback(target, std::move(cb));
    gInsideSend = true;
    HttpClient::getInstance()->send(req);
    gInsideSend = false;
}

void start() {
    HttpOptions o = HttpClient::getInstance()->options();
    o.maxBodyBytes = 1000;
    o.totalTimeoutMs = 10000;
    HttpClient::getInstance()->setOptions(o);
    const std::string base = origin();
    gCases = {
        {"a 200 reply gives its body", base + "/http/hello",
         [](HttpResponse* r, std::string&) {
             return r->isSucceed() && r->isCompleted() && r->getResponseCode() == 200 && bodyOf(r) == "hello" &&
                    r->getErrorBuffer().empty();
         }},
        {"a 404 reply keeps its status and body and fails", base + "/http/missing",
         [](HttpResponse* r, std::string&) {
             return !r->isSucceed() && r->isCompleted() && r->getResponseCode() == 404 && bodyOf(r) == "nope" &&
                    r->getErrorBuffer() == "HTTP status 404";
         }},
        {"a redirect is followed", base + "/http/redirect",
         [](HttpResponse* r, std::string&) {
             return r->isSucceed() && r->getResponseCode() == 200 && bodyOf(r) == "hello";
         }},
        {"a body over the cap fails", base + "/http/big",
         [](HttpResponse* r, std::string&) {
             return !r->isSucceed() && !r->isCompleted() && r->getResponseData()->empty() &&
                    r->getErrorBuffer() == "response body over 1000 bytes";
         }},
        {"an address that is not http(s) fails at once", "ftp://127.0.0.1/file",
         [](HttpResponse* r, std::string&) {
             return !r->isSucceed() && !r->isCompleted() && r->getResponseCode() == 0 &&
                    r->getErrorBuffer().find("only http and https") != std::string::npos;
         }},
        {"a refused connection fails with status 0", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/",
         [](HttpResponse* r, std::string&) {
             return !r->isSucceed() && !r->isCompleted() && r->getResponseCode() == 0 && !r->getErrorBuffer().empty();
         }},
    };
    for (Case& c : gCases) {
        send(c.path, nullptr, [&c](HttpClient*, HttpResponse* r) {
            if (gInsideSend) gCalledInsideSend = true;
            std::string seen = describe(r);
            report(c.expect(r, seen), c.name, seen);
            c.done = true;
        });
    }
}

// What has happened so far, for a harness that gives up waiting.
void publishProgress() {
    std::string all = "frame " + std::to_string(gFrames) + ", phase " + std::to_string(int(gPhase)) + "\n";
    for (const Case& c : gCases) all += (c.done ? "done: " : "waiting: ") + c.name + "\n";
    for (const std::string& l : gLines) all += l + "\n";
    EM_ASM({ window.httpFetchCheckProgress = UTF8ToString($0); }, all.c_str());
}

void frame() {
    ++gFrames;
    if (gFrames % 30 == 0) publishProgress();
    HttpClient::pump();
    ReleasePool::drain();
    if (gPhase == Phase::Cases) {
        bool all = true;
        for (const Case& c : gCases) all = all && c.done;
        if (all || gFrames > 60 * 20) {
            for (const Case& c : gCases)
                if (!c.done) report(false, c.name, "no completion within 20 s");
            report(!gCalledInsideSend, "completions wait for a pump", "a completion ran inside send");
            // Shutdown with a request in flight: the slow reply takes 2 s.
            auto* target = new Target(&gSlowGone);
            send(origin() + "/http/slow", target, [](HttpClient*, HttpResponse*) { gSlowCompleted = true; });
            target->release();  // the request holds the only reference now
            gPhase = Phase::InFlight;
            gNextFrame = gFrames + 10;
        }
    } else if (gPhase == Phase::InFlight && gFrames >= gNextFrame) {
        const bool heldWhileInFlight = !gSlowGone;
        HttpClient::destroyInstance();
        ReleasePool::drain();
        report(heldWhileInFlight && gSlowGone, "shutdown releases the target of a request in flight",
               heldWhileInFlight ? "the target was not released" : "the target was released while in flight");
        gPhase = Phase::AfterShutdown;
        gNextFrame = gFrames + 60 * 3;  // past the slow reply
    } else if (gPhase == Phase::AfterShutdown && gFrames >= gNextFrame) {
        report(!gSlowCompleted, "no completion runs after shutdown", "the slow request's completion ran");
        gPhase = Phase::Finished;
        gLines.push_back("done");
        std::string all;
        for (const std::string& l : gLines) all += l + "\n";
        EM_ASM({ window.httpFetchCheck = UTF8ToString($0); }, all.c_str());
        emscripten_cancel_main_loop();
    }
}

}  // namespace

int main() {
    start();
    publishProgress();
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
