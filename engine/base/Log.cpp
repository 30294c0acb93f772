/*
 * Formats messages and gives each to one receiver: the calling thread's innermost diversion, else
 * the sink shared by all threads, else stderr. Diversions and captures nest, and each restores
 * what it found, so they must end in reverse order of their start.
 */
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>

namespace engine {

namespace {
LogSink& currentSink() {
    static LogSink sink;
    return sink;
}
thread_local LogDiversion* tDiversion = nullptr;
// Kept beside tDiversion because logRaw() has no access to the private lines_.
thread_local std::vector<std::string>* tDivertedLines = nullptr;
}  // namespace

LogDiversion::LogDiversion() : outer_(tDiversion) {
    tDiversion = this;
    tDivertedLines = &lines_;
}

LogDiversion::~LogDiversion() {
    tDiversion = outer_;
    tDivertedLines = outer_ ? &outer_->lines_ : nullptr;
}

void logRaw(std::string_view message) {
    if (tDivertedLines) {
        tDivertedLines->emplace_back(message);
        return;
    }
    LogSink& sink = currentSink();
    if (sink) {
        sink(message);
    } else {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
}

void log(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof buffer) {
        va_end(copy);
        logRaw(std::string_view(buffer, static_cast<size_t>(n)));
        return;
    }
    // n leaves out the terminator: 1023 bytes still fit the buffer, while 1024 come here and get
    // 1025, cut back after formatting.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    logRaw(big);
}

LogSink setLogSink(LogSink sink) {
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

LogCapture::LogCapture() {
    // The sink holds this, so it must be replaced before the capture is gone.
    previous_ = setLogSink([this](std::string_view m) { lines_.emplace_back(m); });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

bool LogCapture::contains(std::string_view text) const {
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace engine
