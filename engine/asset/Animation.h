#pragma once
// A frame animation's data: frames, delay per frame, loop count. Played by the Animate action.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/render/SpriteFrame.h"

namespace engine {

class Animation : public Ref {
public:
    // Null frames are dropped (a frame list must not hold a missing frame). A delay that is NaN,
    // infinite or negative is logged and taken as 0.
    static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                                             uint32_t loops = 1);
    const std::vector<RefPtr<SpriteFrame>>& frames() const { return frames_; }
    float delayPerUnit() const { return delay_; }
    uint32_t loops() const { return loops_; }
    void setLoops(uint32_t loops) { loops_ = loops; }
    // One pass over all frames, in seconds.
    float duration() const { return delay_ * float(frames_.size()); }

private:
    std::vector<RefPtr<SpriteFrame>> frames_;
    float delay_ = 0;
    uint32_t loops_ = 1;
};

class AnimationCache {
public:
    static AnimationCache* getInstance();
    void addAnimation(Animation* animation, const std::string& name);
    Animation* getAnimation(const std::string& name) const;  // null when missing
    void clear();

private:
    std::map<std::string, RefPtr<Animation>> animations_;
};

}  // namespace engine
