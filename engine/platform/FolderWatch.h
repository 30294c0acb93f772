#pragma once
// Tells whether the files of a folder changed since the last look: a cheap per-frame test for
// "something to write back" where files live in memory and are saved elsewhere (the browser's
// IndexedDB). Compares each regular file's name, size and modification time, in the folder and
// below; files that appear or go away count as changes.
#include <string>

namespace engine {

class FolderWatch {
public:
    explicit FolderWatch(std::string dir) : dir_(std::move(dir)) {}
    // True when the folder differs from the previous call (the first call compares with an empty
    // folder). A folder that cannot be read reads as empty.
    bool changed();

private:
    std::string snapshot() const;
    std::string dir_;
    std::string last_;
};

}  // namespace engine
