#include "engine/asset/Animation.h"

#include <cmath>

#include "engine/base/Log.h"

namespace engine {

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                                             uint32_t loops) {
    auto* a = new Animation();
    a->frames_.reserve(frames.size());
    // Dropped nulls also shorten duration(): three entries at 0.1 s with one null last 0.2 s.
    for (SpriteFrame* f : frames)
        if (f) a->frames_.emplace_back(f);
    if (!std::isfinite(delayPerUnit) || delayPerUnit < 0) {
        // NaN or an endless delay would make every duration derived from it NaN or endless.
        log("Animation: delay per frame %g is not a number of seconds >= 0; using 0", double(delayPerUnit));
        delayPerUnit = 0;
    }
    a->delay_ = delayPerUnit;
    a->loops_ = loops;
    a->autorelease();
    return a;
}

AnimationCache* AnimationCache::getInstance() {
    static AnimationCache cache;
    return &cache;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name) {
    if (animation) animations_[name] = animation;
}

Animation* AnimationCache::getAnimation(const std::string& name) const {
    auto it = animations_.find(name);
    return it == animations_.end() ? nullptr : it->second.get();
}

void AnimationCache::clear() { animations_.clear(); }

}  // namespace engine
