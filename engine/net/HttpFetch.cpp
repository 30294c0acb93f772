// The HTTP client's transport in the browser: one emscripten fetch (an XMLHttpRequest) per job,
// no thread. The browser calls back on the main thread between frames; results wait in a list
// until the client collects them.
//
// The browser does the rest of what libcurl does on the desktop: TLS and its roots, timeouts
// (the total timeout is the request's), redirects (only to http and https; the browser's own
// limit replaces maxRedirects), no proxy settings of ours. A request made over https whose
// redirects ended on plain http fails, as on the desktop, where it is never followed there. Only http and https
// addresses are started; others fail at once. A reply over the body cap is aborted as soon as its size shows and fails
// with "response body over N bytes". A transfer the browser refuses or cannot make (network, cross-origin rules,
// timeout) fails with status 0 and no body.
//
// Abandoning (shutdown): each request still in flight is taken off its handlers, aborted and
// closed at once, so no event of the browser reaches it afterwards. (Emscripten's own close does
// not stop the browser's request, whose late events would write into the freed fetch.)
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/net/HttpTransport.h"

namespace engine::network::detail {

namespace {

bool startsWith(const std::string& url, const char* prefix) {
    return url.size() >= std::strlen(prefix) && strncasecmp(url.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool isHttpUrl(const std::string& url) { return startsWith(url, "http://") || startsWith(url, "https://"); }

// The address the browser's request ended on, after its redirects.
std::string finalUrl(emscripten_fetch_t* fetch) {
    char buf[2048] = {};
    // clang-format off
    EM_ASM({
        var x = Fetch.xhrs[$0 - 1];
        stringToUTF8(x && x.responseURL ? x.responseURL : "", $1, $2);
    }, fetch->id, buf, sizeof buf);
    // clang-format on
    return buf;
}

class FetchTransport;

// One request: the browser's callbacks find it through the fetch's user data.
struct Entry {
    FetchTransport* owner = nullptr;
    uint64_t id = 0;
    size_t cap = 0;
    bool secure = false;                  // asked for over https
    emscripten_fetch_t* fetch = nullptr;  // set once emscripten_fetch has returned
    bool finished = false;                // its result is reported; the fetch is closed
};

// Takes the browser's request off its handlers (so no late event writes into the fetch once it
// is freed), aborts it when `abort`, and frees the fetch.
void closeFetch(emscripten_fetch_t* fetch, bool abort) {
    fetch->userData = nullptr;  // a callback run by the close itself sees nothing to report
    // clang-format off
    EM_ASM({
        var x = Fetch.xhrs[$0 - 1];
        if (!x) return;
        x.onload = x.onerror = x.ontimeout = x.onprogress = x.onreadystatechange = null;
        if ($1) x.abort();
    }, fetch->id, abort ? 1 : 0);
    // clang-format on
    emscripten_fetch_close(fetch);
}

class FetchTransport : public Transport {
public:
    explicit FetchTransport(const HttpOptions& options) : options_(options) {}
    ~FetchTransport() override {
        for (auto& [entry, owned] : entries_)
            if (!entry->finished && entry->fetch) closeFetch(entry->fetch, true);
    }
    bool available() const override { return true; }
    void configure(const HttpOptions& options) override { options_ = options; }

    void start(TransferJob job) override {
        if (!isHttpUrl(job.url)) {
            fail(job.id, "unsupported URL scheme (only http and https): " + job.url);
            return;
        }
        auto owned = std::make_unique<Entry>();
        Entry* entry = owned.get();
        entry->owner = this;
        entry->id = job.id;
        entry->cap = bodyCap(job, options_);
        entry->secure = startsWith(job.url, "https://");
        entries_.emplace(entry, std::move(owned));
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // The browser has no separate connect timeout: the total one bounds the whole transfer.
        attr.timeoutMSecs = options_.totalTimeoutMs > 0 ? static_cast<unsigned long>(options_.totalTimeoutMs) : 0;
        attr.withCredentials = EM_FALSE;  // no cookies
        attr.userData = entry;
        attr.onsuccess = &onDone;
        attr.onerror = &onDone;
        attr.onprogress = &onProgress;
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, job.url.c_str());
        // The browser may have answered already (a request it refuses at once).
        if (entry->finished) {
            entries_.erase(entry);
        } else if (!fetch) {
            entries_.erase(entry);
            fail(job.id, "cannot start the transfer");
        } else {
            entry->fetch = fetch;
        }
    }

    void collect(std::vector<TransferResult>& out) override {
        for (TransferResult& r : results_) out.push_back(std::move(r));
        results_.clear();
    }
    // The browser delivers between frames only: nothing can arrive while this waits.
    bool waitForResults(size_t count, double) override { return results_.size() >= count; }

private:
    void fail(uint64_t id, std::string error) {
        TransferResult r;
        r.id = id;
        r.error = std::move(error);
        results_.push_back(std::move(r));
    }

    // Reports `r` for the entry, closes its fetch and forgets the entry (unless start() still
    // runs for it: it forgets the entry itself).
    static void finish(emscripten_fetch_t* fetch, Entry* entry, TransferResult r, bool abort) {
        entry->finished = true;
        FetchTransport* t = entry->owner;
        t->results_.push_back(std::move(r));
        closeFetch(fetch, abort);
        if (entry->fetch) t->entries_.erase(entry);
    }

    static void onProgress(emscripten_fetch_t* fetch) {
        auto* entry = static_cast<Entry*>(fetch->userData);
        if (!entry || entry->finished) return;
        const uint64_t seen = fetch->dataOffset + fetch->numBytes;
        if (seen <= entry->cap && fetch->totalBytes <= entry->cap) return;
        TransferResult r;
        r.id = entry->id;
        r.code = fetch->status;
        r.error = bodyCapError(entry->cap);
        finish(fetch, entry, std::move(r), true);
    }

    static void onDone(emscripten_fetch_t* fetch) {
        auto* entry = static_cast<Entry*>(fetch->userData);
        if (!entry || entry->finished) return;  // closed already: the closer reports
        TransferResult r;
        r.id = entry->id;
        const long status = fetch->status;
        if (status <= 0 || status == 0xFFFF) {
            r.error = "transfer failed (network error, timeout, or refused by the browser)";
        } else if (entry->secure && startsWith(finalUrl(fetch), "http://")) {
            r.error = "redirected from https to plain http: " + finalUrl(fetch);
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
        finish(fetch, entry, std::move(r), false);
    }

    HttpOptions options_;
    std::unordered_map<Entry*, std::unique_ptr<Entry>> entries_;  // requests in flight
    std::vector<TransferResult> results_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const HttpOptions& options) {
    return std::make_unique<FetchTransport>(options);
}

}  // namespace engine::network::detail
