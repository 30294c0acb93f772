#include "menus/GameThemeLayer.h"

#include <cstdio>
#include <cstdlib>

#include "app/BackButton.h"
#include "app/ScreenParts.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "games/Lookup.h"
#include "menus/HomeLayer.h"
#include "promo/UIDtBtn.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr const char* kScreen = "GameThemeLayer";
constexpr const char* kLayout = "solarsystem/solarsystem_gamegk.json";
// The games' picture cards, which start their games as the play buttons 0 and 1 do.
constexpr int kMoonCard = 11;
constexpr int kAstronautCard = 12;
}  // namespace

Scene* GameThemeLayer::createScene(int arg) {
    Scene* scene = Scene::create();
    // If the layer can't be created, the scene is still returned, with just what PopDating puts in
    // it.
    if (GameThemeLayer* layer = GameThemeLayer::create(arg)) scene->addChild(layer);
    UIDtBtn::PopDating(scene, 0);
    return scene;
}

GameThemeLayer* GameThemeLayer::create(int arg) {
    return createWith(new GameThemeLayer(), [arg](GameThemeLayer* l) { return l->init(arg); });
}

GameThemeLayer::~GameThemeLayer() = default;

bool GameThemeLayer::init(int arg) {
    (void)arg;
    if (!Layer::init()) return false;
    visibleSize = beginMenuScreen(this);
    layoutRoot = addMenuLayout(this, kScreen, kLayout);
    GameData::showAd(1002);
    GameData* data = GameData::sharedGameData();
    panel = layoutChild<ui::ImageView>(layoutRoot, 906, kScreen, kLayout);
    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    for (int i = 0; i < 2; ++i) {
        auto* card = layoutChild<ui::ImageView>(panel, 11 + i, kScreen, kLayout);
        if (card != nullptr) {
            // A child taps the big picture as often as the button: the card starts its game too.
            card->setTouchEnabled(true);
            card->addTouchEventListener(handler);
        }
        ui::TextAtlas*& best = bestScoreLabels[size_t(i)];
        best = layoutChild<ui::TextAtlas>(card, 21 + i, kScreen, kLayout);
        if (best != nullptr) {
            char text[16];
            std::snprintf(text, sizeof text, "%i", i == 0 ? data->moonScoreMax : data->astScoreMax);
            best->setString(text);
        }
        (void)layoutChild<Node>(panel, 1005 + 2 * i, kScreen, kLayout);  // logged once when missing
    }
    srand48(static_cast<long>(Clock::now()));
    const long pulsing = std::labs(lrand48()) % 2;
    for (int j = 0; j < 2; ++j) {
        auto* button = layoutChild<ui::Button>(panel, j, kScreen, kLayout);
        if (button == nullptr) continue;
        button->addTouchEventListener(handler);
        if (j == pulsing) data->DoScale(button, 1.1f);
    }
    backButton = addBackButton(this, handler);
    layoutForView();
    return true;
}

void GameThemeLayer::layoutForView() {
    visibleSize = Director::getInstance()->getVisibleSize();
    GameData* data = GameData::quietSharedGameData();
    placeMenuLayout(layoutRoot);
    if (panel != nullptr) {
        for (int tag : {11, 1005, 12, 1007})
            if (Node* n = panel->getChildByTag(tag)) data->AddNodeX(n);
        for (int tag : {0, 1})
            if (Node* button = dynamic_cast<ui::Button*>(panel->getChildByTag(tag))) data->AddNodeX(button);
        movePanelWithItsButtons(panel, visibleSize);
    }
    placeBackButton(backButton);
}

void GameThemeLayer::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void GameThemeLayer::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    log("GameThemeLayer>>>>>>>>>>>>>>>>>> click");
    SoundManager::sharedSoundManager()->playClickSound("snd/btn.mp3");
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    switch (button->getTag()) {
        case 0:
        case kMoonCard:
            Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, GameMoon::createScene(0), false));
            break;
        case 1:
        case kAstronautCard:
            Director::getInstance()->replaceScene(
                TransitionPageTurn::create(0.8f, GameAstronaut::createScene(0), false));
            break;
        case 103: goHome(); break;
        default: break;
    }
}

void GameThemeLayer::goHome() {
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, HomeLayer::createScene(0), true));
}

void GameThemeLayer::onKeyReleased(int keyCode) {
    if (keyCode != KeyCode::kBack) return;
    goHome();
}
