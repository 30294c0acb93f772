#pragma once
// The result panel laid over a finished arcade game (added by the game to its own layer at
// z-order 100): the score, one of three result icons by score band, a win or lose sound, and two
// buttons: play the same game again, or go back to the game-theme screen. A score that beat the
// stored best is celebrated whatever its band: the badge `newBest` and a cheer.
#include <cstdint>

#include "engine/base/Types.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

class GameOverLayer : public engine::Layer {
public:
    // gameKind: 0 the moon game, anything else (1) the astronaut game.
    // newBest: the score beat the game's stored best (the game has stored it already).
    static GameOverLayer* create(int gameKind, int score, bool newBest = false);
    ~GameOverLayer() override;
    std::string typeName() const override { return "GameOverLayer"; }

    using engine::Layer::init;  // the layer's own set-up, which this one runs first
    bool init(int gameKind, int score, bool newBest = false);
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    void onKeyReleased(int keyCode) override;
    // Places the layout and the buttons from the visible size: at the end of init, and again
    // when the view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    int32_t gameKind = 0;
    engine::Size visibleSize;
    // The layout's root and panel (children of this layer), or null.
    engine::ui::Widget* layoutRoot = nullptr;
    engine::ui::Widget* panel = nullptr;
};
