#pragma once
// Scene transitions. A transition is a scene that the director runs in place of the outgoing one:
// both scenes are drawn, input is off while it runs, the incoming scene is entered at its start,
// the outgoing one is left (with cleanup) and released at its end, when the incoming scene becomes
// the running scene.
#include <string>

#include <vector>

#include "engine/render/Renderer.h"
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
    // How traces print it, e.g. "pageturn 0.8 forwards".
    virtual std::string describe() const;
    // Durations are floats (0.8f is a little over 0.8): allow for that against summed frame times.
    bool isFinished() const { return duration_ <= 0 || elapsed_ >= double(duration_) - 1e-6; }

protected:
    TransitionScene() = default;
    bool initWithDuration(float duration, Scene* in);
    friend class Director;
    RefPtr<Scene> in_, out_;
    float duration_ = 0;
    double elapsed_ = 0;
    bool skipFirstAdvance_ = false;  // started inside a frame: time counts from the next one
};

// A page curling over: forwards, the outgoing page curls away from the right edge uncovering the
// incoming scene; backwards, the incoming page curls back onto the page from the left.
class TransitionPageTurn : public TransitionScene {
public:
    static TransitionPageTurn* create(float duration, Scene* scene, bool backwards);
    bool isBackwards() const { return backwards_; }
    std::string typeName() const override { return "TransitionPageTurn"; }
    std::string describe() const override;
    // Draws the still page, then the turning one, curled by the progress.
    void visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) override;

    // The turning page as triangles in design space, for a page of `size` curled by `amount`
    // (0 flat, 1 gone off the page): front-facing triangles (textured with the page), back-facing
    // ones (drawn untextured and shaded) and, when asked, the shadow the roll casts on the page
    // beneath. Exposed for tests.
    static void buildCurl(Size size, float amount, std::vector<QuadVertex>& front, std::vector<QuadVertex>& back,
                          std::vector<QuadVertex>* shadow = nullptr);

protected:
    bool backwards_ = false;
    std::vector<QuadVertex> front_, back_, shadow_;
};

}  // namespace engine
