#include "menus/GkLayer.h"

#include <cstdlib>

#include "app/BackButton.h"
#include "app/ScreenParts.h"
#include "app/ScreenPictures.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "games/GameScene1.h"
#include "games/Lookup.h"
#include "menus/HomeLayer.h"
#include "promo/UIDtBtn.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr const char* kScreen = "GkLayer";
constexpr const char* kLayout = "solarsystem/solarsystem_gk.json";
// On narrow views the backdrop's sun at the left edge moves this much further left than the
// level buttons, so that Mercury and Jupiter stay clear of it.
constexpr float kSunClearance = -40;
}  // namespace

Scene* GkLayer::createScene(int arg) {
    Scene* scene = Scene::create();
    // A failed create leaves the scene without a level layer, but the caller still gets a scene to
    // show.
    if (GkLayer* layer = GkLayer::create(arg)) scene->addChild(layer);
    UIDtBtn::PopDating(scene, 0);
    return scene;
}

GkLayer* GkLayer::create(int arg) {
    return createWith(new GkLayer(), [arg](GkLayer* l) { return l->init(arg); });
}

GkLayer::~GkLayer() = default;

bool GkLayer::init(int arg) {
    (void)arg;
    if (!Layer::init()) return false;
    visibleSize = beginMenuScreen(this);
    GameData::showAd(1001);
    layoutRoot = addMenuLayout(this, kScreen, kLayout);
    GameData* data = GameData::sharedGameData();
    panel = layoutChild<ui::ImageView>(layoutRoot, 906, kScreen, kLayout);
    srand48(static_cast<long>(Clock::now()));
    const long pulsing = std::labs(lrand48()) % 8;
    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    for (int i = 0; i < 8; ++i) {
        auto* button = layoutChild<ui::Button>(panel, i, kScreen, kLayout);
        if (button == nullptr) continue;
        button->addTouchEventListener(handler);
        if (i == pulsing) data->DoScale(button, 1.1f);
    }
    backButton = addBackButton(this, handler);
    layoutForView();
    ShowBtnMusic();
    return true;
}

void GkLayer::layoutForView() {
    visibleSize = Director::getInstance()->getVisibleSize();
    placeMenuLayout(layoutRoot);
    movePanelWithItsButtons(panel, visibleSize, kSunClearance);
    placeBackButton(backButton);
}

void GkLayer::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

// The result is dropped because this screen has no music button whose picture would have to follow
// it.
void GkLayer::ShowBtnMusic() { playMenuMusic(); }

void GkLayer::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type == ui::TouchEventType::BEGAN) {
        // Not an action: the chosen level's sheet decodes while the finger is still down.
        auto* card = dynamic_cast<ui::Widget*>(sender);
        if (card != nullptr && card->getTag() >= 0 && card->getTag() <= 7) screenpictures::expect("GameScene1", card->getTag() + 1);
        return;
    }
    if (type != ui::TouchEventType::ENDED) return;
    log("GkLayer>>>>>>>>>>>>>>>>>> click");
    SoundManager::sharedSoundManager()->playClickSound("snd/btn.mp3");
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    const int tag = button->getTag();
    if (tag >= 0 && tag <= 7) {
        Director::getInstance()->replaceScene(
            TransitionPageTurn::create(0.8f, GameScene1::createScene(tag + 1), false));
    } else if (tag == 103) {
        goHome();
    }
}

void GkLayer::goHome() {
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, HomeLayer::createScene(0), true));
}

void GkLayer::onKeyReleased(int keyCode) {
    if (keyCode != KeyCode::kBack) return;
    goHome();
}
