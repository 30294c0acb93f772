#include "engine/render/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/QuadSplit.h"
#include "engine/render/Texture.h"

namespace engine {

// submit passes the vertex array to SDL by a cast, not a copy, so a change to either layout has to
// fail the build here.
static_assert(sizeof(BatchVertex) == sizeof(SDL_Vertex) && offsetof(BatchVertex, x) == offsetof(SDL_Vertex, position) &&
                  offsetof(BatchVertex, color) == offsetof(SDL_Vertex, color) &&
                  offsetof(BatchVertex, u) == offsetof(SDL_Vertex, tex_coord),
              "BatchVertex is laid out as SDL_Vertex");

struct Renderer::Impl {
    // The batch: 4 vertices a quad (room for kBatchQuads), drawn with one shared index pattern
    // (0 1 2, 2 1 3 per quad), made once for a whole batch (longer only for a split batch).
    std::vector<BatchVertex> vertices = std::vector<BatchVertex>(4 * size_t(kBatchQuads));
    std::vector<int> pattern;
    Impl() { indicesFor(kBatchQuads); }
    std::vector<SDL_Vertex> scratch;        // for drawTriangles
    std::vector<SDL_Vertex> split;          // a batch with its long rotated quads split (QuadSplit.h)
    std::unordered_set<Texture*> textures;  // textures holding a handle of this renderer

    const int* indicesFor(size_t n) {
        if (pattern.size() < n * 6) {
            size_t have = pattern.size() / 6, want = std::max(n, have * 2);
            pattern.resize(want * 6);
            for (size_t q = have; q < want; ++q) {
                int b = int(q * 4);
                int* o = pattern.data() + q * 6;
                o[0] = b;
                o[1] = b + 1;
                o[2] = b + 2;
                o[3] = b + 2;
                o[4] = b + 1;
                o[5] = b + 3;
            }
        }
        return pattern.data();
    }
};

namespace {
// Not owned; the destructor clears it when the current renderer goes.
Renderer* gCurrent = nullptr;
Renderer* gFallback = nullptr;  // made on demand, kept for the whole process

inline SDL_Color toSdl(Color4B c) { return SDL_Color{c.r, c.g, c.b, c.a}; }
}  // namespace

Renderer::Renderer() : impl_(new Impl) { batchVertices_ = batchNext_ = batchEnd_ = impl_->vertices.data(); }

void Renderer::closeBatch() {
    quads_ += int(batchQuads());
    batchNext_ = batchEnd_ = batchVertices_;
    batchReach_ = 0;
    batchOpen_ = false;
    batchTexture_ = nullptr;
}

Renderer* Renderer::createSoftware(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        log("Renderer: cannot make a %dx%d surface: %s", w, h, SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(s);
    if (!sr) {
        log("Renderer: cannot make a software renderer: %s", SDL_GetError());
        SDL_FreeSurface(s);
        return nullptr;
    }
    auto* r = new Renderer();
    r->renderer_ = sr;
    r->surface_ = s;
    r->pixelW_ = w;
    r->pixelH_ = h;
    r->splitsRotatedQuads_ = true;
    SDL_SetRenderDrawBlendMode(sr, SDL_BLENDMODE_BLEND);
    r->chooseUploadFormat();
    return r;
}

Renderer* Renderer::createForWindow(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_Renderer* sr = SDL_CreateRenderer(
        window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!sr) sr = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!sr) {
        log("Renderer: cannot make a renderer for the window: %s", SDL_GetError());
        return nullptr;
    }
    auto* r = new Renderer();
    r->renderer_ = sr;
    r->window_ = window;
    SDL_RendererInfo info;
    r->splitsRotatedQuads_ = SDL_GetRendererInfo(sr, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    SDL_SetRenderDrawBlendMode(sr, SDL_BLENDMODE_BLEND);
    r->chooseUploadFormat();
    r->refreshOutputSize();
    return r;
}

// The order matters: textures are read back while the SDL renderer still works, the offscreen
// texture goes before the renderer that made it, and the surface goes after the renderer that
// draws into it. impl_ is last because dropAllTextures uses it.
Renderer::~Renderer() {
    if (gCurrent == this) gCurrent = nullptr;
    dropAllTextures();
    if (offscreen_) SDL_DestroyTexture(offscreen_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    delete impl_;
}

void Renderer::chooseUploadFormat() {
    // SDL_CreateTextureFromSurface keeps a picture with alpha in the first such format the
    // renderer lists; pixels already in it are copied without conversion.
    uploadFormat_ = SDL_PIXELFORMAT_RGBA32;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) != 0) return;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
        const Uint32 f = info.texture_formats[i];
        // Passes over FOURCC (YUV) formats and those without alpha. RGBA32 stands if none fits or
        // the renderer's info cannot be read.
        if (!SDL_ISPIXELFORMAT_FOURCC(f) && SDL_ISPIXELFORMAT_ALPHA(f)) {
            uploadFormat_ = f;
            return;
        }
    }
}

