#pragma once
// Draws textured quads through SDL_Renderer, batched: consecutive quads sharing a texture go out in
// one SDL_RenderGeometry call.
//
// Two targets: a window (hardware, vsync) and a software surface (headless runs, screenshots; the
// same pixels every run). The design-to-pixel mapping is set by the director from the design
// resolution: (0,0) is the lower left of the visible area.
#include <cstdint>
#include <string>
#include <vector>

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
    int pixelWidth() const { return pixelW_; }
    int pixelHeight() const { return pixelH_; }
    bool isSoftware() const { return surface_ != nullptr; }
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

    // Counts since the last beginFrame.
    int drawCalls() const { return drawCalls_; }
    int quadCount() const { return quads_; }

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

    // When false, drawQuad only counts and builds vertices without rasterising (benchmarks and
    // headless frames that take no screenshot).
    void setRasterize(bool on) { rasterize_ = on; }
    bool rasterize() const { return rasterize_; }

private:
    Renderer();
    friend class Texture;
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
    float scale_ = 1;
    Vec2 origin_;
    bool rasterize_ = true;
    bool batchOpen_ = false;
    Texture* batchTexture_ = nullptr;
    std::vector<Rect> clips_;
    SDL_Texture* offscreen_ = nullptr;
    int offscreenW_ = 0, offscreenH_ = 0;
    bool inOffscreen_ = false;
    int drawCalls_ = 0, quads_ = 0;
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace engine
