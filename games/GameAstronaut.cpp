#include "games/GameAstronaut.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "actors/BallPool.h"
#include "actors/FloatScore.h"
#include "actors/SpriteModel.h"
#include "app/BackButton.h"
#include "app/ScreenParts.h"
#include "engine/action/Action.h"
#include "engine/asset/Animation.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LayoutReader.h"
#include "games/Lookup.h"
#include "menus/GameOverLayer.h"
#include "menus/GameThemeLayer.h"
#include "menus/Tags.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

namespace {
constexpr const char* kLayout = "solarsystem/solarsystem_game1.json";
constexpr const char* kScreen = "GameAstronaut";
constexpr int kZBar = 6;  // the score bar's z in the layout: above the falling objects (2) and the hearts (4)

// A random value below n from the C library's 48-bit generator (n > 0).
long randomBelow(long n) { return n > 0 ? lrand48() % n : 0; }
}  // namespace

// If the layer fails to initialise, the caller still gets a scene, just an empty one.
Scene* GameAstronaut::createScene(int arg) {
    Scene* scene = Scene::create();
    if (GameAstronaut* layer = GameAstronaut::create(arg)) scene->addChild(layer);
    return scene;
}

GameAstronaut* GameAstronaut::create(int arg) {
    return createWith(new GameAstronaut(), [&](GameAstronaut* l) { return l->init(arg); });
}

GameAstronaut::~GameAstronaut() {}

bool GameAstronaut::init(int) {
    if (!CommonLayer::init()) return false;
    Director* director = Director::getInstance();
    EventDispatcher* dispatcher = director->getEventDispatcher();

    listenForKeyReleases();

    GameData::showAd(1001);
    SoundManager::sharedSoundManager()->stopAllEffectSound();
    SoundManager::sharedSoundManager()->stopBackgroundMusic();
    srand48(static_cast<long>(Clock::now()));

    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    touches->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    touches->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };

    visibleSize = director->getVisibleSize();
    Vec2 origin = director->getVisibleOrigin();

    GameData* data = GameData::sharedGameData();
    data->initAstronaut();
    data->initItem();
    srand48(static_cast<long>(Clock::now()));

    layoutRoot = ui::LayoutReader::widgetFromJsonFile(kLayout);
    if (layoutRoot != nullptr) addChild(layoutRoot, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(touches, this);

    balls.fill(nullptr);

    for (size_t i = 0; i < 2; ++i) {
        Sprite* bg = Sprite::create("picOrbs/game1_bg.qjpg");
        if (bg == nullptr) bg = Sprite::create();  // keeps the scroll working without the picture
        backgrounds[i] = bg;
        addChild(bg, -1);
        bg->setAnchorPoint(Vec2(0, 0));
        bg->setPosition(origin);
    }
    float h0 = backgrounds[0]->getContentSize().height;
    bgTopY = origin.y + visibleSize.height - 20;
    bgBottomY = origin.y - h0;
    backgrounds[0]->setPositionY(bgTopY);
    backgrounds[1]->setPositionY(static_cast<float>(static_cast<int>(origin.y - h0 + visibleSize.height)));

    schedule([this](float dt) { moveBg(dt); }, 8.0f, "moveBg");
    moveBg(0);

    scoreLabel = layoutChild<ui::TextAtlas>(layoutRoot, 1068, kScreen, kLayout);
    score = 0;
    bindCurrentScore(0);

    for (int tag : {1065, 1068, 1066})
        (void)layoutChild<Node>(layoutRoot, tag, kScreen, kLayout);  // logged when missing

    bestLabel = layoutChild<ui::TextAtlas>(layoutRoot, 1066, kScreen, kLayout);
    if (bestLabel != nullptr) {
        char text[32];
        snprintf(text, sizeof text, "%i", data->astScoreMax);
        bestLabel->setString(text);
    }

    for (size_t k = 0; k < 3; ++k) {
        heartIcons[k] = layoutChild<ui::ImageView>(layoutRoot, 10 + int(k), kScreen, kLayout);
        if (heartIcons[k] != nullptr) heartIcons[k]->setLocalZOrder(4);
    }
    // The score bar is drawn above play: nothing that falls covers the digits.
    for (int tag : {1065, 1068, 1066}) {
        if (Node* n = layoutRoot != nullptr ? layoutRoot->getChildByTag(tag) : nullptr) n->setLocalZOrder(kZBar);
    }

    floatScore = RefPtr<FloatScore>::adopt(new FloatScore(this));

    hero = layoutChild<ui::ImageView>(layoutRoot, 1043, kScreen, kLayout);
    if (hero != nullptr) hero->setScale(1.0f);

    for (size_t i = 0; i < 2; ++i) {
        Sprite* half = Sprite::create(i == 0 ? "picOrbs/ui-heart1.qtex" : "picOrbs/ui-heart2.qtex");
        if (half == nullptr) half = Sprite::create();
        heartHalves[i] = half;
        half->setVisible(false);
        half->setScale(0.8f);
        half->setAnchorPoint(i == 0 ? Vec2(1, 0) : Vec2(0, 0));
        addChild(half, 4);
    }

    backButton = addBackButton(this, [this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); });

    musicButton = ui::Button::create("comm/musicOn.qtex");
    musicButton->setScale(0.7f);
    musicButton->addTouchEventListener([this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); });
    musicButton->setTag(kMusicButton);
    musicButton->setVisible(false);
    addChild(musicButton, 110);

    ShowBtnMusic();

    spawnY = visibleSize.height + 100;
    despawnY = -100;
    tickCount = 0;
    layoutForView();

    schedule([this](float dt) { newBalls(dt); }, 0.1f, "newBalls");
    return true;
}

