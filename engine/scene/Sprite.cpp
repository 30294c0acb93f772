#include "engine/scene/Sprite.h"

#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

Sprite::Sprite() {
    anchor_ = Vec2(0.5f, 0.5f);
    sprite_ = draw_.leafSprite = true;
    draw_.quad = Quad::Dirty;
}

Sprite::~Sprite() { setTexture(nullptr); }

// Retains the new texture before releasing the old, so setting the one already shown cannot free
// it midway. The quad is not marked dirty here; callers do that.
void Sprite::setTexture(Texture* texture) {
    if (texture) texture->retain();
    Texture* old = quadTexture_;
    quadTexture_ = texture;
    if (old) old->release();
}

Sprite* Sprite::create() {
    return createWith(new Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& path) {
    return createWith(new Sprite(), [&](Sprite* s) { return s->initWithFile(path); });
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    return createWith(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture* texture, const Rect& rect) {
    return createWith(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return createWith(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
    return createWith(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrameName(name); });
}

// Succeeds without a texture: the sprite draws nothing until one is set.
bool Sprite::init() { return true; }

bool Sprite::initWithFile(const std::string& path) {
    Texture* t = TextureCache::getInstance()->addImage(path);
    if (!t) return false;  // the cache logged why
    return initWithTexture(t);
}

bool Sprite::initWithTexture(Texture* texture) {
    if (!texture) {
        log("Sprite: no texture");
        return false;
    }
    const Size units = texture->contentSize();
    return initWithTexture(texture, Rect(0, 0, units.width, units.height));
}

bool Sprite::initWithTexture(Texture* texture, const Rect& rect) {
    if (!texture) {
        log("Sprite: no texture");
        return false;
    }
    // A released texture is loaded again when a sprite takes it, not when it is first drawn; a
    // pending one is being decoded for it and is loaded when first drawn.
    if (!texture->isLoaded() && !texture->isPending()) texture->ensureLoaded();
    setTexture(texture);
    frame_.reset();
    rect_ = rect;
    draw_.quad = Quad::Dirty;
    setContentSize(rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame || !frame->texture()) {
        log("Sprite: no sprite frame");
        return false;
    }
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!f) {
        log("Sprite: no sprite frame named '%s'", name.c_str());
        return false;
    }
    return initWithSpriteFrame(f);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame || !frame->texture()) return;
    RefPtr<SpriteFrame> keep(frame);
    frame_ = frame;
    if (!frame->texture()->isLoaded()) frame->texture()->ensureLoaded();
    setTexture(frame->texture());
    rect_ = frame->rect();
    const float unitsPerPixel = frame->unitsPerPixel();
    draw_.quad = Quad::Dirty;
    Size orig = frame->originalSize();
    if (orig.width <= 0 || orig.height <= 0)
        orig = Size(rect_.size.width * unitsPerPixel, rect_.size.height * unitsPerPixel);
    setContentSize(orig);
}

void Sprite::setSpriteFrame(const std::string& frameName) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!f) {
        log("Sprite: no sprite frame named '%s'", frameName.c_str());
        return;
    }
    setSpriteFrame(f);
}

std::string Sprite::imageName() const {
    if (frame_ && !frame_->name().empty()) return frame_->name();
    if (quadTexture_) return quadTexture_->name();
    return {};
}

void Sprite::setContentSize(const Size& s) {
    Node::setContentSize(s);
    draw_.quad = Quad::Dirty;
}

