#pragma once
// The home scene's privacy button and, when the host wants it, the user-agreement button. The
// dialogs are the host's: a tap only asks the host to show them. The host is asked whether it wants
// the agreement button every time the layer is built. Main thread only.
#include <string>

#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

class UIPrivcy : public engine::Layer {
public:
    // Adds a layer of `mode` (it picks the privacy picture "gmore/pr<mode>.png") to `scene` at
    // z-order 100.
    static void PopPriv(engine::Scene* scene, int mode);
    static UIPrivcy* create(int mode);
    ~UIPrivcy() override;
    std::string typeName() const override { return "UIPrivcy"; }

    using engine::Layer::init;
    bool init(int mode);
    // Acts on ended touches: 103 and 104 the privacy dialog, 105 the user agreement.
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    // No key listener: the screens beneath handle the back key.
    void onKeyReleased(int keyCode) override;
    // Puts the buttons at the right edge of the visible area: at the end of init, and again when
    // the view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;
    // The privacy and agreement buttons (children of this layer), or null.
    engine::Node* privacyButton = nullptr;
    engine::Node* agreementButton = nullptr;

    static void getShowAgent();
    static void showPrivcyDlg(int value);

    // Process-wide: the host's latest answer to IsShowCommAgent (1 shows the agreement button),
    // -1 until asked.
    static int showAgent;

protected:
    UIPrivcy() = default;
};
