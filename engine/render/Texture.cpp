#include "engine/render/Texture.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

Texture* Texture::createWithSurface(SDL_Surface* surface, const std::string& name) {
    if (!surface) {
        log("Texture: no picture for '%s'", name.c_str());
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) {
        log("Texture: cannot convert '%s' to RGBA: %s", name.c_str(), SDL_GetError());
        return nullptr;
    }
    auto* t = new Texture();
    t->pixels_ = rgba;
    t->width_ = rgba->w;
    t->height_ = rgba->h;
    t->name_ = name;
    if (!t->upload(Renderer::current())) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}

Texture::~Texture() {
    if (owner_) owner_->forgetTexture(this);
    if (handle_) SDL_DestroyTexture(handle_);
    if (pixels_) SDL_FreeSurface(pixels_);
}

bool Texture::upload(Renderer* renderer) {
    if (!renderer || !renderer->sdl()) {
        log("Texture: no renderer to upload '%s'", name_.c_str());
        return false;
    }
    SDL_Texture* h = SDL_CreateTextureFromSurface(renderer->sdl(), pixels_);
    if (!h) {
        log("Texture: upload of '%s' failed: %s", name_.c_str(), SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(h, SDL_BLENDMODE_BLEND);
    if (owner_) owner_->forgetTexture(this);
    if (handle_) SDL_DestroyTexture(handle_);
    handle_ = h;
    owner_ = renderer;
    renderer->rememberTexture(this);
    return true;
}

SDL_Texture* Texture::handleFor(Renderer* renderer) {
    if (owner_ == renderer && handle_) return handle_;
    if (!upload(renderer)) return nullptr;
    return handle_;
}

void Texture::dropHandle() {
    if (handle_) SDL_DestroyTexture(handle_);
    handle_ = nullptr;
    owner_ = nullptr;
}

}  // namespace engine