void Sprite::updateQuad() {
    const Texture* texture = quadTexture_;
    const bool shows = visible_ && texture && texture->pixelsWide() > 0 && texture->pixelsHigh() > 0;
    draw_.quad = shows ? Quad::Shown : Quad::Hidden;
    quadTint_ = bitCast<uint32_t>(Color4B{color_.r, color_.g, color_.b, 0});
    if (!shows) return;
    const Size units = texture->contentSize();
    const float tw = units.width, th = units.height;
    const float rw = rect_.size.width, rh = rect_.size.height;  // texture units
    // The trimmed rectangle sits in the untrimmed box, moved by the frame offset (design units).
    // A frame's picture may be stored turned, trimmed (moved by an offset) and at another scale.
    const bool rotated = frame_ && frame_->rotated();
    const Vec2 offset = frame_ ? frame_->offset() : Vec2();
    const float unitsPerPixel = frame_ ? frame_->unitsPerPixel() : 1.f;
    const float qw = rw * unitsPerPixel, qh = rh * unitsPerPixel;
    float x0 = (contentSize_.width - qw) / 2 + offset.x;
    float y0 = (contentSize_.height - qh) / 2 + offset.y;
    if (flippedX_) x0 = contentSize_.width - (x0 + qw);
    if (flippedY_) y0 = contentSize_.height - (y0 + qh);
    quadRect_ = Rect(x0, y0, qw, qh);

    // Texture coordinates of the corners: bottom-left, bottom-right, top-left, top-right.
    Vec2* uv = quadUV_;
    const float u0 = rect_.origin.x / tw, v0 = rect_.origin.y / th;
    if (!rotated) {
        const float u1 = (rect_.origin.x + rw) / tw, v1 = (rect_.origin.y + rh) / th;
        uv[0] = {u0, v1};
        uv[1] = {u1, v1};
        uv[2] = {u0, v0};
        uv[3] = {u1, v0};
    } else {
        // Stored turned 90 degrees clockwise: the picture's top edge is the region's right edge.
        const float u1 = (rect_.origin.x + rh) / tw, v1 = (rect_.origin.y + rw) / th;
        uv[0] = {u0, v0};
        uv[1] = {u0, v1};
        uv[2] = {u1, v0};
        uv[3] = {u1, v1};
    }
    if (flippedX_) {
        std::swap(uv[0], uv[1]);
        std::swap(uv[2], uv[3]);
    }
    if (flippedY_) {
        std::swap(uv[0], uv[2]);
        std::swap(uv[1], uv[3]);
    }
    quadTurned_ = Renderer::isTurned(uv);
    if (!quadTurned_ && x0 == 0 && y0 == 0 && !ignoreAnchor_) draw_.quad = Quad::Plain;
}

void Sprite::visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) {
    if (!children_.empty()) return Node::visit(renderer, parentToWorld, parentOpacity);
    Renderer::QuadCursor cursor = renderer.takeCursor();
    drawLeaf<false, false>(renderer, cursor, LeafMapping(renderer.pixelTransform().concat(parentToWorld)),
                           parentOpacity);
    renderer.giveCursor(cursor);
}

template <bool AxisAligned, bool Opaque>
void Sprite::drawLeafOther(Renderer& renderer, const AffineTransform& p, uint8_t parentOpacity) {
    if (draw_.quad == Quad::Dirty) updateQuad();
    if (draw_.quad != Quad::Shown && draw_.quad != Quad::Plain) return;
    const uint8_t shown = Opaque ? opacity_ : uint8_t(unsigned(opacity_) * parentOpacity / 255);
    if (shown == 0) return;
    renderer.drawRectInPixels(quadTexture_, leafToPixels<AxisAligned>(p), quadRect_, quadUV_, tintWith(shown),
                              quadTurned_);
}
template void Sprite::drawLeafOther<false, false>(Renderer&, const AffineTransform&, uint8_t);
template void Sprite::drawLeafOther<false, true>(Renderer&, const AffineTransform&, uint8_t);
template void Sprite::drawLeafOther<true, false>(Renderer&, const AffineTransform&, uint8_t);
template void Sprite::drawLeafOther<true, true>(Renderer&, const AffineTransform&, uint8_t);

void Sprite::draw(Renderer& renderer, const AffineTransform& m, uint8_t opacity) {
    if (draw_.quad == Quad::Dirty) updateQuad();
    if ((draw_.quad != Quad::Shown && draw_.quad != Quad::Plain) || opacity == 0) return;
    renderer.drawRect(quadTexture_, m, quadRect_, quadUV_, Color4B{color_.r, color_.g, color_.b, opacity});
}

}  // namespace engine
