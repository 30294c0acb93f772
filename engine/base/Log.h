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
