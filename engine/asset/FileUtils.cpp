#include "engine/asset/FileUtils.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/Log.h"
#include "engine/base/WholeFile.h"

namespace engine {

namespace {

// An empty directory stays empty; adding a slash would turn a relative prefix into the filesystem
// root.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
}

struct Paths {
    bool rootSet = false;
    std::string root;
    std::string writable;           // empty until set or first asked for
    std::string organisation, app;  // the user data folder's names
};

Paths& paths() {
    static Paths p;
    return p;
}

// Default asset root: $SOLAR_ASSETS, else "assets/" beside the executable. On Android the APK's
// assets: relative paths, which SDL's file streams read from the APK.
std::string defaultAssetRoot() {
#ifdef __ANDROID__
    return "";
#else
    if (const char* env = std::getenv("SOLAR_ASSETS"); env && *env) return withSlash(env);
    std::string dir;
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
    }
    return withSlash(dir) + "assets/";
#endif
}

bool ensureDirectory(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Tests the error code and not the return value, since create_directories also returns false
    // when the directory already exists.
    if (ec) {
        log("FileUtils: cannot create directory %s: %s", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

void FileUtils::setAssetRoot(const std::string& dir) {
    paths().root = withSlash(dir);
    // A separate flag lets an empty root count as a deliberate choice, which assetRoot() then does
    // not replace with the default.
    paths().rootSet = true;
}

const std::string& FileUtils::assetRoot() {
    Paths& p = paths();
    if (!p.rootSet) {
        p.root = defaultAssetRoot();
        p.rootSet = true;
    }
    return p.root;
}

// Kept absolute: a relative folder would be read through the asset root (fullPathForFilename)
// while it is written relative to the current folder.
void FileUtils::setWritablePath(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path full = dir.empty() ? std::filesystem::path() : std::filesystem::absolute(dir, ec);
    paths().writable = withSlash(ec || dir.empty() ? dir : full.lexically_normal().string());
}

void FileUtils::setUserFolderNames(const std::string& organisation, const std::string& app) {
    paths().organisation = organisation;
    paths().app = app;
}

std::string FileUtils::getWritablePath() {
    Paths& p = paths();
    if (p.writable.empty()) {
        char* pref = p.app.empty() ? nullptr : SDL_GetPrefPath(p.organisation.c_str(), p.app.c_str());
        if (pref) {
            p.writable = withSlash(pref);
            SDL_free(pref);
        } else {
            log("FileUtils: no user data folder (%s); writing to the current directory",
                p.app.empty() ? "the game names none" : SDL_GetError());
            p.writable = "./";
        }
    }
    ensureDirectory(p.writable);
    return p.writable;
}

std::string FileUtils::fullPathForFilename(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    return assetRoot() + path;
}

bool FileUtils::isFileExist(const std::string& path) { return fileExists(fullPathForFilename(path)); }

std::vector<uint8_t> FileUtils::getDataFromFile(const std::string& path, bool* ok) {
    std::vector<uint8_t> data;
    if (ok) *ok = false;
    if (path.empty()) return data;
    const std::string full = fullPathForFilename(path);
    // A missing file or a folder is the caller's to report.
    if (!fileExists(full)) return data;
    std::string why;
    if (!readWholeFile(full, data, kMaxFileBytes, &why)) {
        log("FileUtils: %s: %s", full.c_str(), why.c_str());
        return data;
    }
    if (ok) *ok = true;
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& path, bool* ok) {
    // Bytes are copied unchanged, including any NUL and line endings.
    std::vector<uint8_t> bytes = getDataFromFile(path, ok);
    return std::string(bytes.begin(), bytes.end());
}

bool FileUtils::writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath) {
    if (fullPath.empty()) return false;
    // Written next to the target and renamed over it, so a reader never sees half a file.
    const std::string tmp = fullPath + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        log("FileUtils: cannot write %s: %s", fullPath.c_str(), std::strerror(errno));
        return false;
    }
    size_t put = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
    bool failed = put != data.size();
    // fclose flushes buffered bytes and can be the first call to notice a full disk. It stands
    // first in the condition so the file is closed even after a short write.
    failed = (std::fclose(f) != 0) || failed;
    std::error_code ec;
    if (!failed) {
        std::filesystem::rename(tmp, fullPath, ec);
        failed = static_cast<bool>(ec);
    }
    if (failed) {
        log("FileUtils: cannot write %s", fullPath.c_str());
        // Reuses ec to get the overload that does not throw; the outcome of this cleanup is
        // ignored.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace engine
