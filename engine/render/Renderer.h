#pragma once
// Draws textured quads through SDL_Renderer, batched: consecutive quads sharing a texture go out in
// one SDL_RenderGeometry call.
//
// Two targets: a window (hardware, vsync) and a software surface (headless runs, screenshots; the
// same pixels every run). The design-to-pixel mapping is set by the director from the design
// resolution: (0,0) is the lower left of the visible area.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Float4.h"
#include "engine/base/Types.h"

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {

class Texture;

// One corner of a quad: position in design units (world space), texture coordinate 0..1, colour
// with opacity in alpha.
struct QuadVertex {
    Vec2 pos;
    Vec2 uv;
    Color4B color;
};

// One vertex of a batch, in pixels, as SDL_RenderGeometry takes it (the layout of SDL_Vertex,
// checked in Renderer.cpp).
struct BatchVertex {
    float x, y;
    Color4B color;
    float u, v;
};

class Renderer {
public:
    // A renderer on a new software surface of w x h pixels (null on failure, logged).
    static Renderer* createSoftware(int w, int h);
    // A hardware renderer on a window (vsync on); falls back to software rendering into the window.
    static Renderer* createForWindow(SDL_Window* window);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer textures are uploaded to. Set by the director; tests may set their own. When
    // none is set, a 1 x 1 software renderer kept for the whole process stands in, so textures can
    // always be made.
    static Renderer* current();
    static void setCurrent(Renderer* r);

    SDL_Renderer* sdl() const { return renderer_; }
    // The pixel format (SDL_PIXELFORMAT_*) the renderer keeps textures with alpha in: pixels handed
    // over in it are copied as they are, others are converted on upload.
    uint32_t uploadFormat() const { return uploadFormat_; }
    int pixelWidth() const { return pixelW_; }
    int pixelHeight() const { return pixelH_; }
    bool isSoftware() const { return surface_ != nullptr; }
    // The device lost its textures (SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET): every
    // texture lets go of its handle and is uploaded again on its next use (Texture::deviceLost);
    // the page turn's target is made again.
    void loseTextures();
    // Resizes the software surface (no-op on a window, which follows its own size). Textures are
    // uploaded again on their next use.
    void resize(int w, int h);
    // Pixels per design unit and the design point shown at the lower left:
    // pixel x = (x - origin.x) * scale, pixel y = pixelHeight - (y - origin.y) * scale.
    void setDesignMapping(float scale, Vec2 visibleOrigin);
    float designScale() const { return scale_; }

    // Frame protocol: begin, any number of quads, end (flushes and presents).
    void beginFrame(Color4B clear = {0, 0, 0, 255});
    // Four corners in order: bottom-left, bottom-right, top-left, top-right. texture may be null
    // (a flat coloured quad).
    void drawQuad(Texture* texture, const QuadVertex v[4]);
    // The same for a rectangle in node space under a node-to-world transform (the sprite's path:
    // the transform and the design mapping are applied in one go). uv: the corners' texture
    // coordinates in the same order.
    void drawRect(Texture* texture, const AffineTransform& nodeToWorld, const Rect& local, const Vec2 uv[4],
                  Color4B color);
    // The design-to-pixel mapping as a transform: pixel = pixelTransform().apply(design point).
    AffineTransform pixelTransform() const {
        return {scale_, 0, 0, -scale_, -origin_.x * scale_, float(pixelH_) + origin_.y * scale_};
    }
    // The sprite's path without a call: the same as drawRect for a rectangle under a node-to-pixel
    // transform (pixelTransform() applied to the node-to-world one), written in place.
    // Whether the corners' texture coordinates show a picture turned a quarter (rotated sheet frames).
    static bool isTurned(const Vec2 uv[4]) { return uv[0].x != uv[2].x; }
    // `turned`: isTurned(uv), worked out once by the caller.
    void drawRectInPixels(Texture* texture, const AffineTransform& nodeToPixels, const Rect& local, const Vec2 uv[4],
                          Color4B color, bool turned) {
        BatchVertex* out = quadSlot(texture);
        const float reach = putRect(out, nodeToPixels, local, uv, color, turned);
        if (reach > batchReach_) [[unlikely]]
            batchReach_ = reach;
    }
    // The open batch's cursor, held in a walk's own variables while it writes many quads in a row
    // (Node::visit over its leaf sprites), so that each quad neither reads nor writes the renderer.
    // Taken with takeCursor, given back with giveCursor before anything else draws through the
    // renderer (and taken again after).
    struct QuadCursor {
        Texture* texture;
        BatchVertex* next;
        BatchVertex* end;
        // The largest |x| and |y| of the first side's vector and of the second's (the lanes:
        // x1, y1, x2, y2) among the quads written through the cursor, each on its own: their
        // sums bound those quads' reach (see putRect) from above, at two operations a quad.
        float4::F4 sides;
    };
    QuadCursor takeCursor() const { return {batchTexture_, batchNext_, batchEnd_, float4::F4{}}; }
    void giveCursor(const QuadCursor& c) {
        batchNext_ = c.next;
        const float reach = std::max(c.sides[0] + c.sides[1], c.sides[2] + c.sides[3]);
        if (reach > batchReach_) batchReach_ = reach;
    }
    // The four vertices of the next quad of the texture through the cursor: at the cursor when it
    // is open on this texture and has room, else the first of a new batch (out of line).
    __attribute__((always_inline)) BatchVertex* claimQuad(QuadCursor& c, Texture* texture) {
        if (texture != c.texture || c.next == c.end) [[unlikely]]
            c = newBatchCursor(c, texture);
        BatchVertex* out = c.next;
        c.next += 4;
        return out;
    }
    // The cursor given back, a batch of the texture started and a cursor at its first quad taken.
    // (By value: a cursor whose address is taken would be kept in memory by the walk.)
    __attribute__((noinline)) QuadCursor newBatchCursor(QuadCursor c, Texture* texture);
    // drawRectInPixels through a cursor, for a quad that is not turned (isTurned) with its
    // rectangle at (0, 0) of the given size: the common sprite, whose corners are the transform's
    // origin and its two edge vectors.
    __attribute__((always_inline)) void drawPlainRect(QuadCursor& c, Texture* texture,
                                                      const AffineTransform& nodeToPixels, const Size& size,
                                                      const Vec2 uv[4], Color4B color) {
        BatchVertex* out = claimQuad(c, texture);
        const float reach = putPlainRect(out, nodeToPixels, size, uv, color);
        c.sides = float4::max(float4::F4{reach, 0, reach, 0}, c.sides);
    }
    // A batch holds at most this many quads; more of one texture go out in several draw calls, so
    // the batch's memory stays the same however large the scene.
    static constexpr uint32_t kBatchQuads = 2048;
    // Triangles in design space (for effects such as the page curl); flushes the current batch.
    void drawTriangles(Texture* texture, const std::vector<QuadVertex>& vertices);
    // The same with a raw SDL texture of this renderer (the offscreen texture), or null.
    void drawTrianglesRaw(SDL_Texture* texture, const std::vector<QuadVertex>& vertices);
    void flush();
    void endFrame();

    // Clip drawing to a rectangle in design units (nested calls intersect); pop restores.
    void pushClip(const Rect& designRect);
    void popClip();

    // Draw everything that follows into an offscreen texture of the frame's size; returns it on
    // end (owned by the renderer, valid until the next beginOffscreen or the renderer's end; null
    // when not rasterising). Used by transitions to draw a whole scene and then curl it.
    void beginOffscreen(Color4B clear = {0, 0, 0, 255});
    SDL_Texture* endOffscreen();

    // The vertices of the last batch submitted (they stay until the next batch starts filling the
    // same room): for checks of what a frame wrote.
    const BatchVertex* lastBatch() const { return batchVertices_; }
    // Counts since the last beginFrame.
    int drawCalls() const { return drawCalls_; }
    int quadCount() const { return quads_ + int(batchQuads()); }

    // The last presented frame as a PNG file, read back from the renderer; false on failure
    // (logged). On a window, call it before the next frame starts.
    bool savePng(const std::string& path);
    // The frame as a new RGBA32 surface (freed by the caller); null on failure (logged).
    SDL_Surface* readFrame();
    // The pixels of one of this renderer's textures as a new RGBA32 surface of w x h (freed by the
    // caller), drawn into a scratch target and read back; null on failure (logged).
    SDL_Surface* readTexture(SDL_Texture* texture, int w, int h);
    // The software surface (headless); null for a window.
    SDL_Surface* surface() const { return surface_; }

    // When false, a frame makes every pass of drawing (vertices, batches, the software renderer's
    // split of long rotated quads) but fills no pixels and uploads no texture (benchmarks and
    // headless frames that take no screenshot).
    void setRasterize(bool on) { rasterize_ = on; }
    bool rasterize() const { return rasterize_; }

private:
    Renderer();
    friend class Texture;
    // The four vertices of the next quad of the texture's batch (a new batch, or flushed when
    // full, out of line).
    BatchVertex* quadSlot(Texture* texture) {
        if (texture == batchTexture_ && batchNext_ != batchEnd_) [[likely]] {
            BatchVertex* out = batchNext_;
            batchNext_ += 4;
            return out;
        }
        return startBatch(texture);
    }
    BatchVertex* startBatch(Texture* texture);
    size_t batchQuads() const { return size_t(batchNext_ - batchVertices_) / 4; }
    // Empties the batch (its quads still count in quadCount) and closes it.
    void closeBatch();
    // Corners in the batch's order: bottom-left, bottom-right, top-left, top-right; a texture turned a
    // quarter (isTurned: rotated sheet frames) is split along the other diagonal, since
    // SDL's software renderer copies the usual split of an axis-aligned quad as a plain rectangle
    // and would lose the turn.
    // Returns the quad's reach: no side is longer than it (|x| + |y| of each side's vector).
    static float putRect(BatchVertex* out, const AffineTransform& m, const Rect& local, const Vec2 uv[4], Color4B color,
                         bool turned) {
        const float x0 = local.origin.x, y0 = local.origin.y, w = local.size.width, h = local.size.height;
        const float px = m.a * x0 + m.c * y0 + m.tx, py = m.b * x0 + m.d * y0 + m.ty;
        const float exx = m.a * w, exy = m.b * w, eyx = m.c * h, eyy = m.d * h;
        BatchVertex* o0 = out + (turned ? 2 : 0);
        BatchVertex* o1 = out + (turned ? 0 : 1);
        BatchVertex* o2 = out + (turned ? 3 : 2);
        BatchVertex* o3 = out + (turned ? 1 : 3);
        *o0 = BatchVertex{px, py, color, uv[0].x, uv[0].y};
        *o1 = BatchVertex{px + exx, py + exy, color, uv[1].x, uv[1].y};
        *o2 = BatchVertex{px + eyx, py + eyy, color, uv[2].x, uv[2].y};
        *o3 = BatchVertex{px + exx + eyx, py + exy + eyy, color, uv[3].x, uv[3].y};
        return std::max(std::fabs(exx) + std::fabs(exy), std::fabs(eyx) + std::fabs(eyy));
    }
    // putRect for a quad that is not turned, with `local` at (0, 0): the origin is the
    // transform's own (m.a * 0 + m.c * 0 + m.tx is m.tx, up to the sign of a zero).
    static float putPlainRect(BatchVertex* out, const AffineTransform& m, const Size& size, const Vec2 uv[4],
                              Color4B color) {
        const float w = size.width, h = size.height;
        const float px = m.tx, py = m.ty;
        const float exx = m.a * w, exy = m.b * w, eyx = m.c * h, eyy = m.d * h;
        out[0] = BatchVertex{px, py, color, uv[0].x, uv[0].y};
        out[1] = BatchVertex{px + exx, py + exy, color, uv[1].x, uv[1].y};
        out[2] = BatchVertex{px + eyx, py + eyy, color, uv[2].x, uv[2].y};
        out[3] = BatchVertex{px + exx + eyx, py + exy + eyy, color, uv[3].x, uv[3].y};
        return std::max(std::fabs(exx) + std::fabs(exy), std::fabs(eyx) + std::fabs(eyy));
    }
    void rememberTexture(Texture* t);
    void forgetTexture(Texture* t);
    void dropAllTextures();
    void applyClip();
    void refreshOutputSize();
    void submit(SDL_Texture* handle);

    SDL_Renderer* renderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Window* window_ = nullptr;
    int pixelW_ = 0, pixelH_ = 0;
    uint32_t uploadFormat_ = 0;
    void chooseUploadFormat();
    float scale_ = 1;
    Vec2 origin_;
    bool rasterize_ = true;
    // SDL's software renderer (the headless surface, or a window without a hardware renderer):
    // the only one whose batches need their long rotated quads split (QuadSplit.h).
    bool splitsRotatedQuads_ = false;
    // No less than the longest reach of a quad in the open batch (see putRect; infinite for quads
    // given by their corners): a batch whose quads all reach less than a long rotated quad's side
    // holds none, and its split is not even looked for (the split's own test decides the rest).
    float batchReach_ = 0;
    bool batchOpen_ = false;
    Texture* batchTexture_ = nullptr;
    // The batch: room for kBatchQuads quads (owned by impl_), filled up to batchNext_; batchEnd_
    // is the end of the room while the batch is open, batchNext_ when it is closed (so that
    // quadSlot's one test sends every quad of a closed batch the slow way).
    BatchVertex* batchVertices_ = nullptr;
    BatchVertex* batchNext_ = nullptr;
    BatchVertex* batchEnd_ = nullptr;
    std::vector<Rect> clips_;
    SDL_Texture* offscreen_ = nullptr;
    int offscreenW_ = 0, offscreenH_ = 0;
    bool inOffscreen_ = false;
    int drawCalls_ = 0, quads_ = 0;  // quads_: those of the batches closed since beginFrame
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace engine
