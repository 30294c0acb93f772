#pragma once
// A picture uploaded to the renderer. Its scale is how many pixels it holds a design unit (1 for
// the 1x picture set, 2 for the 2x set); its content size, in design units, is the pixel size
// divided by the scale, so a picture has the same content size in every set. Everything that
// places a texture's pixels (sprite rectangles, frame lists, glyph and atlas cells) speaks in
// texture units: 1x pixels, the content size's units.
//
// The renderer's texture is the only copy of the pixels: nothing is kept on the side. Whoever
// needs the pixels after the upload reads them back from the renderer (`readPixels`). When the
// renderer a texture lives on goes away or is resized, it reads its textures back first and they
// are uploaded again, to whichever renderer draws them next, on first use (tests make textures
// before booting the director; the director may replace its renderer).
//
// A texture can also be released: its pixels are dropped while the object (its name and size)
// stays valid for the sprites and frames that point at it. The next use loads the pixels again
// through the reloader (the texture cache, which decodes the picture file named `name()`), so a
// released texture is never drawn empty.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

struct SDL_Texture;
struct SDL_Surface;

namespace engine {

class Renderer;

class Texture : public Ref {
public:
    // Uploads `surface` (any pixel format; converted to the renderer's upload format when needed,
    // see Renderer::uploadFormat) to the current renderer
    // (Renderer::current(), which falls back to a small software renderer when none is set).
    // Null when the surface is null or the upload fails (logged). Does not take ownership.
    static Texture* createWithSurface(SDL_Surface* surface, const std::string& name = {});
    // A texture whose pixels are on their way (the texture cache decodes them on its worker):
    // its name and size are known, it holds no pixels yet and is not loaded by being taken, only
    // by being drawn (or by the cache, once decoded). Reloadable.
    static Texture* createPending(const std::string& name, int pixelsWide, int pixelsHigh);
    ~Texture() override;

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size contentSize() const { return Size(float(width_) / scale_, float(height_) / scale_); }
    // Pixels a design unit (> 0; 1 unless set).
    float scale() const { return scale_; }
    void setScale(float pixelsPerUnit) { scale_ = pixelsPerUnit > 0 ? pixelsPerUnit : 1; }
    // Handle on the renderer it was last uploaded to (null after a release, or while its renderer
    // is gone and it waits to be uploaded again).
    SDL_Texture* handle() const { return handle_; }
    // Handle valid for `renderer`: moves the pixels there when they live elsewhere and reloads a
    // released texture; null on failure (logged).
    SDL_Texture* handleFor(Renderer* renderer);
    // The path or name it was made from, for dumps and messages (and the reloader).
    const std::string& name() const { return name_; }

    // A new RGBA32 copy of the pixels, read back from the renderer (the caller frees it with
    // SDL_FreeSurface); null when released or on failure (logged).
    SDL_Surface* readPixels() const;

    // Whether the pixels are held (on a renderer or waiting for one).
    bool isLoaded() const { return handle_ != nullptr || parked_ != nullptr; }
    // Made by createPending and not loaded since (a sprite taking it leaves it so).
    bool isPending() const { return pending_; }
    // Drops the pixels; the object stays usable and loads them again on its next use.
    void unload();
    // Loads a released texture again through the reloader; true when it holds pixels after.
    bool ensureLoaded();
    // Replaces the pixels with `surface` (same rules as createWithSurface; the size may change).
    bool reloadWith(SDL_Surface* surface);
    // Keeps a copy of `surface` in memory for a texture that has no file to be read from again
    // (a download): when the render device loses its textures, this copy is uploaded again.
    void keepCopy(SDL_Surface* surface);
    // The render device lost this texture's pixels (a reset device or lost targets): the handle
    // goes, and the next use uploads the pixels again, read from the picture file, taken from the
    // kept copy, or else read back from the renderer while it still answers.
    void deviceLost();

    // Whether the reloader can load the pixels again from `name()` (a picture file). Such a
    // texture is simply released when its renderer goes, not read back.
    void setReloadable(bool on) { reloadable_ = on; }
    bool isReloadable() const { return reloadable_; }

    // The reloader fills a released texture (by its name) and returns whether it could.
    using Reloader = bool (*)(Texture* texture);
    static void setReloader(Reloader reloader);
    static Reloader reloader();

    // Holds by caches (the texture cache, sprite frames of the frame cache) are not uses: a
    // texture is in use while something else (a sprite, a label, an effect) holds it.
    void addCacheHold() { ++cacheHolds_; }
    void dropCacheHold() { --cacheHolds_; }
    bool inUse() const { return referenceCount() > cacheHolds_; }

private:
    Texture() = default;
    friend class Renderer;
    bool upload(Renderer* renderer, SDL_Surface* rgba);
    // Called by the owning renderer before it goes away: the pixels are read back and wait for the
    // next renderer.
    void park();

    SDL_Texture* handle_ = nullptr;
    Renderer* owner_ = nullptr;
    SDL_Surface* kept_ = nullptr;    // see keepCopy
    SDL_Surface* parked_ = nullptr;  // read back from a renderer that went away; uploaded on next use
    int width_ = 0, height_ = 0;
    float scale_ = 1;
    uint32_t cacheHolds_ = 0;
    bool reloadable_ = false;
    bool pending_ = false;
    std::string name_;
};

}  // namespace engine
