#pragma once
// Helpers for asset and widget tests: a fresh temporary asset root, pictures made in code, and
// pixel reads from the software renderer.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset/Animation.h"
#include "engine/asset/BitmapFont.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"

namespace testsupport {

// A directory under the system temp folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "solar-asset-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using PixelFn = std::function<SDL_Color(int x, int y)>;

// An RGBA surface of w x h filled by `fn` (caller frees).
inline SDL_Surface* makeSurface(int w, int h, const PixelFn& fn) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SDL_Color c = fn(x, y);
            auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
            reinterpret_cast<uint32_t*>(row)[x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
        }
    return s;
}

inline PixelFn solid(SDL_Color c) {
    return [c](int, int) { return c; };
}

// Writes a PNG file; returns its bytes.
inline std::vector<uint8_t> savePng(const std::string& path, int w, int h, const PixelFn& fn) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SDL_Surface* s = makeSurface(w, h, fn);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    return readBytes(path);
}

inline std::vector<uint8_t> saveJpeg(const std::string& path, int w, int h, const PixelFn& fn) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SDL_Surface* s = makeSurface(w, h, fn);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    EXPECT_EQ(IMG_SaveJPG(s, path.c_str(), 95), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    return readBytes(path);
}

// RGBA of one pixel of a surface.
inline SDL_Color pixelAt(SDL_Surface* s, int x, int y) {
    SDL_Color c{0, 0, 0, 0};
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return c;
    SDL_LockSurface(s);
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    uint32_t v = 0;
    std::memcpy(&v, p, s->format->BytesPerPixel > 4 ? 4 : s->format->BytesPerPixel);
    SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
    SDL_UnlockSurface(s);
    return c;
}

inline void clearAssetCaches() {
    engine::AnimationCache::getInstance()->clear();
    engine::SpriteFrameCache::getInstance()->clear();
    engine::FontCache::getInstance()->clear();
    engine::TextureCache::getInstance()->clear();
}

// Boots a headless director and points the asset root at a fresh temp dir; caches are emptied
// before and after each test.
class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        engine::bootHeadless();
        clearAssetCaches();
        engine::FileUtils::setAssetRoot(dir.path());
    }
    void TearDown() override {
        clearAssetCaches();
        engine::ReleasePool::drain();
        engine::Director::reset();
    }
    TempDir dir;
};

}  // namespace testsupport
