// Frame animation on a sprite.
#include <cmath>
#include <limits>

#include "engine/action/Action.h"
#include "engine/asset/Animation.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/sched/Timing.h"

namespace engine {

Animate* Animate::create(Animation* animation) {
    if (!animation) {
        log("Animate: no animation");
        return nullptr;
    }
    auto* a = new Animate(animation);
    a->autorelease();
    return a;
}

Animate::Animate(Animation* a) : ActionInterval(0), animation_(a) {
    // With plainStep_ false, ActionManager::track never makes this entry hot and update goes
    // through step, so the loops and endless case handled there are not bypassed.
    plainStep_ = false;
    double delay = timing::seconds(a->delayPerUnit());
    delay_ = delay > 0 ? delay : 0;
    size_t n = a->frames().size();
    // A loop count of 0 plays the frames once.
    uint32_t loops = a->loops() == 0 ? 1 : a->loops();
    // The endless count is never multiplied out: the action simply never ends.
    endless_ = loops == kEndlessLoops && n > 0 && delay_ > 0;
    // 4 frames at 0.1 s with 2 loops last 0.8 s.
    duration_ = endless_ ? std::numeric_limits<double>::infinity() : delay_ * double(n) * double(loops);
    due_ = timing::dueTime(duration_);
}

Animate::~Animate() = default;

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Forgetting the last index makes a restart set frame 0 even when it was the one shown last.
    lastFrame_ = -1;
    if (target && !dynamic_cast<Sprite*>(target))
        log("Animate: target %s is not a sprite; frames are not shown", target->typeName().c_str());
    showFrame(0);
}

double Animate::step(double dt) {
    coolDown();
    if (done_) return dt > 0 ? dt : 0;
    if (dt > 0) elapsed_ += dt;
    if (!endless_ && elapsed_ >= due_) {
        done_ = true;
        lastFrame_ = -1;  // the last frame stays, even if someone showed another meanwhile
        showFrame(int(animation_->frames().size()) - 1);
        // Time past the end goes back to the caller: 0.85 s into a 0.8 s animation returns 0.05.
        double left = elapsed_ - duration_;
        return left > 0 ? left : 0;
    }
    showFrameAt(elapsed_);
    return 0;
}

void Animate::update(float t) {
    if (t >= 1 && !endless_) {
        showFrame(int(animation_->frames().size()) - 1);
        return;
    }
    if (!endless_) showFrameAt(double(t) * duration_);
}

void Animate::showFrameAt(double time) {
    size_t n = animation_->frames().size();
    if (n == 0 || !(delay_ > 0)) return;
    // Frame k is due at k * delay; count the due times reached (exact at the boundaries).
    double k = std::floor(time / delay_);
    // At 0.25 s with a 0.1 s delay k is 2, as 0.3 is not reached yet.
    if (timing::reached(time, (k + 1) * delay_)) k += 1;
    if (k < 0) k = 0;
    // Wrapping as a double keeps a long endless run from overflowing int; of 4 frames, k = 5 shows
    // frame 1.
    showFrame(int(std::fmod(k, double(n))));
}

void Animate::showFrame(int index) {
    const auto& frames = animation_->frames();
    // An animation without frames asks for index -1 at its end and stops here.
    if (index < 0 || size_t(index) >= frames.size() || index == lastFrame_) return;
    lastFrame_ = index;
    if (auto* sprite = dynamic_cast<Sprite*>(target_)) sprite->setSpriteFrame(frames[size_t(index)].get());
}

}  // namespace engine
