#pragma once
// A picture uploaded to the renderer. Pixel size is also its size in design units at scale 1.
//
// The texture keeps an RGBA copy of its pixels, so it outlives the renderer it was first uploaded
// to: when it is drawn by another renderer (tests make textures before booting the director; the
// director may replace its renderer) it is uploaded again on first use.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

struct SDL_Texture;
struct SDL_Surface;

namespace engine {

class Renderer;

class Texture : public Ref {
public:
    // Uploads a copy of `surface` (any pixel format; converted to RGBA) to the current renderer
    // (Renderer::current(), which falls back to a small software renderer when none is set).
    // Null when the surface is null or the upload fails (logged). Does not take ownership.
    static Texture* createWithSurface(SDL_Surface* surface, const std::string& name = {});
    ~Texture() override;

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size contentSize() const { return Size(float(width_), float(height_)); }
    // Handle on the renderer it was last uploaded to (may be null after that renderer went away).
    SDL_Texture* handle() const { return handle_; }
    // Handle valid for `renderer`, uploading the pixels again when needed; null on failure.
    SDL_Texture* handleFor(Renderer* renderer);
    // The path or name it was made from, for dumps and messages.
    const std::string& name() const { return name_; }
    // The RGBA pixels (owned by the texture).
    SDL_Surface* pixels() const { return pixels_; }

private:
    Texture() = default;
    friend class Renderer;
    bool upload(Renderer* renderer);
    void dropHandle();  // called by the owning renderer before it goes away

    SDL_Texture* handle_ = nullptr;
    Renderer* owner_ = nullptr;
    SDL_Surface* pixels_ = nullptr;
    int width_ = 0, height_ = 0;
    std::string name_;
};

}  // namespace engine
