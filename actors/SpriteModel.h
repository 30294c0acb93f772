#pragma once
// The pooled game object of both arcade games: a sprite made from a sprite-sheet frame, plus two
// integers its owner keeps: `state` (0 free, 1 in play, other values the owner's) and `kind`
// (which object it shows). It has no behaviour of its own.
#include <cstdint>

#include "engine/scene/Sprite.h"

class SpriteModel : public engine::Sprite {
public:
    // A sprite showing the frame `frameName` of the sprite-frame cache, autoreleased; null (and
    // nothing left behind) when the cache lacks the frame.
    static SpriteModel* createWithFrame(const char* frameName);
    ~SpriteModel() override;
    std::string typeName() const override { return "SpriteModel"; }

    int32_t state = 0;
    int32_t kind = 0;

protected:
    SpriteModel() = default;
};
