// Renderer: batching counts, software pixels, design mapping, clipping, offscreen targets, PNG
// output, and textures that outlive the renderer they were made on.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "support/SurfaceBytes.h"

using namespace engine;

namespace {

struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

// Pixel (x, y) of an RGBA32 surface, y counted from the top.
Pixel pixelAt(SDL_Surface* s, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> allPixels(SDL_Surface* s) {
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels);
    return std::vector<uint8_t>(p, p + size_t(s->pitch) * size_t(s->h));
}

// A texture of one colour, w x h.
RefPtr<Texture> solidTexture(Color4B c, int w = 4, int h = 4, const char* name = "solid") {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    RefPtr<Texture> t(Texture::createWithSurface(s, name));
    SDL_FreeSurface(s);
    return t;
}

// A quad covering the design rectangle, full texture, given colour.
void quad(Renderer& r, Texture* t, Rect rc, Color4B c = {255, 255, 255, 255}) {
    QuadVertex v[4] = {{{rc.minX(), rc.minY()}, {0, 1}, c},
                       {{rc.maxX(), rc.minY()}, {1, 1}, c},
                       {{rc.minX(), rc.maxY()}, {0, 0}, c},
                       {{rc.maxX(), rc.maxY()}, {1, 0}, c}};
    r.drawQuad(t, v);
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.reset(Renderer::createSoftware(100, 50));
        ASSERT_TRUE(renderer);
        Renderer::setCurrent(renderer.get());
    }
    void TearDown() override {
        Renderer::setCurrent(nullptr);
        ReleasePool::drain();
    }
    std::unique_ptr<Renderer> renderer;
};

TEST_F(RendererTest, ConsecutiveQuadsOfOneTextureShareADrawCall) {
    RefPtr<Texture> a = solidTexture({255, 0, 0, 255});
    RefPtr<Texture> b = solidTexture({0, 255, 0, 255});
    struct Case {
        const char* order;  // one letter per quad: A, B, or 0 for an untextured quad
        int drawCalls;
    } cases[] = {{"AABA", 3}, {"AAAA", 1}, {"ABAB", 4}, {"", 0}, {"A00A", 3}, {"BBAA", 2}};
    for (bool raster : {true, false}) {
        renderer->setRasterize(raster);
        for (const Case& c : cases) {
            renderer->beginFrame();
            int n = 0;
            for (const char* p = c.order; *p; ++p, ++n)
                quad(*renderer, *p == 'A' ? a.get() : *p == 'B' ? b.get() : nullptr, Rect(float(n), 0, 1, 1));
            renderer->endFrame();
            EXPECT_EQ(renderer->drawCalls(), c.drawCalls) << c.order << " raster " << raster;
            EXPECT_EQ(renderer->quadCount(), n) << c.order;
        }
    }
}

TEST_F(RendererTest, DesignMappingPutsTheOriginAtTheLowerLeft) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    renderer->setDesignMapping(2, Vec2(0, 0));  // 50 x 25 design units
    renderer->beginFrame({0, 0, 0, 255});
    quad(*renderer, red.get(), Rect(10, 5, 10, 5));  // pixels x 20..40, y from the bottom 10..20
    renderer->endFrame();
    SDL_Surface* s = renderer->surface();
    EXPECT_EQ(pixelAt(s, 25, 50 - 15), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(s, 19, 50 - 15), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(s, 41, 50 - 15), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(s, 25, 50 - 21), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(s, 25, 50 - 9), (Pixel{0, 0, 0, 255}));
}

TEST_F(RendererTest, VertexColourAndOpacityModulateTheTexture) {
    RefPtr<Texture> white = solidTexture({255, 255, 255, 255});
    renderer->beginFrame({0, 0, 0, 255});
    quad(*renderer, white.get(), Rect(0, 0, 50, 50), {0, 255, 0, 255});
    quad(*renderer, white.get(), Rect(50, 0, 50, 50), {255, 255, 255, 128});
    renderer->endFrame();
    EXPECT_EQ(pixelAt(renderer->surface(), 10, 10), (Pixel{0, 255, 0, 255}));
    Pixel half = pixelAt(renderer->surface(), 70, 10);
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_EQ(half.r, half.g);
}

