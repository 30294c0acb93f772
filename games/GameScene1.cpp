#include "games/GameScene1.h"

#include <cstdio>
#include <new>

#include "actors/ArmatureModel.h"
#include "app/BackButton.h"
#include "app/ScreenParts.h"
#include "engine/base/Log.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "menus/GkLayer.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr int kTagPrevious = 10;
constexpr int kTagNext = 11;
constexpr int kZActor = 109;
constexpr int kZButtons = 110;
constexpr float kPageTurn = 0.8f;
}  // namespace

Scene* GameScene1::createScene(int level) {
    Scene* scene = Scene::create();
    if (GameScene1* layer = GameScene1::create(level)) scene->addChild(layer);
    return scene;
}

GameScene1* GameScene1::create(int level) {
    GameScene1* layer = new (std::nothrow) GameScene1();
    if (layer == nullptr) return nullptr;
    if (!layer->init(level)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

GameScene1::~GameScene1() = default;

bool GameScene1::init(int newLevel) {
    if (!CommonLayer::init()) return false;
    Director* director = Director::getInstance();

    listenForKeyReleases();

    GameData::showAd(1001);
    SoundManager::sharedSoundManager()->stopAllEffectSound();
    SoundManager::sharedSoundManager()->stopBackgroundMusic();

    level = newLevel;
    visibleSize = director->getVisibleSize();
    GameData::sharedGameData()->initItem();
    actor = ArmatureModel::create(level);
    if (actor != nullptr) {
        addChild(actor, kZActor);
        actor->stopAndPlay("go");
    } else {
        log("GameScene1: no armature for level %d", static_cast<int>(level));
    }
    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    if (ui::Button* left = ui::Button::create("picOrbs/sjan0.qtex")) {
        left->setScale(0.8f);
        left->addTouchEventListener(handler);
        left->setTag(kTagPrevious);
        addChild(left, kZButtons);
        previousArrow = left;
    }
    if (ui::Button* right = ui::Button::create("picOrbs/sjan0.qtex")) {
        right->setFlippedX(true);
        right->setScale(0.8f);
        right->addTouchEventListener(handler);
        right->setTag(kTagNext);
        addChild(right, kZButtons);
        nextArrow = right;
    }
    backButton = addBackButton(this, handler);
    layoutForView();
    char track[32];
    std::snprintf(track, sizeof track, "snd/lumen/%i.mp3", static_cast<int>(level));
    SoundManager::sharedSoundManager()->playBackgroundMusic(track);
    return true;
}

void GameScene1::layoutForView() {
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    if (actor != nullptr) {
        // The level fills the view's width: drawn at scale 1 on a 960-unit view.
        actor->setPosition(Vec2(visibleSize.width / 2, visibleSize.height / 2));
        actor->setScale(visibleSize.width / 960);
    }
    if (previousArrow != nullptr) previousArrow->setPosition(Vec2(origin.x + 50, visibleSize.height / 2));
    if (nextArrow != nullptr) nextArrow->setPosition(Vec2(origin.x + visibleSize.width - 50, visibleSize.height / 2));
    placeBackButton(dynamic_cast<ui::Button*>(backButton));
}

void GameScene1::onVisibleSizeChanged(const Size& size) {
    CommonLayer::onVisibleSizeChanged(size);
    layoutForView();
}

void GameScene1::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    handleMiniGameButton("GameScene1", sender, type, {{}, [this] { goHome(1.0f); }, [this](ui::Widget* button) {
        const int tag = button->getTag();
        if ((tag != kTagPrevious && tag != kTagNext) || navigating) return;
        navigating = true;
        level += tag == kTagNext ? 1 : -1;
        if (level > 8) level = 1;
        if (level < 1) level = 8;
        Director::getInstance()->replaceScene(TransitionPageTurn::create(kPageTurn, GameScene1::createScene(level), false));
    }});
}

void GameScene1::goHome(float) {
    SoundManager::sharedSoundManager()->stopBackgroundMusic();
    leaveMiniGame(this, [] { return GkLayer::createScene(0); });
}

void GameScene1::onKeyReleased(int keyCode) {
    if (keyCode == KeyCode::kBack) goHome(1.0f);
}