void GameAstronaut::layoutForView() {
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    GameData* data = GameData::quietSharedGameData();
    if (layoutRoot != nullptr) {
        // The hero is the player's: it keeps the place play gave it.
        const Vec2 heroAt = hero != nullptr ? hero->getPosition() : Vec2();
        ui::placeForView(layoutRoot, visibleSize.width);
        if (hero != nullptr) hero->setPosition(heroAt);
        for (int tag : {1065, 1068, 1066})
            if (Node* n = layoutRoot->getChildByTag(tag)) data->AddNodeX(n);
    }
    for (Sprite* bg : backgrounds)
        if (bg != nullptr) bg->setScaleX(visibleSize.width / 960 + 0.03f);
    placeBackButton(dynamic_cast<ui::Button*>(backButton));
    if (musicButton != nullptr)
        musicButton->setPosition(
            Vec2(origin.x + visibleSize.width - musicButton->getContentSize().width / 2, visibleSize.height - 60));
    spawnY = visibleSize.height + 100;
    spawnWidth = static_cast<int32_t>(visibleSize.width);
}

void GameAstronaut::onVisibleSizeChanged(const Size& size) {
    const float oldWidth = visibleSize.width;
    CommonLayer::onVisibleSizeChanged(size);
    layoutForView();
    if (!(oldWidth > 0) || oldWidth == visibleSize.width) return;
    // Spawn and target x lie in [0, width): scaling keeps every fall inside the new width.
    AffineTransform m;
    m.a = visibleSize.width / oldWidth;
    if (hero != nullptr) hero->remapPlace(m);
    for (SpriteModel* ball : balls) {
        if (ball == nullptr) break;
        ball->remapPlace(m);
    }
    if (floatScore) floatScore->remapShown(m);
}

