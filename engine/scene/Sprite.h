#pragma once
// A textured quad node showing a texture rectangle or a sprite frame.
#include <cstdint>
#include <string>

#include "engine/base/BitCast.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

class Sprite : public Node {
public:
    static Sprite* create();
    // A picture file through the texture cache (path relative to the asset root). Null when the
    // picture cannot be loaded (logged by the cache).
    static Sprite* create(const std::string& path);
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithTexture(Texture* texture, const Rect& rect);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // A frame of the sprite-frame cache; null when the cache lacks the name (logged).
    static Sprite* createWithSpriteFrameName(const std::string& name);

    std::string typeName() const override { return "Sprite"; }

    // Initialisers for subclasses (false on failure, nothing changed).
    virtual bool init();
    virtual bool initWithFile(const std::string& path);
    // Shows the whole texture at its natural size (content size = texture size). Position, parent,
    // z-order, scale and actions are unchanged.
    virtual bool initWithTexture(Texture* texture);
    virtual bool initWithTexture(Texture* texture, const Rect& rect);
    virtual bool initWithSpriteFrame(SpriteFrame* frame);
    virtual bool initWithSpriteFrameName(const std::string& name);

    // Shows another frame (content size becomes the frame's original size). Null is ignored.
    void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& frameName);  // from the cache; logged when missing
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    Texture* getTexture() const { return quadTexture_; }
    // Texture path or frame name shown, for dumps.
    std::string imageName() const;

    ~Sprite() override;

    void setFlippedX(bool f) {
        flippedX_ = f;
        quad_ = Quad::Dirty;
    }
    bool isFlippedX() const { return flippedX_; }
    void setFlippedY(bool f) {
        flippedY_ = f;
        quad_ = Quad::Dirty;
    }
    bool isFlippedY() const { return flippedY_; }

    void setContentSize(const Size& s) override;
    void setColor(const Color3B& c) override {
        Node::setColor(c);
        quad_ = Quad::Dirty;
    }
    void setVisible(bool v) override {
        Node::setVisible(v);
        quad_ = Quad::Dirty;
    }
    // A sprite without children (most of them) is drawn by its parent's visit in one go, without a
    // virtual call (drawLeaf); so a sprite's visit and draw are its quad and its children, nothing
    // else (final).
    void visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) final;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) final;
    // The visit of a sprite without children, under its parent's node-to-pixel transform
    // (Renderer::pixelTransform() applied to the parent's node-to-world one).
    // AxisAligned: parentToPixels only scales and moves (b and c are 0), the common case, which
    // saves half the arithmetic of the product.
    // Opaque: parentOpacity is 255 (the common case).
    template <bool AxisAligned, bool Opaque>
    // The quad goes through the walk's cursor on the renderer's open batch (Renderer::QuadCursor).
    void drawLeaf(Renderer& renderer, Renderer::QuadCursor& cursor, const AffineTransform& parentToPixels,
                  uint8_t parentOpacity);

protected:
    Sprite();
    friend class Node;
    // Shows this texture (retained; quadTexture_ is the reference), or none.
    void setTexture(Texture* texture);
    // (The flags first: they fill the end of Node's last line.)
    bool flippedX_ = false, flippedY_ = false;
    // The frame shown (its offset, turn and scale apply), or none: a texture rectangle as it is.
    RefPtr<SpriteFrame> frame_;
    Rect rect_;  // texture pixels shown

private:
    // The leaf's node-to-pixel transform under its parent's (AxisAligned: see drawLeaf).
    template <bool AxisAligned>
    AffineTransform leafToPixels(const AffineTransform& parentToPixels) const;
    // quadTint_ with this opacity.
    Color4B tintWith(uint8_t alpha) const;
    // drawLeaf for a sprite that is not Quad::Plain, through the renderer itself.
    template <bool AxisAligned, bool Opaque>
    __attribute__((noinline)) void drawLeafOther(Renderer& renderer, const AffineTransform& parentToPixels,
                                                 uint8_t parentOpacity);
    // Brings the node's quad fields (quadRect_, quadUV_, quadTint_, quad_) up to date.
    void updateQuad();
};

template <bool AxisAligned>
__attribute__((always_inline)) inline AffineTransform Sprite::leafToPixels(const AffineTransform& p) const {
    const AffineTransform l = localTransform();
    if constexpr (AxisAligned) {
        return {p.a * l.a, p.d * l.b, p.a * l.c, p.d * l.d, p.a * l.tx + p.tx, p.d * l.ty + p.ty};
    } else {
        return p.concat(l);
    }
}

inline Color4B Sprite::tintWith(uint8_t alpha) const {
    constexpr int kAlphaShift = std::endian::native == std::endian::little ? 24 : 0;
    return bitCast<Color4B>(quadTint_ | uint32_t(alpha) << kAlphaShift);
}

template <bool AxisAligned, bool Opaque>
__attribute__((always_inline)) inline void Sprite::drawLeaf(Renderer& renderer, Renderer::QuadCursor& cursor,
                                                            const AffineTransform& p, uint8_t parentOpacity) {
    // What Node::visit does for a leaf, with draw inlined, for the common sprite (Quad::Plain);
    // any other (dirty, hidden, turned or trimmed) goes the long way, out of the walk's loop.
    if (quad_ != Quad::Plain) [[unlikely]] {
        renderer.giveCursor(cursor);
        drawLeafOther<AxisAligned, Opaque>(renderer, p, parentOpacity);
        cursor = renderer.takeCursor();
        return;
    }
    const uint8_t shown = Opaque ? opacity_ : uint8_t(unsigned(opacity_) * parentOpacity / 255);
    if (shown == 0) return;
    renderer.drawPlainRect(cursor, quadTexture_, leafToPixels<AxisAligned>(p), quadRect_.size, quadUV_,
                           tintWith(shown));
}

}  // namespace engine
