#pragma once
// The more buttons over the menu scenes, one button per layer: kind 0, the promotion button
// (rocking at the middle of the right edge; a tap hands "TMS_APP" to the host), and kind 1, the
// more-games button (still, in the upper right corner; a tap opens the more-games panel).
//
// Buttons are added from the host's open day on: the local date (YYYYMMDD) is taken on every
// PopDating and compared with the open day the host gave. The open day and the package type are
// asked of the host once per process (again while the stored answer is negative) and shared by
// every layer and the privacy layer. Main thread only.
#include <string>

#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

class UIDtBtn : public engine::Layer {
public:
    // Adds a layer of `kind` to `scene` at z-order 100 unless today is before the open day.
    static void PopDating(engine::Scene* scene, int kind);
    static void PopDating(engine::Scene* scene) { PopDating(scene, 0); }
    static UIDtBtn* create(int kind);
    ~UIDtBtn() override;
    std::string typeName() const override { return "UIDtBtn"; }

    using engine::Layer::init;
    // Builds the button of `mode` (nothing before the open day).
    virtual bool initDtBtn();
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // No key listener: the screens beneath handle the back key.
    void onKeyReleased(int keyCode) override;
    // Puts the button at its edge of the visible area: at the end of initDtBtn, and again when
    // the view size changes (onVisibleSizeChanged), giving what initDtBtn gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    static void disableExitDialog(int value);
    static void getShowTime();
    static void getPkgType();

    // Process-wide: the open day and the package type (-1 until the host has answered), and the
    // local date of the latest PopDating.
    static int showTime;
    static int pkgType;
    static int today;

    int mode = 0;
    engine::Node* moreButton = nullptr;  // child of this layer, or null (nothing shown)

protected:
    UIDtBtn() = default;
};