Renderer* Renderer::current() {
    if (gCurrent) return gCurrent;
    // Null comes back only if even this 1 by 1 surface cannot be made; the next call then tries
    // again.
    if (!gFallback) gFallback = createSoftware(1, 1);
    return gFallback;
}

void Renderer::setCurrent(Renderer* r) { gCurrent = r; }

// A texture must be forgotten before it is destroyed, because dropAllTextures calls park on every
// pointer left in the set.
void Renderer::rememberTexture(Texture* t) { impl_->textures.insert(t); }
void Renderer::forgetTexture(Texture* t) { impl_->textures.erase(t); }

void Renderer::dropAllTextures() {
    std::unordered_set<Texture*> all;
    // Moved aside first, so a forgetTexture made during park cannot disturb the loop below.
    all.swap(impl_->textures);
    // Read back before this SDL renderer goes: the textures are its only copy of their pixels.
    for (Texture* t : all) t->park();
    closeBatch();
}

void Renderer::loseTextures() {
    closeBatch();
    std::unordered_set<Texture*> all;
    all.swap(impl_->textures);
    for (Texture* t : all) t->deviceLost();
    if (offscreen_) SDL_DestroyTexture(offscreen_);
    offscreen_ = nullptr;
    offscreenW_ = offscreenH_ = 0;
}

// Applies to the software surface only; a window's size is picked up by refreshOutputSize. The new
// surface and renderer are made before the old ones are touched, so a failure leaves the renderer
// as it was.
void Renderer::resize(int w, int h) {
    if (!surface_) return;
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == pixelW_ && h == pixelH_) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sr = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
    if (!sr) {
        log("Renderer: cannot resize the surface to %dx%d: %s", w, h, SDL_GetError());
        if (s) SDL_FreeSurface(s);
        return;
    }
    // Must run while the old SDL renderer is alive, since the handles belong to it.
    dropAllTextures();
    if (offscreen_) SDL_DestroyTexture(offscreen_);
    // It belonged to the old renderer; beginOffscreen makes a new one when needed.
    offscreen_ = nullptr;
    offscreenW_ = offscreenH_ = 0;
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
    renderer_ = sr;
    surface_ = s;
    pixelW_ = w;
    pixelH_ = h;
    SDL_SetRenderDrawBlendMode(sr, SDL_BLENDMODE_BLEND);
    chooseUploadFormat();
}

// beginFrame calls this every frame, which is how a resized window is noticed. If SDL cannot tell
// the size, the previous one stays.
void Renderer::refreshOutputSize() {
    if (surface_) return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) {
        pixelW_ = w;
        pixelH_ = h;
    }
}

void Renderer::setDesignMapping(float scale, Vec2 visibleOrigin) {
    // Pending vertices are already in pixels, but the clip is about to be recomputed and they
    // belong under the old one.
    flush();
    // Zero, negative and NaN scales all become 1.
    scale_ = scale > 0 ? scale : 1;
    origin_ = visibleOrigin;
    applyClip();
}

void Renderer::beginFrame(Color4B clear) {
    refreshOutputSize();
    drawCalls_ = 0;
    // Closed before quads_ is zeroed, so quads left from an earlier frame do not count in this
    // one.
    closeBatch();
    quads_ = 0;
    clips_.clear();
    inOffscreen_ = false;
    if (!rasterize_) return;
    // Undoes a target or clip that an unfinished frame left set.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
}

Renderer::QuadCursor Renderer::newBatchCursor(QuadCursor c, Texture* texture) {
    giveCursor(c);
    BatchVertex* first = startBatch(texture);
    c = takeCursor();
    c.next = first;
    return c;
}

