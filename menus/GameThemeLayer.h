#pragma once
// The game-theme screen: a card per arcade game with its stored best score, the two start buttons
// (one pulsing) and a back button to the home screen. Its scene also carries the kind-0 more
// button. It neither starts nor stops the music.
#include <array>

#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

class GameThemeLayer : public engine::Layer {
public:
    // A new scene holding a new theme layer, then the kind-0 more button. The argument is ignored.
    static engine::Scene* createScene(int arg);
    static GameThemeLayer* create(int arg);
    ~GameThemeLayer() override;
    std::string typeName() const override { return "GameThemeLayer"; }

    using engine::Layer::init;  // the layer's own set-up, which this one runs first
    bool init(int arg);
    // Acts on ended touches only: tag 0 the moon game, 1 the astronaut game, 103 back home.
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // Back to the home screen, turning the page backwards.
    void goHome();
    // The back key (6) goes home.
    void onKeyReleased(int keyCode) override;
    // Places the layout and the buttons from the visible size: at the end of init, and again
    // when the view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    engine::Size visibleSize;
    // 0: the moon game's best score, 1: the astronaut game's (children of the layout).
    std::array<engine::ui::TextAtlas*, 2> bestScoreLabels{};
    // The layout's root and panel and the back button (children of this layer), or null.
    engine::ui::Widget* layoutRoot = nullptr;
    engine::ui::Widget* panel = nullptr;
    engine::ui::Button* backButton = nullptr;

protected:
    GameThemeLayer() = default;
};
