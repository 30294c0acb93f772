#pragma once
// The level viewer: one of the eight levels as a skeletal animation in the middle of the screen,
// with the level's own soundtrack. Arrows step to the previous and next level (8 wraps to 1 and
// back); the back button and the back key return to the level selection screen. Every level
// change builds a fresh scene. A tap on the planet or its name starts the level's narration again
// from its beginning, with a short glow on the planet.
#include <cstdint>

#include "app/CommonLayer.h"
#include "engine/base/Types.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

class ArmatureModel;
namespace engine {
class Sprite;
}

class GameScene1 : public CommonLayer {
public:
    // A new scene showing `level` (1 to 8).
    static engine::Scene* createScene(int level);
    // The initialised layer handed to deferred release, or null when its initialisation failed.
    static GameScene1* create(int level);
    ~GameScene1() override;
    std::string typeName() const override { return "GameScene1"; }

    using CommonLayer::init;  // the layer's own set-up, which this one runs first
    bool init(int level);
    // Touch handler of the two arrows (tags 10 and 11) and the back button (tag 103).
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // Leaves for the level selection screen; the argument is ignored.
    void goHome(float);
    // Code 6 (the back key) leaves; other keys do nothing.
    void onKeyReleased(int keyCode) override;
    // The armature's sprite a child touches at `world` (the planet's disc, its rings or its name),
    // or null.
    engine::Node* planetAt(const engine::Vec2& world) const;
    // Starts the level's narration again from its beginning (when the music switch is on) and
    // lets a glowing copy of the planet swell and fade.
    void replayNarration();
    // Places the actor, the arrows and the back button from the visible size: at the end of
    // init, and again when the view size changes (onVisibleSizeChanged), giving what init gives
    // at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    int32_t level = 0;
    // Set by the first arrow tap; later taps are ignored while the page turns.
    bool navigating = false;
    ArmatureModel* actor = nullptr;  // owned by the layer's child list
    engine::Sprite* sky = nullptr;   // the level's sky behind the fitted art; the child list owns it
    engine::Size visibleSize;
    // The arrows and the back button (children of this layer), or null.
    engine::ui::Widget* previousArrow = nullptr;
    engine::ui::Widget* nextArrow = nullptr;
    engine::ui::Widget* backButton = nullptr;

protected:
    GameScene1() = default;
};
