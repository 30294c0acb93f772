#include "menus/HomeLayer.h"

#include "app/ScreenParts.h"

#include <cstdlib>

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "games/Lookup.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "promo/ParentalGate.h"
#include "promo/UIDtBtn.h"
#include "promo/UIPrivcy.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr const char* kScreen = "HomeLayer";
constexpr const char* kLayout = "solarsystem/solarsystem_bt.json";
// On narrow views the backdrop's sun in the lower left moves this much further left than the
// buttons, so that it stays clear of the Planets button.
constexpr float kSunClearance = -40;
}  // namespace

Scene* HomeLayer::createScene(int arg) {
    Scene* scene = Scene::create();
    // The parts below are added even when the layer could not be created, so the scene is never
    // null because of that failure.
    if (HomeLayer* layer = HomeLayer::create(arg)) scene->addChild(layer);
    UIDtBtn::PopDating(scene, 0);
    UIDtBtn::PopDating(scene, 1);
    UIPrivcy::PopPriv(scene, 2);
    return scene;
}

HomeLayer* HomeLayer::create(int arg) {
    return createWith(new HomeLayer(), [arg](HomeLayer* l) { return l->init(arg); });
}

HomeLayer::~HomeLayer() = default;

bool HomeLayer::init(int arg) {
    (void)arg;
    if (!Layer::init()) return false;
    visibleSize = beginMenuScreen(this);
    layoutRoot = addMenuLayout(this, kScreen, kLayout);
    GameData::showAd(1002);
    GameData* data = GameData::sharedGameData();
    panel = layoutChild<ui::ImageView>(layoutRoot, 906, kScreen, kLayout);
    srand48(static_cast<long>(Clock::now()));
    const long pulsing = std::labs(lrand48()) % 2;
    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    for (int i = 0; i < 2; ++i) {
        auto* button = layoutChild<ui::Button>(panel, 10 + i, kScreen, kLayout);
        if (button == nullptr) continue;
        button->addTouchEventListener(handler);
        if (i == pulsing) data->DoScale(button, 1.1f);
    }
    (void)layoutChild<Node>(panel, 951, kScreen, kLayout);  // logged once when missing
    exitButton = ui::Button::create("comm/exit.qtex", "comm/exit2.qtex", "");
    if (exitButton != nullptr) {
        exitButton->setScale(0.5f);
        exitButton->addTouchEventListener(handler);
        exitButton->setTag(103);
        addChild(exitButton, 110);
    }
    musicButton = ui::Button::create("comm/musicOn.qtex", "", "");
    if (musicButton != nullptr) {
        musicButton->setScale(0.7f);
        musicButton->addTouchEventListener(handler);
        musicButton->setTag(102);
        addChild(musicButton, 110);
    }
    layoutForView();
    ShowBtnMusic();
    return true;
}

void HomeLayer::layoutForView() {
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    GameData* data = GameData::quietSharedGameData();
    placeMenuLayout(layoutRoot);
    if (panel != nullptr) {
        for (int tag : {10, 11})
            if (Node* button = panel->getChildByTag(tag)) data->AddNodeX(button);
        Node* title = panel->getChildByTag(951);
        if (title != nullptr) data->AddNodeX(title);
        const float before = panel->getPositionX();
        movePanelWithItsButtons(panel, visibleSize, kSunClearance);
        // The title belongs to the screen, not to the buttons: it stays centred between the music
        // switch and the more-games buttons.
        const float moved = panel->getPositionX() - before;
        if (title != nullptr && moved != 0) title->setPositionX(title->getPositionX() - (moved - kSunClearance));
    }
    // The exit button keeps its corner whatever the origin.
    if (exitButton != nullptr) exitButton->setPosition(Vec2(50, 50));
    if (musicButton != nullptr)
        musicButton->setPosition(Vec2(origin.x + musicButton->getContentSize().width / 2, visibleSize.height - 50));
}

void HomeLayer::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void HomeLayer::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    log("HomeLayer>>>>>>>>>>>>>>>>>> click");
    SoundManager::sharedSoundManager()->playClickSound("snd/btn.mp3");
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    switch (button->getTag()) {
        case 10:
            Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, GkLayer::createScene(0), false));
            break;
        case 11:
            Director::getInstance()->replaceScene(
                TransitionPageTurn::create(0.8f, GameThemeLayer::createScene(0), false));
            break;
        case 102:
            SoundManager::sharedSoundManager()->toggleMusicSwitch();
            ShowBtnMusic();
            break;
        case 103: ParentalGate::guard([] { GameData::sharedGameData()->ExitGame(); }); break;
        default: break;
    }
}

void HomeLayer::ShowBtnMusic() {
    // playMenuMusic both acts on the music and reports which picture fits, so it has to be called
    // even when there is no button.
    const char* picture = playMenuMusic() ? "comm/musicOn.qtex" : "comm/musicOff.qtex";
    if (musicButton != nullptr) musicButton->loadTextureNormal(picture);
}

void HomeLayer::onKeyReleased(int keyCode) {
    if (keyCode != KeyCode::kBack) return;
    GameData::sharedGameData()->ExitGame();
}
