#include "promo/UIDtBtn.h"

#include <cstdlib>
#include <ctime>

#include "engine/action/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "host/HostBridge.h"
#include "promo/ParentalGate.h"
#include "promo/UIDating.h"

using namespace engine;

int UIDtBtn::showTime = -1;
int UIDtBtn::pkgType = -1;
int UIDtBtn::today = 0;

namespace {

// Gives the local date as one number whose order is the order of the days: 9 March 2024 becomes
// 20240309. If formatting fails the result is 0, which is before any positive open day.
int localDate() {
    const std::tm t = Clock::localNow();
    char buf[100];
    if (std::strftime(buf, sizeof buf, "%Y%m%d", &t) == 0) return 0;
    return int(std::strtol(buf, nullptr, 10));
}

}  // namespace

void UIDtBtn::PopDating(Scene* scene, int kind) {
    // Both answers are fetched before the date check, so pkgType is filled for the privacy layer
    // even on days when no button is added.
    getShowTime();
    getPkgType();
    today = localDate();
    if (today < showTime) return;
    if (scene == nullptr) {
        log("UIDtBtn::PopDating: no scene");
        return;
    }
    if (UIDtBtn* layer = UIDtBtn::create(kind)) scene->addChild(layer, 100);
}

UIDtBtn* UIDtBtn::create(int kind) {
    return createWith(new UIDtBtn(), [kind](UIDtBtn* l) {
        if (!l->Layer::init()) return false;
        l->mode = kind;
        return l->initDtBtn();
    });
}

UIDtBtn::~UIDtBtn() = default;

bool UIDtBtn::initDtBtn() {
    if (today < showTime) return true;
    const char* picture = "gmore/dt/morexuexi.png";
    if (mode != 1) {
        picture = pkgType == 1   ? "gmore/dt/more.qtex"
                  : pkgType == 2 ? "gmore/dt/more_kelv.qtex"
                                 : "gmore/dt/button5.qtex";
    }
    ui::Button* more = ui::Button::create(picture, picture, "");
    if (more == nullptr) return true;  // the picture is missing (logged): no button
    more->addTouchEventListener([this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); });
    more->setTag(104);
    moreButton = more;
    layoutForView();
    addChild(more, 110);
    if (mode == 0)
        more->runAction(
            RepeatForever::create(Sequence::create({RotateTo::create(1.4f, 30), RotateTo::create(1.4f, -30)})));
    return true;
}

void UIDtBtn::layoutForView() {
    if (moreButton == nullptr) return;
    // The visible origin is not added: the button keeps to the area's size only.
    const Size visible = Director::getInstance()->getVisibleSize();
    if (mode == 1)
        moreButton->setPosition(Vec2(visible.width - 70, visible.height - 70));
    else
        moreButton->setPosition(Vec2(visible.width - 60, visible.height / 2));
}

void UIDtBtn::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void UIDtBtn::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    log("UIDtBtn>>>>>>>>>>>>>>>>>> click");
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr || (button->getTag() != 103 && button->getTag() != 104)) return;
    if (mode == 1) {
        disableExitDialog(1);
        UIDating::PopDating(Director::getInstance()->getRunningScene(), 0);
        return;
    }
    // The promotion button leaves the game for the host: a grown-up's tap, when the gate is on.
    ParentalGate::guard([] {
        disableExitDialog(1);
        SimpleAudioEngine::getInstance()->stopBackgroundMusic(false);
        log("UIDtBtn::showApp android ");
        host::showApp("TMS_APP");
    });
}

void UIDtBtn::onKeyReleased(int keyCode) { (void)keyCode; }

void UIDtBtn::disableExitDialog(int value) {
    log("UIDtBtn::disableExitDialog ");
    log("CommonUtils::disableExitDialog ");
    host::disableExitDialog(value);
}

void UIDtBtn::getShowTime() {
    log("UIDtBtn::getShowTime ");
    if (showTime >= 0) return;
    if (std::optional<int> r = host::getOpenday()) {
        log("getShowTime return = %i", *r);
        showTime = *r;  // a negative answer is kept too: the host is asked again next time
    } else {
        // Without an answer the open day becomes 0. That counts as known, so the host is not asked
        // again, and no date is before it, so the button shows.
        showTime = 0;
    }
}

void UIDtBtn::getPkgType() {
    log("UIDtBtn::getPkgType ");
    if (pkgType >= 0) return;
    if (std::optional<int> r = host::getPkgType()) {
        log("getPkgType return = %i", *r);
        pkgType = *r;
    } else {
        pkgType = 0;
    }
}
