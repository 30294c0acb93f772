#include "engine/render/Texture.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
Texture::Reloader gReloader = nullptr;

// The surface itself when it already is in `format`, else a converted copy (freed by the caller
// when it differs from the input).
SDL_Surface* inFormat(SDL_Surface* surface, uint32_t format) {
    if (surface->format->format == format) return surface;
    return SDL_ConvertSurfaceFormat(surface, format, 0);
}
}  // namespace

void Texture::setReloader(Reloader reloader) { gReloader = reloader; }
Texture::Reloader Texture::reloader() { return gReloader; }

Texture* Texture::createWithSurface(SDL_Surface* surface, const std::string& name) {
    if (!surface) {
        log("Texture: no picture for '%s'", name.c_str());
        return nullptr;
    }
    auto* t = new Texture();
    t->name_ = name;
    if (!t->reloadWith(surface)) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}

Texture* Texture::createPending(const std::string& name, int pixelsWide, int pixelsHigh) {
    auto* t = new Texture();
    t->name_ = name;
    t->width_ = pixelsWide;
    t->height_ = pixelsHigh;
    t->reloadable_ = true;
    t->pending_ = true;
    t->autorelease();
    return t;
}

Texture::~Texture() {
    if (owner_) owner_->forgetTexture(this);
    if (handle_) SDL_DestroyTexture(handle_);
    if (parked_) SDL_FreeSurface(parked_);
    if (kept_) SDL_FreeSurface(kept_);
}

void Texture::keepCopy(SDL_Surface* surface) {
    if (kept_) SDL_FreeSurface(kept_);
    kept_ = surface ? SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
}

void Texture::deviceLost() {
    if (!handle_) return;
    if (kept_ && !(reloadable_ && gReloader)) {
        if (owner_) owner_->forgetTexture(this);
        SDL_DestroyTexture(handle_);
        handle_ = nullptr;
        owner_ = nullptr;
        if (parked_) SDL_FreeSurface(parked_);
        parked_ = SDL_DuplicateSurface(kept_);
        return;
    }
    park();
}

bool Texture::reloadWith(SDL_Surface* surface) {
    if (!surface) {
        log("Texture: no picture for '%s'", name_.c_str());
        return false;
    }
    Renderer* renderer = Renderer::current();
    SDL_Surface* rgba = inFormat(surface, renderer ? renderer->uploadFormat() : uint32_t(SDL_PIXELFORMAT_RGBA32));
    if (!rgba) {
        log("Texture: cannot convert '%s' to RGBA: %s", name_.c_str(), SDL_GetError());
        return false;
    }
    bool ok = upload(renderer, rgba);
    if (ok) {
        pending_ = false;
        width_ = rgba->w;
        height_ = rgba->h;
        if (parked_) SDL_FreeSurface(parked_);
        parked_ = nullptr;
    }
    if (rgba != surface) SDL_FreeSurface(rgba);
    return ok;
}

bool Texture::upload(Renderer* renderer, SDL_Surface* rgba) {
    if (!renderer || !renderer->sdl()) {
        log("Texture: no renderer to upload '%s'", name_.c_str());
        return false;
    }
    // The new texture is made before the old one is given up, so a failed upload leaves handle_
    // and owner_ as they were.
    SDL_Texture* h = SDL_CreateTextureFromSurface(renderer->sdl(), rgba);
    if (!h) {
        log("Texture: upload of '%s' failed: %s", name_.c_str(), SDL_GetError());
        return false;
    }
    // SDL takes the blend mode from the surface, which may have blending off; setting it here
    // keeps alpha working.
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
    if (!renderer) return nullptr;
    if (!isLoaded() && !ensureLoaded()) return nullptr;
    // ensureLoaded may just have uploaded to the current renderer, which need not be this one, so
    // the test is repeated.
    if (owner_ == renderer && handle_) return handle_;
    if (handle_) {
        // On another renderer that still exists: move the pixels across.
        SDL_Surface* pixels = owner_->readTexture(handle_, width_, height_);
        bool ok = pixels && upload(renderer, pixels);
        if (pixels) SDL_FreeSurface(pixels);
        return ok ? handle_ : nullptr;
    }
    // On failure parked_ is kept, so a later call can try again.
    if (!upload(renderer, parked_)) return nullptr;
    SDL_FreeSurface(parked_);
    parked_ = nullptr;
    return handle_;
}

SDL_Surface* Texture::readPixels() const {
    if (handle_) return owner_->readTexture(handle_, width_, height_);
    // Converting makes a new surface even when the format already matches, so the caller can free
    // the result in either case.
    if (parked_) return SDL_ConvertSurfaceFormat(parked_, SDL_PIXELFORMAT_RGBA32, 0);
    log("Texture: '%s' is released; no pixels to read", name_.c_str());
    return nullptr;
}

void Texture::unload() {
    pending_ = false;
    if (owner_) owner_->forgetTexture(this);
    if (handle_) SDL_DestroyTexture(handle_);
    if (parked_) SDL_FreeSurface(parked_);
    handle_ = nullptr;
    owner_ = nullptr;
    parked_ = nullptr;
}

bool Texture::ensureLoaded() {
    if (isLoaded()) return true;
    if (!gReloader || !reloadable_ || name_.empty()) {
        log("Texture: '%s' is released and cannot be loaded again", name_.c_str());
        return false;
    }
    // The reloader's true is not enough: pixels must really have arrived.
    return gReloader(this) && isLoaded();
}

// The reloadable path goes through unload and so calls the owner's forgetTexture; the other path
// does not, and a caller walking the owner's textures must allow for both.
void Texture::park() {
    if (!handle_) return;
    if (reloadable_ && gReloader) {
        unload();  // its file has the pixels: reading them back would only cost time
        return;
    }
    SDL_Surface* pixels = owner_ ? owner_->readTexture(handle_, width_, height_) : nullptr;
    if (!pixels) log("Texture: '%s' lost with its renderer; it loads again on next use", name_.c_str());
    SDL_DestroyTexture(handle_);
    handle_ = nullptr;
    owner_ = nullptr;
    if (parked_) SDL_FreeSurface(parked_);
    parked_ = pixels;
}

}  // namespace engine
