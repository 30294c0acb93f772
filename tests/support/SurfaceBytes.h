#pragma once
// The RGBA bytes of a 32-bit surface, row after row without the pitch's padding; frees the surface.
// Empty for null.
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> takeRgbaRows(SDL_Surface* s) {
    if (!s) return {};
    std::vector<uint8_t> out;
    out.reserve(size_t(s->w) * size_t(s->h) * 4);
    for (int y = 0; y < s->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
        out.insert(out.end(), row, row + s->w * 4);
    }
    SDL_FreeSurface(s);
    return out;
}

}  // namespace testsupport
