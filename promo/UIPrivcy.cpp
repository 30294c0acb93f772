#include "promo/UIPrivcy.h"

#include <cstdio>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "host/HostBridge.h"
#include "promo/ParentalGate.h"
#include "promo/UIDtBtn.h"

using namespace engine;

int UIPrivcy::showAgent = -1;

void UIPrivcy::PopPriv(Scene* scene, int mode) {
    if (scene == nullptr) {
        log("UIPrivcy::PopPriv: no scene");
        return;
    }
    if (UIPrivcy* layer = UIPrivcy::create(mode)) scene->addChild(layer, 100);
}

UIPrivcy* UIPrivcy::create(int mode) {
    return createWith(new UIPrivcy(), [mode](UIPrivcy* l) { return l->init(mode); });
}

UIPrivcy::~UIPrivcy() = default;

bool UIPrivcy::init(int mode) {
    if (!Layer::init()) return false;
    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    char picture[50];
    std::snprintf(picture, sizeof picture, "gmore/pr%i.png", mode);
    if (ui::Button* privacy = ui::Button::create(picture, picture, "")) {
        privacy->addTouchEventListener(handler);
        privacyButton = privacy;
        privacy->setTag(104);
        addChild(privacy, 110);
    }
    getShowAgent();
    if (showAgent == 1) {
        const char* agreement = UIDtBtn::pkgType == 1 ? "gmore/agent1.png" : "gmore/agent0.png";
        if (ui::Button* agent = ui::Button::create(agreement, agreement, "")) {
            agent->addTouchEventListener(handler);
            agreementButton = agent;
            agent->setTag(105);
            addChild(agent, 110);
        }
    }
    layoutForView();
    return true;
}

void UIPrivcy::layoutForView() {
    const float w = Director::getInstance()->getVisibleSize().width;
    // Centred on the right edge: its picture's left half shows.
    if (privacyButton != nullptr) privacyButton->setPosition(Vec2(w, 30));
    if (agreementButton != nullptr) agreementButton->setPosition(Vec2(w - 60, 100));
}

void UIPrivcy::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void UIPrivcy::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    const int tag = button->getTag();
    // Both dialogs are the host's, for grown-ups: behind the gate when it is on.
    if (tag == 103 || tag == 104) {
        log("UIPrivcy>>>>>>>>>>>>>>>>>> click");
        ParentalGate::guard([] { showPrivcyDlg(1); });
    } else if (tag == 105) {
        log("UIPrivcy>>>>>>>>>>>>>>>>>> showCommAgent click");
        ParentalGate::guard([] { host::showCommAgent(0); });
    }
}

void UIPrivcy::onKeyReleased(int keyCode) { (void)keyCode; }

void UIPrivcy::getShowAgent() {
    log("UIDtBtn::getShowAgent ");
    // Unlike the cached answers of UIDtBtn, this one is replaced on every call. When the host
    // gives none, the value becomes 1, so the agreement button is shown rather than left out.
    if (std::optional<int> r = host::IsShowCommAgent()) {
        log("IsShowCommAgent return = %i", *r);
        showAgent = *r;
    } else {
        showAgent = 1;
    }
}

void UIPrivcy::showPrivcyDlg(int value) {
    log("UIPrivcy::showPrivcyDlg ");
    log("CommonUtils::showPrivcyDlg ");
    host::showPrivcyDlg(value);
}
