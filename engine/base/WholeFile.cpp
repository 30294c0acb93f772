#include "engine/base/WholeFile.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace engine {

namespace {

// Where a path that is not on disk may still be read from: an asset inside the APK (a relative
// path on Android). Elsewhere such a path is simply missing, and SDL is not asked: its error
// message would take memory on the calling thread that a thread not made by SDL never gives back.
bool mayBePacked(const std::string& path) {
#ifdef __ANDROID__
    return !path.empty() && path.front() != '/';
#else
    (void)path;
    return false;
#endif
}

// On disk: whether it is there and a regular file. Not on disk: maybe an asset of the APK, which
// only SDL's streams can tell.
bool onDisk(const std::string& path, bool& regular) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return false;
    regular = std::filesystem::is_regular_file(st);
    return true;
}

}  // namespace

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    bool regular = false;
    if (onDisk(path, regular)) return regular;
    if (!mayBePacked(path)) return false;
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return false;
    SDL_RWclose(rw);
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t cap, std::string* why) {
    out.clear();
    auto fail = [&](const std::string& reason) {
        out.clear();
        out.shrink_to_fit();
        if (why) *why = reason;
        return false;
    };
    if (path.empty()) return fail("no path");
    bool regular = false;
    if (onDisk(path, regular)) {
        if (!regular) return fail("not a file");
    } else if (!mayBePacked(path)) {
        return fail("no such file");
    }
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return fail("cannot open it");
    const Sint64 size = SDL_RWsize(rw);
    if (size > Sint64(cap)) {
        SDL_RWclose(rw);
        return fail("file too large");
    }
    // The size when the stream knows it; read to the end either way, never past the cap.
    if (size > 0) out.reserve(size_t(size));
    uint8_t buf[1 << 16];
    for (;;) {
        const size_t got = SDL_RWread(rw, buf, 1, sizeof buf);
        if (got == 0) break;
        if (out.size() + got > cap) {
            SDL_RWclose(rw);
            return fail("file too large");
        }
        out.insert(out.end(), buf, buf + got);
    }
    SDL_RWclose(rw);
    if (size > 0 && out.size() != size_t(size)) return fail("cannot read it whole");
    return true;
}

}  // namespace engine