TEST_F(RendererTest, SameDrawingGivesTheSamePixels) {
    RefPtr<Texture> a = solidTexture({200, 30, 90, 255});
    auto draw = [&] {
        renderer->beginFrame({10, 20, 30, 255});
        for (int i = 0; i < 20; ++i) {
            QuadVertex v[4] = {{{float(i) * 3.3f, 1.7f}, {0, 1}, {255, 255, 255, 200}},
                               {{float(i) * 3.3f + 17.1f, 4.2f}, {1, 1}, {255, 128, 255, 200}},
                               {{float(i) * 3.3f + 2.5f, 31.9f}, {0, 0}, {255, 255, 0, 200}},
                               {{float(i) * 3.3f + 20.2f, 40.4f}, {1, 0}, {0, 255, 255, 200}}};
            renderer->drawQuad(a.get(), v);
        }
        renderer->endFrame();
        return allPixels(renderer->surface());
    };
    std::vector<uint8_t> first = draw();
    EXPECT_EQ(first, draw());
}

TEST_F(RendererTest, ClipRectanglesNestByIntersection) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    renderer->beginFrame({0, 0, 0, 255});
    renderer->pushClip(Rect(0, 0, 60, 50));
    renderer->pushClip(Rect(40, 0, 60, 50));  // together: x 40..60
    quad(*renderer, red.get(), Rect(0, 0, 100, 50));
    renderer->popClip();
    renderer->popClip();
    renderer->endFrame();
    SDL_Surface* s = renderer->surface();
    EXPECT_EQ(pixelAt(s, 50, 25).r, 255);
    EXPECT_EQ(pixelAt(s, 30, 25).r, 0);
    EXPECT_EQ(pixelAt(s, 70, 25).r, 0);
}

// Rectangles far beyond the int range or NaN are clipped sanely: huge covers the frame, NaN
// shows nothing.
TEST_F(RendererTest, HugeAndNanClipRectanglesAreSafe) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    const float nan = std::nanf("");
    const std::pair<Rect, int> cases[] = {
        {Rect(-1e30f, -1e30f, 3e30f, 3e30f), 255},
        {Rect(-3e38f, -3e38f, 3.4e38f, 3.4e38f), 255},
        {Rect(nan, 0, 100, 50), 0},
        {Rect(0, 0, nan, nan), 0},
    };
    for (const auto& [clip, expected] : cases) {
        renderer->beginFrame({0, 0, 0, 255});
        renderer->pushClip(clip);
        quad(*renderer, red.get(), Rect(0, 0, 100, 50));
        renderer->popClip();
        renderer->endFrame();
        EXPECT_EQ(pixelAt(renderer->surface(), 50, 25).r, expected) << clip.origin.x << " " << clip.size.width;
    }
}

TEST_F(RendererTest, OffscreenDrawingCanBeDrawnAsTriangles) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    renderer->beginFrame({0, 0, 255, 255});
    renderer->beginOffscreen({0, 0, 0, 255});
    quad(*renderer, red.get(), Rect(0, 0, 100, 50));
    SDL_Texture* page = renderer->endOffscreen();
    ASSERT_NE(page, nullptr);
    // Show only the left half of the page.
    std::vector<QuadVertex> tris = {
        {{0, 0}, {0, 1}, {255, 255, 255, 255}},     {{50, 0}, {0.5f, 1}, {255, 255, 255, 255}},
        {{0, 50}, {0, 0}, {255, 255, 255, 255}},    {{0, 50}, {0, 0}, {255, 255, 255, 255}},
        {{50, 0}, {0.5f, 1}, {255, 255, 255, 255}}, {{50, 50}, {0.5f, 0}, {255, 255, 255, 255}}};
    renderer->drawTrianglesRaw(page, tris);
    renderer->endFrame();
    EXPECT_EQ(pixelAt(renderer->surface(), 20, 25), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(renderer->surface(), 80, 25), (Pixel{0, 0, 255, 255}));
}

