#pragma once
// The level selection screen: eight level buttons (tag t opens level t + 1; one pulses) and a back
// button to the home screen. It starts the menu music when the music switch is on. Its scene also
// carries the kind-0 more button.
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"

class GkLayer : public engine::Layer {
public:
    // A new scene holding a new level layer, then the kind-0 more button. The argument is ignored.
    static engine::Scene* createScene(int arg);
    static GkLayer* create(int arg);
    ~GkLayer() override;
    std::string typeName() const override { return "GkLayer"; }

    using engine::Layer::init;  // the layer's own set-up, which this one runs first
    bool init(int arg);
    // Acts on ended touches only: tags 0 to 7 open levels 1 to 8, 103 back home.
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // Back to the home screen, turning the page backwards.
    void goHome();
    // Starts "snd/bg.mp3" at volume 0.9 when the music switch is on.
    void ShowBtnMusic();
    // The back key (6) goes home.
    void onKeyReleased(int keyCode) override;
    // Places the layout and the buttons from the visible size: at the end of init, and again
    // when the view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    engine::Size visibleSize;
    // The layout's root and panel and the back button (children of this layer), or null.
    engine::ui::Widget* layoutRoot = nullptr;
    engine::ui::Widget* panel = nullptr;
    engine::ui::Button* backButton = nullptr;

protected:
    GkLayer() = default;
};
