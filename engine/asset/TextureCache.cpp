#include "engine/asset/TextureCache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <vector>

#include "engine/asset/FileUtils.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

enum class Kind { Png, Jpeg, Other };

// What the header says before any pixel is decoded. `fault` non-empty: reject.
struct HeaderInfo {
    Kind kind = Kind::Other;
    uint32_t width = 0, height = 0;
    std::string fault;
};

// PNG: signature, IHDR first, then a chunk walk that must reach IEND inside the data (a cut file
// never does).
HeaderInfo checkPng(const uint8_t* d, size_t n) {
    HeaderInfo h;
    h.kind = Kind::Png;
    if (n < 33 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        h.fault = "truncated PNG header";
        return h;
    }
    h.width = be32(d + 16);
    h.height = be32(d + 20);
    size_t pos = 8;
    while (true) {
        if (n - pos < 12) {
            h.fault = "truncated PNG data";
            return h;
        }
        uint32_t len = be32(d + pos);
        if (len > n - pos - 12) {
            h.fault = "truncated PNG data";
            return h;
        }
        bool end = std::memcmp(d + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(len);
        if (end) return h;
    }
}

// JPEG: marker segments up to the start of scan, the size taken from the start-of-frame; then an
// end-of-image marker must follow in the scan data (libjpeg pads a cut file with grey instead of
// failing). Inside entropy-coded data a 0xFF byte is always followed by 0x00 or a marker.
HeaderInfo checkJpeg(const uint8_t* d, size_t n) {
    HeaderInfo h;
    h.kind = Kind::Jpeg;
    size_t pos = 2;
    bool haveFrame = false;
    while (true) {
        while (pos + 1 < n && d[pos] == 0xFF && d[pos + 1] == 0xFF) ++pos;  // fill bytes
        if (n < 4 || pos > n - 4 || d[pos] != 0xFF) {
            h.fault = "truncated or malformed JPEG header";
            return h;
        }
        uint8_t marker = d[pos + 1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) {
            h.fault = "JPEG without image data";
            return h;
        }
        uint32_t len = be16(d + pos + 2);
        if (len < 2 || len > n - pos - 2) {
            h.fault = "truncated JPEG header";
            return h;
        }
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !haveFrame) {
            if (len < 7) {
                h.fault = "malformed JPEG frame header";
                return h;
            }
            h.height = be16(d + pos + 5);
            h.width = be16(d + pos + 7);
            haveFrame = true;
        }
        pos += 2 + len;
        if (marker == 0xDA) break;
    }
    if (!haveFrame) {
        h.fault = "JPEG without a frame header";
        return h;
    }
    for (size_t i = pos; i + 1 < n; ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xD9) return h;
    h.fault = "truncated JPEG data (no end of image)";
    return h;
}

HeaderInfo checkHeader(const uint8_t* d, size_t n) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(d, kPng, 8) == 0) return checkPng(d, n);
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return checkJpeg(d, n);
    return {};
}

bool sizeAllowed(uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= uint32_t(TextureCache::kMaxPictureSide) &&
           h <= uint32_t(TextureCache::kMaxPictureSide);
}

}  // namespace

TextureCache& TextureCache::instance() {
    static TextureCache cache;
    return cache;
}

Texture* TextureCache::addImage(const std::string& path) {
    if (path.empty()) return nullptr;
    if (Texture* t = get(path)) return t;
    bool ok = false;
    std::vector<uint8_t> bytes = FileUtils::getDataFromFile(path, &ok);
    if (!ok) {
        log("TextureCache: cannot read picture %s", path.c_str());
        return nullptr;
    }
    return addImageFromBytes(path, bytes.data(), bytes.size());
}

Texture* TextureCache::addImageFromBytes(const std::string& key, const uint8_t* data, size_t size) {
    if (!key.empty())
        if (Texture* t = get(key)) return t;
    const char* name = key.empty() ? "(bytes)" : key.c_str();
    if (!data || size == 0) {
        log("TextureCache: %s: empty picture", name);
        return nullptr;
    }
    if (size > size_t(INT32_MAX)) {
        log("TextureCache: %s: picture data too large", name);
        return nullptr;
    }
    HeaderInfo head = checkHeader(data, size);
    if (!head.fault.empty()) {
        log("TextureCache: %s: %s", name, head.fault.c_str());
        return nullptr;
    }
    if (head.kind == Kind::Other) {
        // Other formats SDL_image knows (GIF, BMP, TIFF, WebP, SVG, ...) are refused: their sizes
        // are not checked before decoding, and nothing here ships or downloads them.
        log("TextureCache: %s: not a picture (only PNG and JPEG are read)", name);
        return nullptr;
    }
    if (!sizeAllowed(head.width, head.height)) {
        log("TextureCache: %s: picture size %ux%u outside 1..%d", name, head.width, head.height,
            kMaxPictureSide);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    SDL_Surface* decoded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!decoded) {
        log("TextureCache: %s: corrupt picture (%s)", name, IMG_GetError());
        return nullptr;
    }
    if (!sizeAllowed(uint32_t(decoded->w), uint32_t(decoded->h))) {
        log("TextureCache: %s: picture size %dx%d outside 1..%d", name, decoded->w, decoded->h,
            kMaxPictureSide);
        SDL_FreeSurface(decoded);
        return nullptr;
    }
    // The texture keeps its own RGBA copy (JPEG arrives as RGB24, palettes as indices).
    Texture* texture = Texture::createWithSurface(decoded, key);
    SDL_FreeSurface(decoded);
    if (!texture) {
        log("TextureCache: %s: cannot make a texture of the picture", name);
        return nullptr;
    }
    if (key.empty()) return texture;
    textures_[key] = texture;
    return texture;
}

Texture* TextureCache::get(const std::string& path) const {
    auto it = textures_.find(path);
    return it == textures_.end() ? nullptr : it->second.get();
}

void TextureCache::remove(const std::string& path) { textures_.erase(path); }

void TextureCache::clear() { textures_.clear(); }

}  // namespace engine