TEST_F(RendererTest, OffscreenWithoutRasterisingCountsOnly) {
    renderer->setRasterize(false);
    renderer->beginFrame();
    renderer->beginOffscreen();
    quad(*renderer, nullptr, Rect(0, 0, 10, 10));
    EXPECT_EQ(renderer->endOffscreen(), nullptr);
    renderer->drawTrianglesRaw(nullptr, std::vector<QuadVertex>(6));
    renderer->endFrame();
    EXPECT_EQ(renderer->drawCalls(), 2);
}

TEST_F(RendererTest, TexturesOutliveTheirRenderer) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    ASSERT_TRUE(red);
    renderer.reset(Renderer::createSoftware(20, 20));  // the first renderer is gone
    Renderer::setCurrent(renderer.get());
    renderer->beginFrame({0, 0, 0, 255});
    quad(*renderer, red.get(), Rect(0, 0, 20, 20));
    renderer->endFrame();
    EXPECT_EQ(pixelAt(renderer->surface(), 10, 10), (Pixel{255, 0, 0, 255}));
    // Resizing the surface keeps textures usable too.
    renderer->resize(30, 10);
    EXPECT_EQ(renderer->pixelWidth(), 30);
    renderer->beginFrame({0, 0, 0, 255});
    quad(*renderer, red.get(), Rect(0, 0, 30, 10));
    renderer->endFrame();
    EXPECT_EQ(pixelAt(renderer->surface(), 29, 9), (Pixel{255, 0, 0, 255}));
}

// A texture of distinct pixels with partial alpha: every value must survive each move.
RefPtr<Texture> patternTexture(const char* name, int w = 7, int h = 5) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            p[0] = uint8_t(x * 30 + 5), p[1] = uint8_t(y * 40 + 7), p[2] = uint8_t(x * y * 9),
            p[3] = uint8_t(40 + x * 25 + y);
        }
    RefPtr<Texture> t(Texture::createWithSurface(s, name));
    SDL_FreeSurface(s);
    return t;
}

std::vector<uint8_t> readBack(Texture* t) { return testsupport::takeRgbaRows(t->readPixels()); }

// The renderer's texture is the only copy: moving to another renderer, losing the renderer and
// resizing the surface all read the pixels back, exactly.
TEST_F(RendererTest, PixelsReadBackExactlyAcrossRendererMoves) {
    RefPtr<Texture> t = patternTexture("pattern");
    ASSERT_TRUE(t);
    const std::vector<uint8_t> first = readBack(t.get());
    ASSERT_EQ(first.size(), size_t(7 * 5 * 4));
    EXPECT_EQ(first[4 * (2 + 7 * 3) + 3], uint8_t(40 + 2 * 25 + 3));

    std::unique_ptr<Renderer> other(Renderer::createSoftware(30, 30));
    ASSERT_NE(t->handleFor(other.get()), nullptr);  // moved while the first renderer still exists
    EXPECT_EQ(readBack(t.get()), first);
    other.reset();  // read back before its renderer goes
    EXPECT_TRUE(t->isLoaded());
    EXPECT_EQ(t->handle(), nullptr);
    EXPECT_EQ(readBack(t.get()), first);
    ASSERT_NE(t->handleFor(renderer.get()), nullptr);
    renderer->resize(60, 20);
    EXPECT_EQ(readBack(t.get()), first);
    ASSERT_NE(t->handleFor(renderer.get()), nullptr);
    EXPECT_EQ(readBack(t.get()), first);
}

// A released texture keeps its size and name and loads again through the reloader on next use;
// without a reloader it draws nothing and says why.
TEST_F(RendererTest, ReleasedTextureLoadsAgainOnUse) {
    RefPtr<Texture> t = patternTexture("pattern.qtex");
    const std::vector<uint8_t> first = readBack(t.get());
    t->setReloadable(true);
    t->unload();
    EXPECT_FALSE(t->isLoaded());
    EXPECT_EQ(t->pixelsWide(), 7);
    static int reloads = 0;
    reloads = 0;
    const Texture::Reloader previous = Texture::reloader();
    Texture::setReloader([](Texture* tex) {
        ++reloads;
        RefPtr<Texture> fresh = patternTexture("scratch");
        SDL_Surface* s = fresh->readPixels();
        bool ok = tex->reloadWith(s);
        SDL_FreeSurface(s);
        return ok;
    });
    EXPECT_NE(t->handleFor(renderer.get()), nullptr);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(readBack(t.get()), first);
    t->unload();
    Texture::setReloader(nullptr);
    LogCapture logs;
    EXPECT_EQ(t->handleFor(renderer.get()), nullptr);
    EXPECT_TRUE(logs.contains("pattern.qtex"));
    EXPECT_TRUE(readBack(t.get()).empty());
    Texture::setReloader(previous);
}