// Each call sends one picture through the view, and the two take turns by the parity of bgPass.
// The 8 second timer matches the time a picture needs to travel its own height, so the next one
// enters as the last one's top edge comes into view.
void GameAstronaut::moveBg(float) {
    Sprite* lead = backgrounds[bgPass % 2 != 0 ? 1 : 0];
    Sprite* other = backgrounds[bgPass % 2 != 0 ? 0 : 1];
    backgrounds[0]->setLocalZOrder(0);
    backgrounds[1]->setLocalZOrder(0);
    lead->setLocalZOrder(1);
    float otherHeight = other->getContentSize().height;
    // Time to cross the view height at one picture height per 8 seconds. A view of 640 and a
    // picture of 1280 give 4 seconds, and the lead, which must also travel its own height, gets
    // 12.
    float d = otherHeight > 0 ? visibleSize.height * 8 / otherHeight : 8.0f;
    // Only the first pass has to move the other picture, which starts on screen. Later it is still
    // running the move it got as lead.
    if (bgPass == 0) other->runAction(MoveTo::create(d, Vec2(other->getPositionX(), bgBottomY)));
    lead->stopAllActions();
    lead->setPositionY(bgTopY);
    lead->runAction(MoveTo::create(d + 8, Vec2(lead->getPositionX(), bgBottomY)));
    ++bgPass;
}

// Moves at a steady 360 units per second whatever the distance: 720 units take 2 seconds. Stopping
// the old move first lets the newest touch win instead of two moves pulling at once.
void GameAstronaut::moveHero(const Vec2& target) {
    if (hero == nullptr) return;
    double dx = double(target.x) - double(hero->getPositionX());
    double dy = double(target.y) - double(hero->getPositionY());
    float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    hero->stopAllActions();
    hero->runAction(Sequence::create({MoveTo::create(d / 360, target)}));
}

bool GameAstronaut::onTouchBegan(Touch* touch, Event* event) {
    Node* target = event->getCurrentTarget();
    log("ccTouchesMoved target%i", target != nullptr ? target->getTag() : -1);
    moveHero(touch->getLocation());
    // Accepting the touch is what makes its later move events arrive here.
    return true;
}

void GameAstronaut::onTouchMoved(Touch* touch, Event*) {
    log("ccTouchesMoved");
    moveHero(touch->getLocation());
}

void GameAstronaut::onTouchEnded(Touch*, Event*) { log("ccTouchesEND..."); }

void GameAstronaut::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    handleMiniGameButton(kScreen, sender, type, {[this] { ShowBtnMusic(); }, [this] { goHome(1.0f); }, {}});
}

void GameAstronaut::onKeyReleased(int keyCode) {
    if (keyCode == KeyCode::kBack) goHome(1.0f);
}

void GameAstronaut::goHome(float) {
    leaveMiniGame(this, [] { return GameThemeLayer::createScene(0); });
}

void GameAstronaut::ShowBtnMusic() { playGameMusic("snd/bg2.mp3"); }

void GameAstronaut::setFloatScore(int delta, const Vec2& point) { setFloatScore(delta, point, 0.01f); }

void GameAstronaut::setFloatScore(int delta, const Vec2& point, float delay) {
    // The change is shown 60 units above the point of the hit.
    const Vec2 p(point.x, point.y + 60);
    bindCurrentScore(delta);
    showScoreChange(floatScore.get(), delta, p, delay, true);
}

// Runs about every 0.1 seconds and divides the work by tick count: a spawn every 8th tick,
// clearing every 3rd and the hit test every 2nd. Clearing comes before the hit test, so a ball
// retired in this tick can't be hit.
void GameAstronaut::newBalls(float) {
    if (gameOver) return;
    ++tickCount;
    if (tickCount % 8 == 0) {
        int kind = static_cast<int>(randomBelow(2));
        if (SpriteModel* ball = getOrCreateBall(kind)) {
            long startX = randomBelow(spawnWidth);
            long targetX = randomBelow(spawnWidth);
            Vec2 from(float(startX), spawnY);
            Vec2 to(float(targetX), despawnY);
            // Dividing by 150 gives all balls the same speed, slanted paths included. A straight
            // fall of 840 units takes 5.6 seconds.
            ball->setPosition(from);
            ball->runAction(MoveTo::create(from.distance(to) / 150, to));
        }
    }
    if (tickCount % 3 == 0) {
        for (SpriteModel* ball : balls) {
            if (ball == nullptr) break;
            // The 10 unit margin catches a ball just before its move ends at despawnY. An exact
            // comparison with the end point would never be true.
            if (ball->state == 1 && ball->getPositionY() < despawnY + 10) {
                ball->state = 0;
                ball->setVisible(false);
            }
        }
    }
    if (tickCount % 2 == 0) monstersCollision();
}

