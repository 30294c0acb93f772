#pragma once
// A picture uploaded to the renderer. Pixel size is also its size in design units at scale 1.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

struct SDL_Texture;
struct SDL_Surface;

namespace engine {

class Texture : public Ref {
public:
    // Uploads a copy of `surface` (any pixel format; converted to RGBA) to the current renderer
    // (Renderer::current()). Null when there is no renderer or the upload fails. Does not take
    // ownership of the surface.
    static Texture* createWithSurface(SDL_Surface* surface, const std::string& name = {});
    ~Texture() override;

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size contentSize() const { return Size(float(width_), float(height_)); }
    SDL_Texture* handle() const { return handle_; }
    // The path or name it was made from, for dumps and messages.
    const std::string& name() const { return name_; }

private:
    Texture() = default;
    SDL_Texture* handle_ = nullptr;
    int width_ = 0, height_ = 0;
    std::string name_;
};

}  // namespace engine