TEST(TextureTest, MadeWithoutARendererAndConvertedToRgba) {
    Renderer::setCurrent(nullptr);
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(rgb, nullptr);
    SDL_FillRect(rgb, nullptr, SDL_MapRGB(rgb->format, 1, 2, 3));
    RefPtr<Texture> t(Texture::createWithSurface(rgb, "pic.qjpg"));
    SDL_FreeSurface(rgb);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixelsWide(), 3);
    EXPECT_EQ(t->pixelsHigh(), 2);
    EXPECT_EQ(t->name(), "pic.qjpg");
    SDL_Surface* back = t->readPixels();  // read back from the renderer, the only copy
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format->format, Uint32(SDL_PIXELFORMAT_RGBA32));
    EXPECT_EQ(pixelAt(back, 2, 1), (Pixel{1, 2, 3, 255}));
    SDL_FreeSurface(back);

    LogCapture logs;
    EXPECT_EQ(Texture::createWithSurface(nullptr, "missing.png"), nullptr);
    EXPECT_TRUE(logs.contains("missing.png"));
    ReleasePool::drain();
}

TEST_F(RendererTest, SavePngWritesTheFrame) {
    RefPtr<Texture> red = solidTexture({255, 0, 0, 255});
    renderer->beginFrame({0, 0, 0, 255});
    quad(*renderer, red.get(), Rect(0, 0, 50, 50));
    renderer->endFrame();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("renderer_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "frame.png").string();
    ASSERT_TRUE(renderer->savePng(file));
    SDL_Surface* back = IMG_Load(file.c_str());
    ASSERT_NE(back, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(back, SDL_PIXELFORMAT_RGBA32, 0);
    EXPECT_EQ(rgba->w, 100);
    EXPECT_EQ(pixelAt(rgba, 10, 10), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(rgba, 90, 10), (Pixel{0, 0, 0, 255}));
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(back);

    LogCapture logs;
    EXPECT_FALSE(renderer->savePng((dir / "no" / "such" / "dir.png").string()));
    EXPECT_TRUE(logs.contains("dir.png"));
    std::filesystem::remove_all(dir);
}

// A rotated quad of 700 pixels a side whose frame lies at the far edge of a 2048-wide atlas (as a
// planet of the level viewer does on a wide view): SDL's software renderer draws such a quad
// dark unless the renderer splits it. Every pixel inside it must show the frame's green, at every
// angle, and the same pixels as the quad drawn at a size SDL gets right.
TEST_F(RendererTest, LongRotatedQuadsFromTheFarEdgeOfAnAtlasKeepTheirPicture) {
    renderer.reset(Renderer::createSoftware(1400, 1400));
    ASSERT_TRUE(renderer);
    Renderer::setCurrent(renderer.get());
    // Blue atlas, a green frame of 232 pixels near its right edge.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2048, 968, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 15, 15, 61, 255));
    SDL_Rect frame{1734, 2, 232, 232};
    SDL_FillRect(s, &frame, SDL_MapRGBA(s->format, 40, 200, 60, 255));
    RefPtr<Texture> atlas(Texture::createWithSurface(s, "atlas"));
    SDL_FreeSurface(s);
    const float u0 = 1734.0f / 2048, u1 = 1966.0f / 2048, v0 = 2.0f / 968, v1 = 234.0f / 968;
    const Vec2 uv[4] = {{u0, v1}, {u1, v1}, {u0, v0}, {u1, v0}};
    for (float degrees : {7.0f, 20.0f, 33.0f, 45.0f}) {
        for (float side : {300.0f, 700.0f}) {
            const float a = degrees * float(M_PI) / 180;
            AffineTransform m{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 700, 700};
            renderer->beginFrame({0, 0, 0, 255});
            renderer->drawRect(atlas.get(), m, Rect(-side / 2, -side / 2, side, side), uv, {255, 255, 255, 255});
            renderer->endFrame();
            SDL_Surface* out = renderer->surface();
            // Points well inside the quad: its centre and halfway to each corner.
            for (Vec2 p :
                 {Vec2(0, 0), Vec2(-0.25f, -0.25f), Vec2(0.25f, -0.25f), Vec2(-0.25f, 0.25f), Vec2(0.25f, 0.25f)}) {
                const float x = 700 + (p.x * std::cos(a) - p.y * std::sin(a)) * side;
                const float y = 700 - (p.x * std::sin(a) + p.y * std::cos(a)) * side;
                EXPECT_EQ(pixelAt(out, int(x), int(y)), (Pixel{40, 200, 60, 255}))
                    << degrees << " degrees, " << side << " pixels, at " << p.x << "," << p.y;
            }
        }
    }
}

// The same quad in a batch of short ones (which alone never need splitting), given as a rectangle
// or by its corners: the batch is still split where the long quad is, and the short ones keep
// their pixels.
TEST_F(RendererTest, ALongRotatedQuadAmongShortOnesIsSplitInEitherForm) {
    renderer.reset(Renderer::createSoftware(1400, 1400));
    ASSERT_TRUE(renderer);
    Renderer::setCurrent(renderer.get());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2048, 968, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 15, 15, 61, 255));
    SDL_Rect frame{1734, 2, 232, 232};
    SDL_FillRect(s, &frame, SDL_MapRGBA(s->format, 40, 200, 60, 255));
    RefPtr<Texture> atlas(Texture::createWithSurface(s, "atlas"));
    SDL_FreeSurface(s);
    const float u0 = 1734.0f / 2048, u1 = 1966.0f / 2048, v0 = 2.0f / 968, v1 = 234.0f / 968;
    const Vec2 uv[4] = {{u0, v1}, {u1, v1}, {u0, v0}, {u1, v0}};
    const float a = 20.0f * float(M_PI) / 180, side = 700;
    const AffineTransform m{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 700, 700};
    const Pixel green{40, 200, 60, 255};
    for (bool corners : {false, true}) {
        renderer->beginFrame({0, 0, 0, 255});
        // Short turned quads along the bottom edge (design y up: pixel rows near 1400).
        for (int i = 0; i < 8; ++i)
            renderer->drawRect(atlas.get(), AffineTransform{m.a, m.b, m.c, m.d, 60.0f + 160.0f * float(i), 60},
                               Rect(-20, -20, 40, 40), uv, {255, 255, 255, 255});
        const Rect r(-side / 2, -side / 2, side, side);
        if (corners) {
            QuadVertex v[4];
            const Vec2 at[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
            for (int k = 0; k < 4; ++k) v[k] = {m.apply(at[k]), uv[k], {255, 255, 255, 255}};
            renderer->drawQuad(atlas.get(), v);
        } else {
            renderer->drawRect(atlas.get(), m, r, uv, {255, 255, 255, 255});
        }
        renderer->endFrame();
        EXPECT_EQ(renderer->drawCalls(), 1);
        SDL_Surface* out = renderer->surface();
        for (Vec2 p : {Vec2(0, 0), Vec2(-0.25f, -0.25f), Vec2(0.25f, 0.25f)}) {
            const float x = 700 + (p.x * std::cos(a) - p.y * std::sin(a)) * side;
            const float y = 700 - (p.x * std::sin(a) + p.y * std::cos(a)) * side;
            EXPECT_EQ(pixelAt(out, int(x), int(y)), green) << (corners ? "corners" : "rectangle") << " at " << p.x;
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(pixelAt(out, 60 + 160 * i, 1400 - 60), green) << "short quad " << i;
    }
}

}  // namespace
