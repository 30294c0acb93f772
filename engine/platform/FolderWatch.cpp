#include "engine/platform/FolderWatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace engine {

std::string FolderWatch::snapshot() const {
    namespace fs = std::filesystem;
    std::vector<std::string> rows;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        // stat, not the directory entry's cached data: the time must be read now.
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const long long sec = static_cast<long long>(st.st_mtim.tv_sec);
        const long long nsec = static_cast<long long>(st.st_mtim.tv_nsec);
        rows.push_back(it->path().string() + '\t' + std::to_string(static_cast<long long>(st.st_size)) + '\t' +
                       std::to_string(sec) + '.' + std::to_string(nsec));
    }
    std::sort(rows.begin(), rows.end());
    std::string s;
    for (const std::string& r : rows) s += r + '\n';
    return s;
}

bool FolderWatch::changed() {
    std::string now = snapshot();
    if (now == last_) return false;
    last_ = std::move(now);
    return true;
}

}  // namespace engine
