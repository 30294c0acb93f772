#pragma once
// Asynchronous HTTP GET client: libcurl on one worker thread (on a phone, and on a Java host that
// asks for it, Java's HttpURLConnection on worker threads; in the browser, fetch: HttpTransport.h).
// Completions run on the main thread when the frame loop pumps the client (HttpClient::pump, once
// per frame), never inside send and never in the frame that sent the request. The client needs
// only engine/base (and engine/jni's VM for the Java transport): whatever runs the frames (desktop
// loop, headless runner, tests, a phone's native loop) calls the pump.
//
// Safe by default: TLS verified (system roots, plus an extra CA file when set), only http and
// https (also across redirects; a request made over https follows redirects only to https), connect and total timeouts,
// a body cap (a larger reply fails with a clear error), no cookies, no identifying headers. The request retains its
// target (a Ref) until the completion has run. Shutdown with requests in flight neither hangs nor calls into freed
// objects: pending completions are dropped.
//
// Outcome of a request: `isSucceed()` is true exactly when the transfer completed with a final
// status of 200-299. A completed transfer with another status keeps its status and body and has
// the error text "HTTP status N". A failed transfer (connection, TLS, timeout, scheme, too many
// redirects) has no body and libcurl's error text; a body over `maxBodyBytes` fails with
// "response body over N bytes".
//
// Trust: the extra CA file (PEM) is added to the system roots, not put in their place (libcurl;
// through Java the VM's own trust store decides). Proxy variables of the environment are ignored.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine::network {

class HttpClient;

class HttpResponse;

class HttpRequest : public Ref {
public:
    enum class Type { GET };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;
    static HttpRequest* create();
    void setRequestType(Type t) { type_ = t; }
    void setUrl(const std::string& url) { url_ = url; }
    const std::string& getUrl() const { return url_; }
    void setTag(const std::string& tag) { tag_ = tag; }
    const std::string& getTag() const { return tag_; }
    // A body cap of this request's own, below the client's `maxBodyBytes` (0: the client's): a
    // larger reply fails with "response body over N bytes" as soon as it shows, without being read
    // further.
    void setMaxBodyBytes(size_t bytes) { maxBodyBytes_ = bytes; }
    size_t getMaxBodyBytes() const { return maxBodyBytes_; }
    // `target` is retained until the completion has run (may be null).
    void setResponseCallback(Ref* target, Callback cb);
    Ref* getTarget() const { return target_.get(); }
    const Callback& getCallback() const { return callback_; }

private:
    HttpRequest() = default;
    Type type_ = Type::GET;
    std::string url_, tag_;
    size_t maxBodyBytes_ = 0;
    RefPtr<Ref> target_;
    Callback callback_;
};

class HttpResponse : public Ref {
public:
    HttpRequest* getHttpRequest() const { return request_.get(); }
    bool isSucceed() const { return succeed_; }
    // A final status arrived (2xx or not); false for transport failures (connection, TLS,
    // timeout, scheme, body cap).
    bool isCompleted() const { return completed_; }
    long getResponseCode() const { return code_; }
    const std::vector<char>* getResponseData() const { return &body_; }
    const std::string& getErrorBuffer() const { return error_; }

    // Filled by the client.
    static HttpResponse* create(HttpRequest* request);
    void setResult(bool ok, long code, std::vector<char> body, std::string error, bool completed);

private:
    HttpResponse() = default;
    RefPtr<HttpRequest> request_;
    bool succeed_ = false;
    bool completed_ = false;
    long code_ = 0;
    std::vector<char> body_;
    std::string error_;
};

// An answer made up by a responder (see HttpClient::setResponder).
struct HttpReply {
    bool succeed = true;
    long code = 200;
    std::vector<char> body;
    std::string error;
};

struct HttpOptions {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    size_t maxBodyBytes = 8 * 1024 * 1024;
    long maxRedirects = 5;
    std::string extraCaFile;  // PEM file trusted besides the system roots (tests; libcurl only)
};

class HttpClient {
public:
    static HttpClient* getInstance();
    // The client if it exists, without making one.
    static HttpClient* peekInstance();
    // Stops the worker: in-flight transfers are abandoned, their completions never run, targets
    // are released on the main thread.
    static void destroyInstance();
    // The frame loop's one call per frame, on the main thread: runs the completions of the
    // requests that have finished (and asks the responder, when one is set). Requests sent while
    // this pump runs (from a completion) are left for the next one. Without a client (never made,
    // or destroyed) it does nothing. A completion may send, or destroy the client; then the rest are
    // dropped.
    static void pump();
    void setOptions(const HttpOptions& o);
    const HttpOptions& options() const;
    // Retains the request until its completion has run.
    void send(HttpRequest* request);
    // Observer for traces: called on the main thread when a request is sent.
    using SendObserver = std::function<void(const HttpRequest&)>;
    void setSendObserver(SendObserver o);
    // Observer for traces: called on the main thread with each response, just before its
    // completion runs.
    using CompletionObserver = std::function<void(const HttpRequest&, const HttpResponse&)>;
    void setCompletionObserver(CompletionObserver o);
    // Blocks the calling (main) thread until every request sent to the network has finished (its
    // completion then runs at the next pump), or until `seconds` of wall time have passed. True
    // when all have finished. For scripted runs, whose frames take no wall time.
    bool waitForTransfers(double seconds);
    // Number of requests sent whose completion has not run yet.
    size_t pendingCount() const;
    // Requests a caller holds back and sends from the completions of earlier ones (a few at a
    // time), as a count the caller reports; the headless runner's wait for the network waits for
    // these too. Empty (the default): none.
    using Backlog = std::function<size_t()>;
    void setBacklog(Backlog b);
    size_t backlog() const;

    // Seam for tests and the headless runner: while a responder is set, requests sent never reach
    // the network. At each pump after the one before which a request was sent, the responder is
    // asked about it on the main thread; the reply it gives becomes the request's response (no reply
    // yet: asked again next frame). An empty function goes back to the network for later sends.
    using Responder = std::function<std::optional<HttpReply>(const HttpRequest&)>;
    void setResponder(Responder r);
};

}  // namespace engine::network