// The falling objects live in the layout root (placed at the layer's origin, so their coordinates
// are the layer's), below the score bar and the hearts, which are raised above them.
SpriteModel* GameAstronaut::getOrCreateBall(int kind) {
    return takeBall(balls, layoutRoot != nullptr ? static_cast<Node*>(layoutRoot) : static_cast<Node*>(this), kind);
}

void GameAstronaut::monstersCollision() {
    if (hero == nullptr) return;
    Rect heroBox = hero->getBoundingBox();
    for (SpriteModel* ball : balls) {
        if (ball == nullptr) break;
        if (ball->state == 0) continue;
        if (!heroBox.intersectsRect(ball->getBoundingBox())) continue;
        SoundManager* sound = SoundManager::sharedSoundManager();
        if (ball->kind == 1) {
            sound->playEffectSound("snd/get_item.mp3");
            setFloatScore(10, ball->getPosition());
            ball->stopAllActions();
            ball->runAction(FadeOut::create(0.1f));
        } else {
            --lives;
            if (lives >= 0 && lives < 3 && heartIcons[size_t(lives)] != nullptr) {
                heartIcons[size_t(lives)]->setVisible(false);
                heartAction(heartIcons[size_t(lives)]->getPosition());
            }
            sound->playEffectSound("snd/get_rock.mp3");
            ball->stopAllActions();
            Animation* breaking = AnimationCache::getInstance()->getAnimation("ani_block_stone");
            if (breaking != nullptr)
                ball->runAction(Spawn::create({Animate::create(breaking), FadeOut::create(0.3f)}));
            else
                ball->runAction(FadeOut::create(0.3f));
        }
        if (lives <= 0) {
            GameOver();
            return;
        }
        ball->state = 0;
    }
}

// Adds delta and redraws the label; a delta of 0 only redraws. The score stops at zero: 5 with a
// delta of -10 becomes 0.
void GameAstronaut::bindCurrentScore(int delta) {
    score += delta;
    if (score < 0) score = 0;
    if (scoreLabel != nullptr) {
        char text[32];
        snprintf(text, sizeof text, "%i", score);
        scoreLabel->setString(text);
    }
}

void GameAstronaut::heartAction(const Vec2& point) {
    for (size_t i = 0; i < 2; ++i) {
        Sprite* half = heartHalves[i];
        half->stopAllActions();
        half->setRotation(0);
        half->setPosition(point);
        half->setVisible(true);
        Action* turn = RotateBy::create(0.2f, i == 0 ? -90.0f : 90.0f);
        Action* drop = MoveTo::create(0.2f, Vec2(point.x, point.y - 50));
        if (i == 0)
            half->runAction(Sequence::create({turn, drop}));
        else
            half->runAction(Sequence::create({turn, drop, CallFunc::create([this]() { heartOver(); })}));
    }
}

void GameAstronaut::heartOver() {
    heartHalves[0]->setVisible(false);
    heartHalves[1]->setVisible(false);
}

void GameAstronaut::GameOver() {
    gameOver = true;
    GameData* data = GameData::sharedGameData();
    const bool newBest = score > data->astScoreMax;
    if (newBest) {
        data->astScoreMax = score;
        data->Doflush();
    }
    if (GameOverLayer* panel = GameOverLayer::create(1, score, newBest)) addChild(panel, 100);
}
