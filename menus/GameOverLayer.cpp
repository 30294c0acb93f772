#include "menus/GameOverLayer.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "games/Lookup.h"
#include "menus/GameThemeLayer.h"
#include "menus/Tags.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr const char* kLayout = "solarsystem/solarsystem_win.json";
// The new-best badge in the panel's coordinates: on the card's upper right, beside the result
// icon and clear of the score strip and the buttons.
const Vec2 kBadgeAt(845, 446);
constexpr float kBadgeScale = 0.6f;
}  // namespace

GameOverLayer::~GameOverLayer() = default;

GameOverLayer* GameOverLayer::create(int gameKind, int score, bool newBest) {
    return createWith(new GameOverLayer(), [&](GameOverLayer* l) { return l->init(gameKind, score, newBest); });
}

bool GameOverLayer::init(int kind, int score, bool newBest) {
    if (!Layer::init()) return false;
    gameKind = kind;
    SoundManager::sharedSoundManager()->stopAllEffectSound();

    listenForKeyReleases();

    visibleSize = Director::getInstance()->getVisibleSize();

    layoutRoot = addMenuLayout(this, "GameOverLayer", kLayout);
    GameData::showAd(1002);

    panel = layoutChild<ui::ImageView>(layoutRoot, kLayoutPanel, "GameOverLayer", kLayout);
    if (auto* label = layoutChild<ui::TextAtlas>(panel, kResultScore, "GameOverLayer", kLayout)) {
        char text[32];
        snprintf(text, sizeof text, "%i", score);
        label->setString(text);
    }

    auto* icon = layoutChild<ui::ImageView>(panel, kResultIcon, "GameOverLayer", kLayout);
    SoundManager* sound = SoundManager::sharedSoundManager();
    if (newBest) {
        // A child's own record is a win whatever the bands say: the cheer in place of the band's
        // sound, the badge beside the icon, and never the "try again" face.
        sound->playEffectSound("snd/cheer.mp3");
        if (icon) {
            icon->loadTexture(score > 200 ? "picOrbs/win/win_icon1.qtex" : "picOrbs/win/win_icon2.qtex");
            if (score > 200) icon->setScale(1.5f);
        }
        if (Sprite* badge = Sprite::create("picOrbs/win/new_best.qtex")) {
            badge->setName("newBest");
            Node* holder = panel != nullptr ? static_cast<Node*>(panel) : static_cast<Node*>(this);
            badge->setPosition(panel != nullptr ? kBadgeAt
                                                : Vec2(visibleSize.width / 2 + 160, visibleSize.height / 2 + 170));
            badge->setScale(0.2f);
            badge->runAction(Sequence::create({DelayTime::create(0.15f), ScaleTo::create(0.25f, kBadgeScale * 1.2f),
                                               ScaleTo::create(0.12f, kBadgeScale)}));
            holder->addChild(badge, 5);
        }
    } else if (score > 200) {
        sound->playEffectSound("snd/win.mp3");
        if (icon) {
            icon->loadTexture("picOrbs/win/win_icon1.qtex");
            icon->setScale(1.5f);
        }
    } else if (score > 100) {
        sound->playEffectSound("snd/win.mp3");
        if (icon) icon->loadTexture("picOrbs/win/win_icon2.qtex");
    } else {
        sound->playEffectSound("snd/lose.mp3");
        if (icon) {
            icon->loadTexture("picOrbs/win/win_icon3.qtex");
            icon->setScale(0.8f);
        }
    }

    for (int tag : {kResultGamesButton, kResultAgainButton}) {
        auto* button = layoutChild<ui::Button>(panel, tag, "GameOverLayer", kLayout);
        if (button == nullptr) continue;
        button->addTouchEventListener([this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); });
    }
    layoutForView();
    return true;
}

void GameOverLayer::layoutForView() {
    visibleSize = Director::getInstance()->getVisibleSize();
    placeMenuLayout(layoutRoot);
    movePanelWithItsButtons(panel, visibleSize);
}

void GameOverLayer::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void GameOverLayer::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    log("GameOverLayer>>>>>>>>>>>>>>>>>> click");
    SoundManager::sharedSoundManager()->playClickSound("snd/btn.mp3");
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (button == nullptr) return;
    Scene* next = nullptr;
    switch (button->getTag()) {
        case kResultAgainButton: next = gameKind == 0 ? GameMoon::createScene(0) : GameAstronaut::createScene(0); break;
        case kResultGamesButton: next = GameThemeLayer::createScene(0); break;
        default: return;
    }
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, next, false));
}

void GameOverLayer::onKeyReleased(int keyCode) {
    if (keyCode != KeyCode::kBack) return;
    GameData::sharedGameData()->ExitGame();
}