// Returns the slot of the first quad, which is already counted: batchNext_ starts one quad in, so
// the caller has to fill all four vertices.
BatchVertex* Renderer::startBatch(Texture* texture) {
    if (batchOpen_) flush();
    batchOpen_ = true;
    batchTexture_ = texture;
    batchNext_ = batchVertices_ + 4;
    batchEnd_ = batchVertices_ + 4 * size_t(kBatchQuads);
    return batchVertices_;
}

void Renderer::drawQuad(Texture* texture, const QuadVertex v[4]) {
    BatchVertex* out = quadSlot(texture);
    batchReach_ = std::numeric_limits<float>::infinity();  // any shape: the split's own test judges it
    const bool turned = v[0].uv.x != v[2].uv.x;
    static constexpr int kPlain[4] = {0, 1, 2, 3}, kTurned[4] = {2, 0, 3, 1};
    const int* slot = turned ? kTurned : kPlain;
    const float s = scale_, ox = origin_.x, oy = origin_.y, h = float(pixelH_);
    for (int i = 0; i < 4; ++i)
        out[slot[i]] = BatchVertex{(v[i].pos.x - ox) * s, h - (v[i].pos.y - oy) * s, v[i].color, v[i].uv.x, v[i].uv.y};
}

void Renderer::drawRect(Texture* texture, const AffineTransform& m, const Rect& local, const Vec2 uv[4],
                        Color4B color) {
    drawRectInPixels(texture, pixelTransform().concat(m), local, uv, color, isTurned(uv));
}

void Renderer::submit(SDL_Texture* handle) {
    const size_t n = batchQuads();
    const SDL_Vertex* batch = reinterpret_cast<const SDL_Vertex*>(impl_->vertices.data());
    // Every pass of a drawing frame runs whether or not the pixels are filled, so that a frame
    // without them (benchmarks) costs what a drawing frame does, the raster aside.
    const bool split =
        splitsRotatedQuads_ && batchReach_ > kMaxRotatedQuadSide - 1 && splitLongRotatedQuads(batch, n, impl_->split);
    const SDL_Vertex* vertices = split ? impl_->split.data() : batch;
    const size_t quads = split ? impl_->split.size() / 4 : n;
    const int* indices = impl_->indicesFor(quads);
    if (rasterize_) SDL_RenderGeometry(renderer_, handle, vertices, int(quads * 4), indices, int(quads * 6));
    ++drawCalls_;
}

void Renderer::flush() {
    if (!batchOpen_) return;
    if (batchQuads() > 0) {
        SDL_Texture* handle = nullptr;
        bool ok = true;
        if (batchTexture_ && rasterize_) {
            handle = batchTexture_->handleFor(this);
            // Without a handle the quads are dropped, because SDL would take a null texture to
            // mean plain colour. A batch that has no texture is drawn that way on purpose.
            ok = handle != nullptr;
        }
        if (ok) submit(handle);
    }
    closeBatch();
}

void Renderer::drawTriangles(Texture* texture, const std::vector<QuadVertex>& vertices) {
    // Queued quads go out first, so the triangles land on top of them.
    flush();
    SDL_Texture* handle = nullptr;
    if (texture && rasterize_) {
        handle = texture->handleFor(this);
        if (!handle) return;
    }
    drawTrianglesRaw(handle, vertices);
}

void Renderer::drawTrianglesRaw(SDL_Texture* texture, const std::vector<QuadVertex>& vertices) {
    flush();
    // Vertices that do not complete a triangle are ignored: of 8, the first 6 are drawn.
    const size_t n = vertices.size() - vertices.size() % 3;
    if (n == 0) return;
    auto& out = impl_->scratch;
    out.resize(n);
    const float s = scale_, ox = origin_.x, oy = origin_.y, h = float(pixelH_);
    for (size_t i = 0; i < n; ++i) {
        const QuadVertex& v = vertices[i];
        out[i].position.x = (v.pos.x - ox) * s;
        out[i].position.y = h - (v.pos.y - oy) * s;
        out[i].color = toSdl(v.color);
        out[i].tex_coord.x = v.uv.x;
        out[i].tex_coord.y = v.uv.y;
    }
    // Without indices SDL takes each three vertices in a row as a triangle.
    if (rasterize_) SDL_RenderGeometry(renderer_, texture, out.data(), int(n), nullptr, 0);
    ++drawCalls_;
}

