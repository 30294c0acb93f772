#pragma once
// The transfer side of the HTTP client: libcurl on a worker thread on the desktop (HttpCurl.cpp),
// the browser's fetch in the web build (HttpFetch.cpp), Java's HttpURLConnection on a phone and
// on any Java host that asks for it (HttpJava.cpp).
// The client (HttpClient.cpp) owns every Ref and the completions; a transport sees only plain
// copies and hands plain results back. Main thread only, except inside the transport.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/HttpClient.h"

namespace engine::network::detail {

struct TransferJob {
    uint64_t id = 0;
    std::string url;
    size_t maxBodyBytes = 0;  // this request's own cap when below the options' (0: the options')
};

// The body cap of `job` under `options`.
inline size_t bodyCap(const TransferJob& job, const HttpOptions& options) {
    return job.maxBodyBytes > 0 && job.maxBodyBytes < options.maxBodyBytes ? job.maxBodyBytes : options.maxBodyBytes;
}

struct TransferResult {
    uint64_t id = 0;
    bool ok = false;         // a final status of 200-299 arrived
    bool completed = false;  // a final status arrived, whatever it is (false for a body over the cap)
    long code = 0;           // the final status, or 0 (or the last one seen) when none arrived
    std::vector<char> body;
    std::string error;  // empty when ok
};

class Transport {
public:
    // Abandons the transfers in flight: no result of theirs is reported, no callback runs later.
    virtual ~Transport() = default;
    // False when the transport could not start; the client then fails every request.
    virtual bool available() const = 0;
    // Options for the jobs started from now on.
    virtual void configure(const HttpOptions& options) = 0;
    virtual void start(TransferJob job) = 0;
    // Appends the results finished since the last call.
    virtual void collect(std::vector<TransferResult>& out) = 0;
    // Blocks until at least `count` results wait to be collected, or `seconds` of wall time have
    // passed; true when they do. A transport whose results arrive only between frames (the
    // browser's) answers at once.
    virtual bool waitForResults(size_t count, double seconds) = 0;
};

// The platform's own transport.
std::unique_ptr<Transport> makeTransport(const HttpOptions& options);

// The transport every client made from now on gets; an empty one goes back to the platform's.
// Process-wide, any thread.
using TransportFactory = std::function<std::unique_ptr<Transport>(const HttpOptions&)>;
void setTransportFactory(TransportFactory factory);

// The transport through Java (HttpJava.cpp).
std::unique_ptr<Transport> makeJavaTransport(const HttpOptions& options);

// "response body over N bytes", the error of a reply larger than the cap.
std::string bodyCapError(size_t cap);

}  // namespace engine::network::detail
