#pragma once
// A textured quad node showing a texture rectangle or a sprite frame.
#include <cstdint>
#include <string>

#include "engine/base/BitCast.h"
#include "engine/base/Float4.h"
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
        draw_.quad = Quad::Dirty;
    }
    bool isFlippedX() const { return flippedX_; }
    void setFlippedY(bool f) {
        flippedY_ = f;
        draw_.quad = Quad::Dirty;
    }
    bool isFlippedY() const { return flippedY_; }

    void setContentSize(const Size& s) override;
    void setColor(const Color3B& c) override {
        Node::setColor(c);
        draw_.quad = Quad::Dirty;
    }
    void setVisible(bool v) override {
        Node::setVisible(v);
        draw_.quad = Quad::Dirty;
    }
    // A sprite without children (most of them) is drawn by its parent's visit in one go, without a
    // virtual call (drawLeaf); so a sprite's visit and draw are its quad and its children, nothing
    // else (final).
    void visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) final;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) final;
    // A parent's node-to-pixel transform (Renderer::pixelTransform() applied to its node-to-world
    // one) as the walk over its leaf sprites reads it: `p` itself, and for an axis-aligned p its
    // scale (a, d, a, d) and offset (tx, ty, tx, ty) in lanes.
    struct LeafMapping {
        explicit LeafMapping(const AffineTransform& t)
            : p(t), scale{t.a, t.d, t.a, t.d}, offset{t.tx, t.ty, t.tx, t.ty} {}
        AffineTransform p;
        float4::F4 scale, offset;
    };
    // The visit of a sprite without children, under its parent's node-to-pixel transform.
    // AxisAligned: the mapping only scales and moves (b and c are 0), the common case, which
    // saves half the arithmetic of the product.
    // Opaque: parentOpacity is 255 (the common case).
    // The quad goes through the walk's cursor on the renderer's open batch (Renderer::QuadCursor).
    template <bool AxisAligned, bool Opaque>
    void drawLeaf(Renderer& renderer, Renderer::QuadCursor& cursor, const LeafMapping& parent, uint8_t parentOpacity);
    // drawLeaf for the common sprite, isPlainLeaf() (the walk's test).
    template <bool AxisAligned, bool Opaque>
    void drawPlainLeaf(Renderer& renderer, Renderer::QuadCursor& cursor, const LeafMapping& parent,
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
    // Writes the quad of a Quad::Plain sprite under an axis-aligned mapping, and raises `sides` to
    // its sides' |x| and |y| (Renderer::QuadCursor::sides): the vertices of leafToPixels<true> and
    // Renderer::putPlainRect, bit for bit, worked out a point (or two) at a time.
    void putPlainQuad(BatchVertex* out, const LeafMapping& parent, Color4B color, float4::F4& sides) const;
    // drawLeaf for a sprite that is not Quad::Plain, through the renderer itself.
    template <bool AxisAligned, bool Opaque>
    __attribute__((noinline)) void drawLeafOther(Renderer& renderer, const AffineTransform& parentToPixels,
                                                 uint8_t parentOpacity);
    // Brings the node's quad fields (quadRect_, quadUV_, quadTint_, draw_.quad) up to date.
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

__attribute__((always_inline)) inline void Sprite::putPlainQuad(BatchVertex* out, const LeafMapping& parent,
                                                                Color4B color, float4::F4& sides) const {
    using float4::F4;
    // localTransform(): a = cos * sx, b = -sin * sx, c = sin * sy, d = cos * sy; then the anchor's
    // offset (a * ax + c * ay, b * ax + d * ay) taken from the position.
    const F4 cs = float4::load2(&turn_);
    const F4 sc = float4::load2(&scale_);
    const F4 local =
        float4::negateLane1(__builtin_shufflevector(cs, cs, 0, 1, 1, 0)) * __builtin_shufflevector(sc, sc, 0, 0, 1, 1);
    const F4 anchor = float4::load2(&anchor_) * float4::load2(&contentSize_);
    const F4 lean = local * __builtin_shufflevector(anchor, anchor, 0, 0, 1, 1);
    const F4 origin = float4::load2(&position_) - (lean + __builtin_shufflevector(lean, lean, 2, 3, -1, -1));
    // leafToPixels<true>: (p.a * a, p.d * b, p.a * c, p.d * d) and p.a * tx + p.tx, p.d * ty + p.ty.
    const F4 toPixels = local * parent.scale;
    const F4 px = origin * parent.scale + parent.offset;
    // putPlainRect: the edges (a * w, b * w) and (c * h, d * h) from the origin.
    const F4 size = float4::load2(&quadRect_.size);
    const F4 edges = toPixels * __builtin_shufflevector(size, size, 0, 0, 1, 1);
    const F4 corners01 = __builtin_shufflevector(px, px + edges, 0, 1, 4, 5);
    const F4 corners23 = corners01 + __builtin_shufflevector(edges, edges, 2, 3, 2, 3);
    sides = float4::max(float4::abs(edges), sides);
    const F4 uv01 = float4::load4(&quadUV_[0]);
    const F4 uv23 = float4::load4(&quadUV_[2]);
    float4::storeLow(&out[0].x, corners01);
    float4::storeHigh(&out[1].x, corners01);
    float4::storeLow(&out[2].x, corners23);
    float4::storeHigh(&out[3].x, corners23);
    for (int k = 0; k < 4; ++k) out[k].color = color;
    float4::storeLow(&out[0].u, uv01);
    float4::storeHigh(&out[1].u, uv01);
    float4::storeLow(&out[2].u, uv23);
    float4::storeHigh(&out[3].u, uv23);
}

template <bool AxisAligned, bool Opaque>
__attribute__((always_inline)) inline void Sprite::drawLeaf(Renderer& renderer, Renderer::QuadCursor& cursor,
                                                            const LeafMapping& parent, uint8_t parentOpacity) {
    // What Node::visit does for a leaf, with draw inlined, for the common sprite (Quad::Plain);
    // any other (dirty, hidden, turned, trimmed or placed without its anchor) goes the long way,
    // out of the walk's loop.
    if (draw_.quad == Quad::Plain) [[likely]] {
        drawPlainLeaf<AxisAligned, Opaque>(renderer, cursor, parent, parentOpacity);
    } else {
        renderer.giveCursor(cursor);
        drawLeafOther<AxisAligned, Opaque>(renderer, parent.p, parentOpacity);
        cursor = renderer.takeCursor();
    }
}

template <bool AxisAligned, bool Opaque>
__attribute__((always_inline)) inline void Sprite::drawPlainLeaf(Renderer& renderer, Renderer::QuadCursor& cursor,
                                                                 const LeafMapping& parent, uint8_t parentOpacity) {
    const uint8_t shown = Opaque ? opacity_ : uint8_t(unsigned(opacity_) * parentOpacity / 255);
    if (shown == 0) return;
    if constexpr (AxisAligned) {
        putPlainQuad(renderer.claimQuad(cursor, quadTexture_), parent, tintWith(shown), cursor.sides);
    } else {
        renderer.drawPlainRect(cursor, quadTexture_, leafToPixels<false>(parent.p), quadRect_.size, quadUV_,
                               tintWith(shown));
    }
}

}  // namespace engine
