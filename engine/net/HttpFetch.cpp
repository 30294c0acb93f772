// The HTTP client's transport in the browser: one emscripten fetch (an XMLHttpRequest) per job,
// no thread. The browser calls back on the main thread between frames; results wait in a list
// until the client collects them.
//
// The browser does the rest of what libcurl does on the desktop: TLS and its roots, timeouts
// (the total timeout is the request's), redirects (only to http and https; the browser's own
// limit replaces maxRedirects), no proxy settings of ours. Only http and https addresses are
// started; others fail at once. A reply over the body cap is aborted as soon as its size shows
// and fails with "response body over N bytes". A transfer the browser refuses or cannot make
// (network, cross-origin rules, timeout) fails with status 0 and no body.
//
// Abandoning (shutdown): each request still in flight is aborted and closed at once, so no
// callback of the browser runs for it afterwards.
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <unordered_map>

#include "engine/net/HttpTransport.h"

namespace engine::network::detail {

namespace {

bool isHttpUrl(const std::string& url) {
    auto starts = [&url](const char* p) { return url.size() >= std::strlen(p) && strncasecmp(url.c_str(), p, std::strlen(p)) == 0; };
    return starts("http://") || starts("https://");
}

class FetchTransport;

struct Entry {
    FetchTransport* owner = nullptr;
    uint64_t id = 0;
    size_t cap = 0;
};

class FetchTransport : public Transport {
public:
    explicit FetchTransport(const HttpOptions& options) : options_(options) {}
    ~FetchTransport() override {
        std::unordered_map<emscripten_fetch_t*, Entry*> inFlight;
        inFlight.swap(inFlight_);
        for (auto& [fetch, entry] : inFlight) {
            fetch->userData = nullptr;  // callbacks during the close see nothing to report
            abortAndClose(fetch);
            delete entry;
        }
    }
    bool available() const override { return true; }
    void configure(const HttpOptions& options) override { options_ = options; }

    void start(TransferJob job) override {
        if (!isHttpUrl(job.url)) {
            TransferResult r;
            r.id = job.id;
            r.error = "unsupported URL scheme (only http and https): " + job.url;
            results_.push_back(std::move(r));
            return;
        }
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // The browser has no separate connect timeout: the total one bounds the whole transfer.
        attr.timeoutMSecs = options_.totalTimeoutMs > 0 ? static_cast<unsigned long>(options_.totalTimeoutMs) : 0;
        attr.withCredentials = EM_FALSE;  // no cookies
        auto* entry = new Entry{this, job.id, options_.maxBodyBytes};
        attr.userData = entry;
        attr.onsuccess = &onDone;
        attr.onerror = &onDone;
        attr.onprogress = &onProgress;
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, job.url.c_str());
        if (!fetch) {
            delete entry;
            TransferResult r;
            r.id = job.id;
            r.error = "cannot start the transfer";
            results_.push_back(std::move(r));
            return;
        }
        inFlight_[fetch] = entry;
    }

    void collect(std::vector<TransferResult>& out) override {
        for (TransferResult& r : results_) out.push_back(std::move(r));
        results_.clear();
    }
    // The browser delivers between frames only: nothing can arrive while this waits.
    bool waitForResults(size_t count, double) override { return results_.size() >= count; }

private:
    // Stops the browser's request (its remaining events never reach the fetch), then frees it.
    static void abortAndClose(emscripten_fetch_t* fetch) {
        if (fetch->readyState != 4) {
            // clang-format off
            EM_ASM({ var x = Fetch.xhrs[$0 - 1]; if (x) x.abort(); }, fetch->id);
            // clang-format on
        }
        emscripten_fetch_close(fetch);
    }

    // Takes the fetch out of the table and reports `r`; null when it was abandoned already.
    static Entry* take(emscripten_fetch_t* fetch) {
        auto* entry = static_cast<Entry*>(fetch->userData);
        if (!entry) return nullptr;
        fetch->userData = nullptr;
        entry->owner->inFlight_.erase(fetch);
        return entry;
    }

    static void onProgress(emscripten_fetch_t* fetch) {
        auto* entry = static_cast<Entry*>(fetch->userData);
        if (!entry) return;
        const uint64_t seen = fetch->dataOffset + fetch->numBytes;
        if (seen <= entry->cap && fetch->totalBytes <= entry->cap) return;
        take(fetch);
        TransferResult r;
        r.id = entry->id;
        r.code = fetch->status;
        r.error = bodyCapError(entry->cap);
        entry->owner->results_.push_back(std::move(r));
        delete entry;
        abortAndClose(fetch);
    }

    static void onDone(emscripten_fetch_t* fetch) {
        Entry* entry = take(fetch);
        if (!entry) return;  // abandoned: the closer frees it
        TransferResult r;
        r.id = entry->id;
        const long status = fetch->status;
        if (status <= 0 || status == 0xFFFF) {
            r.error = "transfer failed (network error, timeout, or refused by the browser)";
        } else if (fetch->numBytes > entry->cap) {
            r.code = status;
            r.error = bodyCapError(entry->cap);
        } else {
            r.code = status;
            r.completed = true;
            if (fetch->data && fetch->numBytes) r.body.assign(fetch->data, fetch->data + fetch->numBytes);
            r.ok = status >= 200 && status <= 299;
            if (!r.ok) r.error = "HTTP status " + std::to_string(status);
        }
        entry->owner->results_.push_back(std::move(r));
        delete entry;
        emscripten_fetch_close(fetch);
    }

    HttpOptions options_;
    std::unordered_map<emscripten_fetch_t*, Entry*> inFlight_;
    std::vector<TransferResult> results_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const HttpOptions& options) {
    return std::make_unique<FetchTransport>(options);
}

}  // namespace engine::network::detail