void Renderer::endFrame() {
    flush();
    if (!rasterize_) return;
    // SDL queues its commands; this runs them, so a software surface holds the finished picture
    // without a present.
    SDL_RenderFlush(renderer_);
    if (window_) SDL_RenderPresent(renderer_);
}

// Turns the top clip, kept in design units, into SDL's pixel rectangle. Callers flush first, since
// the new clip would otherwise apply to quads queued under the old one.
void Renderer::applyClip() {
    if (!rasterize_ || !renderer_) return;
    if (clips_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    const Rect& r = clips_.back();
    const float s = scale_;
    // Pixel edges kept well inside the int range (a huge or NaN rectangle must not make the
    // float-to-int conversion undefined); NaN clips to nothing.
    auto pixel = [](float v) {
        // With this limit the widths below reach at most 33554432, so the subtractions cannot
        // overflow either.
        constexpr float kLimit = 1 << 24;
        return std::isnan(v) ? 0 : int(std::clamp(v, -kLimit, kLimit));
    };
    // Edges round outwards to keep partly covered pixels: 10.2 to 20.6 becomes 10 to 21. As y
    // flips, maxY gives the top edge.
    int x0 = pixel(std::floor((r.minX() - origin_.x) * s));
    int x1 = pixel(std::ceil((r.maxX() - origin_.x) * s));
    int y0 = pixel(std::floor(float(pixelH_) - (r.maxY() - origin_.y) * s));
    int y1 = pixel(std::ceil(float(pixelH_) - (r.minY() - origin_.y) * s));
    SDL_Rect pr{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (pr.w == 0 || pr.h == 0) pr = SDL_Rect{-10, -10, 1, 1};  // nothing visible
    SDL_RenderSetClipRect(renderer_, &pr);
}

void Renderer::pushClip(const Rect& designRect) {
    flush();
    Rect r = designRect;
    if (!clips_.empty()) {
        const Rect& top = clips_.back();
        // Each entry is already cut to those below it, so the top one is enough: 0 to 100 with a
        // push of 80 to 150 leaves 80 to 100. Rectangles that do not meet get a width or height of
        // 0.
        float x0 = std::max(top.minX(), r.minX()), x1 = std::min(top.maxX(), r.maxX());
        float y0 = std::max(top.minY(), r.minY()), y1 = std::min(top.maxY(), r.maxY());
        r = Rect(x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0));
    }
    clips_.push_back(r);
    applyClip();
}

void Renderer::popClip() {
    flush();
    // A pop with nothing pushed is ignored.
    if (!clips_.empty()) clips_.pop_back();
    applyClip();
}

void Renderer::beginOffscreen(Color4B clear) {
    flush();
    // Set even if no texture can be made, so each begin still pairs with its endOffscreen.
    inOffscreen_ = true;
    if (!rasterize_) return;
    if (!offscreen_ || offscreenW_ != pixelW_ || offscreenH_ != pixelH_) {
        if (offscreen_) SDL_DestroyTexture(offscreen_);
        offscreen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                                       std::max(1, pixelW_), std::max(1, pixelH_));
        offscreenW_ = pixelW_;
        offscreenH_ = pixelH_;
        // Drawing then stays on the present target and endOffscreen returns null; the next call
        // tries again.
        if (!offscreen_) {
            log("Renderer: cannot make an offscreen texture: %s", SDL_GetError());
            return;
        }
        SDL_SetTextureBlendMode(offscreen_, SDL_BLENDMODE_BLEND);
    }
    if (!offscreen_) return;
    SDL_SetRenderTarget(renderer_, offscreen_);
    // The clip does not carry over to another target, so it is set again after the switch.
    applyClip();
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
}

// The returned texture still belongs to the renderer. The next beginOffscreen clears or replaces
// it and a resize destroys it, so it has to be used before then.
SDL_Texture* Renderer::endOffscreen() {
    flush();
    if (!inOffscreen_) return nullptr;
    inOffscreen_ = false;
    if (!rasterize_ || !offscreen_) return nullptr;
    SDL_SetRenderTarget(renderer_, nullptr);
    applyClip();
    return offscreen_;
}

