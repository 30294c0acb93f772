// Running the built `solarsystem` as a child process and reading what it printed: shared by the
// runner's own tests and the promotion runner tests.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace runnertest {

// What one run printed, and its exit status (-1 when it did not exit normally).
struct RunResult {
    int status = -1;
    std::vector<std::string> out;  // stdout lines
    std::string err;

    bool has(const std::string& s) const {
        for (const std::string& l : out)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    // The lines of one channel without their times.
    std::vector<std::string> channel(const std::string& name) const {
        std::vector<std::string> r;
        for (const std::string& l : out) {
            const size_t sp = l.find(' ');
            if (sp != std::string::npos && l.compare(sp + 1, name.size() + 1, name + " ") == 0)
                r.push_back(l.substr(sp + 2 + name.size()));
        }
        return r;
    }
    // The i-th `dump` line's tree; null when there are fewer.
    nlohmann::json dump(size_t i = 0) const {
        std::vector<std::string> d = channel("dump");
        if (i >= d.size()) return nullptr;
        return nlohmann::json::parse(d[i], nullptr, false);
    }
    // The last `dump` line's tree; null when there is none.
    nlohmann::json lastDump() const {
        const size_t n = channel("dump").size();
        return n == 0 ? nlohmann::json() : dump(n - 1);
    }
};

inline std::string readWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs the shell command `cmd` with its stdout and stderr caught in files of `dir`.
inline RunResult runCommand(const std::string& cmd, const std::filesystem::path& dir) {
    const std::string full =
        cmd + " > " + quote((dir / "out.txt").string()) + " 2> " + quote((dir / "err.txt").string());
    RunResult r;
    const int raw = std::system(full.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream out(readWholeFile(dir / "out.txt"));
    for (std::string line; std::getline(out, line);) r.out.push_back(line);
    r.err = readWholeFile(dir / "err.txt");
    return r;
}

}  // namespace runnertest
