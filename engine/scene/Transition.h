#pragma once
// Scene transitions. A transition is a scene that the director runs in place of the outgoing one:
// both scenes are drawn, input is off while it runs, the incoming scene is entered at its start,
// the outgoing one is left (with cleanup) and released at its end, when the incoming scene becomes
// the running scene.
#include "engine/scene/Scene.h"

namespace engine {

class TransitionScene : public Scene {
public:
    Scene* inScene() const { return in_.get(); }
    Scene* outScene() const { return out_.get(); }
    float getDuration() const { return duration_; }
    // Progress 0..1.
    float progress() const;
    std::string typeName() const override { return "TransitionScene"; }

protected:
    TransitionScene() = default;
    bool initWithDuration(float duration, Scene* in);
    RefPtr<Scene> in_, out_;
    float duration_ = 0;
    double elapsed_ = 0;
};

// A page curling over: forwards, the outgoing page curls away from the right edge uncovering the
// incoming scene; backwards, the incoming page curls back onto the page from the left.
class TransitionPageTurn : public TransitionScene {
public:
    static TransitionPageTurn* create(float duration, Scene* scene, bool backwards);
    bool isBackwards() const { return backwards_; }
    std::string typeName() const override { return "TransitionPageTurn"; }

protected:
    bool backwards_ = false;
};

}  // namespace engine