SDL_Surface* Renderer::readTexture(SDL_Texture* texture, int w, int h) {
    if (!texture || !renderer_ || w <= 0 || h <= 0) return nullptr;
    flush();
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Texture* target =
        out ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h) : nullptr;
    if (!target) {
        log("Renderer: cannot read a %dx%d texture back: %s", w, h, SDL_GetError());
        if (out) SDL_FreeSurface(out);
        return nullptr;
    }
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(texture, &mode);
    // A plain copy (no blending) keeps the alpha exactly as uploaded.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    bool ok = SDL_SetRenderTarget(renderer_, target) == 0;
    ok = ok && SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0) == 0 && SDL_RenderClear(renderer_) == 0;
    ok = ok && SDL_RenderCopy(renderer_, texture, nullptr, nullptr) == 0;
    ok = ok && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out->pixels, out->pitch) == 0;
    if (!ok) log("Renderer: reading a %dx%d texture back failed: %s", w, h, SDL_GetError());
    SDL_SetTextureBlendMode(texture, mode);
    SDL_SetRenderTarget(renderer_, previous);
    applyClip();
    SDL_DestroyTexture(target);
    if (!ok) {
        SDL_FreeSurface(out);
        return nullptr;
    }
    return out;
}

// Returns a copy the caller must free, or null.
SDL_Surface* Renderer::readFrame() {
    if (!renderer_) return nullptr;
    flush();
    SDL_RenderFlush(renderer_);
    if (surface_) return SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, pixelW_, pixelH_, 32, SDL_PIXELFORMAT_RGBA32);
    // SDL treats the back buffer as invalid after a present, so a window's frame has to be read
    // before endFrame.
    if (out && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out->pixels, out->pitch) != 0) {
        log("Renderer: cannot read the frame back: %s", SDL_GetError());
        SDL_FreeSurface(out);
        out = nullptr;
    }
    return out;
}

namespace {

// Encodes in memory, then writes the file with every step checked: SDL's file stream does not
// report a write that fails at close (a full disk).
bool writePng(SDL_Surface* surface, const std::string& path) {
    std::vector<unsigned char> png;
    SDL_RWops* mem = SDL_AllocRW();
    if (mem == nullptr) {
        log("Renderer: cannot write '%s': %s", path.c_str(), SDL_GetError());
        return false;
    }
    // The stream appends to png, which lives in this function and so must outlast it.
    mem->hidden.unknown.data1 = &png;
    mem->size = [](SDL_RWops*) -> Sint64 { return -1; };
    // Reports the end of the data whatever offset is asked for; the stream can only be appended
    // to.
    mem->seek = [](SDL_RWops* rw, Sint64, int) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::vector<unsigned char>*>(rw->hidden.unknown.data1)->size());
    };
    mem->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    mem->write = [](SDL_RWops* rw, const void* p, size_t size, size_t n) -> size_t {
        auto* out = static_cast<std::vector<unsigned char>*>(rw->hidden.unknown.data1);
        const auto* b = static_cast<const unsigned char*>(p);
        out->insert(out->end(), b, b + size * n);
        return n;
    };
    mem->close = [](SDL_RWops* rw) -> int {
        SDL_FreeRW(rw);
        return 0;
    };
    // The 1 has SDL_image close the stream, which frees it through the close function above.
    if (IMG_SavePNG_RW(surface, mem, 1) != 0) {
        log("Renderer: cannot write '%s': %s", path.c_str(), SDL_GetError());
        return false;
    }
    // Opened only once the encoding has succeeded, so a failed encode leaves an existing file
    // alone.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        log("Renderer: cannot write '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // The call stands before ok, so the flush and the close run even after a failed write.
    ok = std::fflush(f) == 0 && ok;
    // Saved before fclose can change it; errno is used below only if no earlier step set an error.
    const int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        log("Renderer: cannot write '%s': %s", path.c_str(), std::strerror(err ? err : errno));
        return false;
    }
    return true;
}

}  // namespace

bool Renderer::savePng(const std::string& path) {
    // The software surface is written directly, while a window's frame is first copied by
    // readFrame.
    if (surface_) {
        SDL_RenderFlush(renderer_);
        return writePng(surface_, path);
    }
    SDL_Surface* frame = readFrame();
    if (!frame) {
        log("Renderer: savePng '%s': the frame cannot be read back", path.c_str());
        return false;
    }
    const bool ok = writePng(frame, path);
    SDL_FreeSurface(frame);
    return ok;
}

}  // namespace engine
