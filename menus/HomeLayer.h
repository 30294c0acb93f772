#pragma once
// The home screen: two large buttons (to level selection and to the game themes, one of them
// pulsing), the exit button and the music switch. Its scene also carries the more buttons and the
// privacy layer.
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"

class HomeLayer : public engine::Layer {
public:
    // A new scene holding a new home layer, then the more buttons (kinds 0 and 1) and the privacy
    // layer. The argument is passed on and ignored.
    static engine::Scene* createScene(int arg);
    // An initialised, autoreleased layer, or null.
    static HomeLayer* create(int arg);
    ~HomeLayer() override;
    std::string typeName() const override { return "HomeLayer"; }

    using engine::Layer::init;  // the layer's own set-up, which this one runs first
    bool init(int arg);
    // Acts on ended touches only: tag 10 level selection, 11 game themes, 102 music switch,
    // 103 exit.
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // The music button's picture and the menu music follow the stored music switch.
    void ShowBtnMusic();
    // The back key (6) asks to exit.
    void onKeyReleased(int keyCode) override;
    // Places the layout and the buttons from the visible size: at the end of init, and again
    // when the view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    engine::Size visibleSize;
    engine::ui::Button* musicButton = nullptr;  // child of this layer
    // Children of this layer (the layout's root, its panel, the exit button), or null.
    engine::ui::Widget* layoutRoot = nullptr;
    engine::ui::Widget* panel = nullptr;
    engine::ui::Button* exitButton = nullptr;

protected:
    HomeLayer() = default;
};
