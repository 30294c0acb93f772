#pragma once
// A rectangle of a texture shown by a sprite, in the usual sprite-sheet terms.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/Texture.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    // rect: the frame's place in the texture, in texture units (1x pixels: see Texture) (for a rotated frame, the
    // unrotated width and height, i.e. the size as displayed; the texture holds it turned 90 degrees clockwise).
    // offset: centre of the trimmed rect relative to the centre of the untrimmed source.
    // originalSize: the untrimmed source size, which is the content size of a sprite showing it.
    static SpriteFrame* create(Texture* texture, const Rect& rect, bool rotated = false, Vec2 offset = {},
                               Size originalSize = {}, const std::string& name = {});
    // The whole texture.
    static SpriteFrame* createWithTexture(Texture* texture, const std::string& name = {});

    ~SpriteFrame() override;

    // The frame's hold on its texture is a cache's hold, not a use (see Texture::inUse): a frame
    // describes where a picture lies; the sprite showing it is what uses the texture.
    Texture* texture() const { return texture_.get(); }
    const Rect& rect() const { return rect_; }
    bool rotated() const { return rotated_; }
    Vec2 offset() const { return offset_; }
    Size originalSize() const { return originalSize_; }
    // Design units a texture unit of the frame covers (1 unless the picture is stored smaller than
    // it is shown: a sheet frame drawn at most at 0.6 holds 0.6 of the pixels and 1/0.6 here). The
    // rect is in texture units; offset and original size are in design units.
    float unitsPerPixel() const { return unitsPerPixel_; }
    void setUnitsPerPixel(float units) { unitsPerPixel_ = units > 0 ? units : 1; }
    const std::string& name() const { return name_; }

private:
    RefPtr<Texture> texture_;
    Rect rect_;
    bool rotated_ = false;
    Vec2 offset_;
    Size originalSize_;
    float unitsPerPixel_ = 1;
    std::string name_;
};

}  // namespace engine
