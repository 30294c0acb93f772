#pragma once
// A textured quad node showing a texture rectangle or a sprite frame.
#include <string>

#include "engine/base/Ref.h"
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
    Texture* getTexture() const { return texture_.get(); }
    // Texture path or frame name shown, for dumps.
    std::string imageName() const;

    void setFlippedX(bool f) { flippedX_ = f; quadDirty_ = true; }
    bool isFlippedX() const { return flippedX_; }
    void setFlippedY(bool f) { flippedY_ = f; quadDirty_ = true; }
    bool isFlippedY() const { return flippedY_; }

    void setContentSize(const Size& s) override;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) override;

protected:
    Sprite();
    RefPtr<Texture> texture_;
    RefPtr<SpriteFrame> frame_;
    Rect rect_;
    bool rotated_ = false;
    Vec2 frameOffset_;
    float unitsPerPixel_ = 1;  // design units one texture pixel covers (SpriteFrame::unitsPerPixel)
    bool flippedX_ = false, flippedY_ = false;

private:
    void updateQuad();
    // The drawn rectangle in node space and its corners' texture coordinates, kept until the
    // frame, flips or content size change.
    Rect quadRect_;
    Vec2 quadUV_[4];
    bool quadDirty_ = true;
};

}  // namespace engine
