#include "games/GameScene1.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "actors/ArmatureModel.h"
#include "app/BackButton.h"
#include "app/ScreenParts.h"
#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "menus/GkLayer.h"
#include "menus/Tags.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr int kZActor = 109;
constexpr int kZButtons = 110;
constexpr float kPageTurn = 0.8f;
// The box the levels' art is drawn in: a 960 x 540 view, and the first level's sun reaching 6
// units above it.
constexpr float kArtWidth = 960;
constexpr float kArtHeight = 552;
}  // namespace

// When the layer cannot be created the result is an empty scene, not null.
Scene* GameScene1::createScene(int level) {
    Scene* scene = Scene::create();
    if (GameScene1* layer = GameScene1::create(level)) scene->addChild(layer);
    return scene;
}

GameScene1* GameScene1::create(int level) {
    GameScene1* layer = new (std::nothrow) GameScene1();
    if (layer == nullptr) return nullptr;
    // Until autorelease is called, this function alone holds the layer, so a failed init is
    // cleaned up with a plain delete. Afterwards the caller has to add it to a parent to keep it
    // alive.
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
        left->setTag(kViewerPreviousArrow);
        addChild(left, kZButtons);
        previousArrow = left;
    }
    if (ui::Button* right = ui::Button::create("picOrbs/sjan0.qtex")) {
        right->setFlippedX(true);
        right->setScale(0.8f);
        right->addTouchEventListener(handler);
        right->setTag(kViewerNextArrow);
        addChild(right, kZButtons);
        nextArrow = right;
    }

    backButton = addBackButton(this, handler);
    layoutForView();

    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](Touch* t, Event*) { return !navigating && planetAt(t->getLocation()) != nullptr; };
    touches->onTouchEnded = [this](Touch* t, Event*) {
        if (!navigating && planetAt(t->getLocation()) != nullptr) replayNarration();
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);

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
        // The level's art is drawn for a 960 x 540 view: it is fitted whole into the visible area
        // (the width on narrow views, the height on wide ones, where a width-only scale would cut
        // the sun and the rings at the top). Its sky is drawn again behind it, at the art's height
        // and widened to the whole view, so that a wide view's sides show more of the same sky
        // (its colours run from top to bottom, so the two meet without a seam), not bare edges.
        const float fit = std::min(visibleSize.width / kArtWidth, visibleSize.height / kArtHeight);
        actor->setPosition(Vec2(visibleSize.width / 2, visibleSize.height / 2));
        actor->setScale(fit);
        Sprite* bg = actor->getBoneSprite("bg");
        if (sky == nullptr && bg != nullptr && bg->getSpriteFrame() != nullptr) {
            sky = Sprite::createWithSpriteFrame(bg->getSpriteFrame());
            if (sky != nullptr) {
                sky->setName("levelSky");
                addChild(sky, kZActor - 1);
            }
        }
        if (sky != nullptr) {
            const Size s = sky->getContentSize();
            const float wide = s.width > 0 ? visibleSize.width / s.width * 1.02f : fit;
            const float tall = s.height > 0 ? visibleSize.height / s.height * 1.02f : fit;
            sky->setPosition(Vec2(visibleSize.width / 2, visibleSize.height / 2));
            sky->setScaleX(std::max(wide, fit));
            sky->setScaleY(std::max(tall, fit));
        }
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
    handleMiniGameButton("GameScene1", sender, type,
                         {{},
                          [this] { goHome(1.0f); },
                          [this](ui::Widget* button) {
                              const int tag = button->getTag();
                              if ((tag != kViewerPreviousArrow && tag != kViewerNextArrow) || navigating) return;
                              navigating = true;
                              level += tag == kViewerNextArrow ? 1 : -1;
                              if (level > 8) level = 1;
                              if (level < 1) level = 8;
                              Director::getInstance()->replaceScene(
                                  TransitionPageTurn::create(kPageTurn, GameScene1::createScene(level), false));
                          }});
}

Node* GameScene1::planetAt(const Vec2& world) const {
    if (actor == nullptr) return nullptr;
    // The name first: it is drawn above the planet.
    for (const char* bone : {"name", "ring_front", "surface", "ring_back"}) {
        Sprite* s = actor->getBoneSprite(bone);
        if (s == nullptr || !s->isVisible() || s->getSpriteFrame() == nullptr) continue;
        const Vec2 p = s->convertToNodeSpace(world);
        const Size size = s->getContentSize();
        if (p.x >= 0 && p.y >= 0 && p.x <= size.width && p.y <= size.height) return s;
    }
    return nullptr;
}

void GameScene1::replayNarration() {
    log("GameScene1: narration of level %d again", static_cast<int>(level));
    char track[32];
    std::snprintf(track, sizeof track, "snd/lumen/%i.mp3", static_cast<int>(level));
    SoundManager* sound = SoundManager::sharedSoundManager();
    if (GameData::sharedGameData()->getBackGroundMusic()) {
        // Asking for the track that plays keeps it going: stop it first to start from the top.
        sound->stopBackgroundMusic();
        sound->playBackgroundMusic(track);
    }
    Sprite* disc = actor != nullptr ? actor->getBoneSprite("surface") : nullptr;
    if (disc == nullptr || disc->getSpriteFrame() == nullptr) return;
    Sprite* glow = Sprite::createWithSpriteFrame(disc->getSpriteFrame());
    if (glow == nullptr) return;
    glow->setName("planetGlow");
    glow->setAnchorPoint(disc->getAnchorPoint());
    glow->setPosition(disc->getPosition());
    glow->setRotation(disc->getRotation());
    glow->setScaleX(disc->getScaleX());
    glow->setScaleY(disc->getScaleY());
    glow->setColor(Color3B{255, 255, 200});
    glow->setOpacity(160);
    actor->addChild(glow, disc->getLocalZOrder() + 1);
    glow->runAction(Sequence::create({
        Spawn::create(
            {ScaleTo::create(0.35f, disc->getScaleX() * 1.3f, disc->getScaleY() * 1.3f), FadeOut::create(0.35f)}),
        CallFunc::create([glow]() { glow->removeFromParent(); }),
    }));
}

void GameScene1::goHome(float) {
    SoundManager::sharedSoundManager()->stopBackgroundMusic();
    leaveMiniGame(this, [] { return GkLayer::createScene(0); });
}

void GameScene1::onKeyReleased(int keyCode) {
    if (keyCode == KeyCode::kBack) goHome(1.0f);
}
