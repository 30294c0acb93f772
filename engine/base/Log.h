#pragma once
// The engine's log: printf-style formatting, one message a line.
//
// Messages pass to the sink byte for byte as formatted (no re-encoding: the game writes some texts
// in GBK). The default sink writes each message and a newline to stderr; tests and the headless
// runner replace it to capture lines.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using LogSink = std::function<void(std::string_view message)>;

// printf-style; a message longer than the internal buffer is still passed whole.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Passes a message through unformatted.
void logRaw(std::string_view message);

// Replaces the sink; returns the previous one. An empty function restores stderr.
LogSink setLogSink(LogSink sink);

// While one is alive, the log lines of the thread that made it are kept in it instead of reaching
// the sink: work done on a worker thread hands its messages to the main thread, which passes them
// on (logRaw) where the work's result is taken, so they appear in the same order as when the work
// is done there. Made and destroyed on the same thread.
class LogDiversion {
public:
    LogDiversion();
    ~LogDiversion();
    LogDiversion(const LogDiversion&) = delete;
    LogDiversion& operator=(const LogDiversion&) = delete;
    std::vector<std::string> take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
    LogDiversion* outer_;
};

// RAII capture of log lines for tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view text) const;  // any line containing text
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace engine
