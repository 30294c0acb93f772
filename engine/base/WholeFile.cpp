#include "engine/base/WholeFile.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace engine {

namespace {

// On disk: whether it is there (`present`) and a regular file. Not on disk: maybe an asset of the
// APK, which only SDL's streams can tell.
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
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) {
        SDL_ClearError();
        return false;
    }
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
    if (onDisk(path, regular) && !regular) return fail("not a file");
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) {
        const std::string error = SDL_GetError();
        SDL_ClearError();
        return fail(error.empty() ? "cannot open" : error);
    }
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
