#include "games/GameMoon.h"

#include <cstdio>
#include <cstdlib>

#include "actors/ArmatureModel.h"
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
constexpr const char* kLayout = "solarsystem/solarsystem_game2.json";
constexpr const char* kScreen = "GameMoon";
constexpr float kArmSwing = 12;  // how much wider than on the ground the astronaut's pose gets in the air
constexpr int kZBar = 6;         // the score bar's and the countdown's z in the layout: above the flying objects (2)

// Gives 0 to n - 1, so randomBelow(5) is 0 to 4. The test on n keeps a zero range, such as half of
// a very small height, from dividing by zero.
long randomBelow(long n) { return n > 0 ? lrand48() % n : 0; }
}  // namespace

const float GameMoon::kJumpTime[kDifficultyRows] = {0.7f,  0.7f,  0.65f, 0.65f, 0.6f,  0.6f,
                                                    0.55f, 0.55f, 0.4f,  0.4f,  0.35f, 0.35f};
const float GameMoon::kFlightTime[kDifficultyRows] = {6.0f, 5.0f, 4.7f, 4.4f, 4.0f, 3.8f,
                                                      3.6f, 3.2f, 3.0f, 2.7f, 2.5f, 2.0f};

// When the layer cannot be created the result is an empty scene, not null.
Scene* GameMoon::createScene(int difficulty) {
    Scene* scene = Scene::create();
    if (GameMoon* layer = GameMoon::create(difficulty)) scene->addChild(layer);
    return scene;
}

GameMoon* GameMoon::create(int difficulty) {
    return createWith(new GameMoon(), [&](GameMoon* l) { return l->init(difficulty); });
}

GameMoon::~GameMoon() {}

bool GameMoon::init(int arg) {
    if (!CommonLayer::init()) return false;
    Director* director = Director::getInstance();
    EventDispatcher* dispatcher = director->getEventDispatcher();
    GameData* data = GameData::sharedGameData();

    listenForKeyReleases();

    GameData::showAd(1001);
    SoundManager::sharedSoundManager()->stopAllEffectSound();
    SoundManager::sharedSoundManager()->stopBackgroundMusic();
    data->initItem();
    GameData::showAd(1001);
    srand48(static_cast<long>(Clock::now()));

    if (arg < 0 || arg >= kDifficultyRows) {
        log("GameMoon: difficulty %d outside 0 to %d, using 0", arg, kDifficultyRows - 1);
        arg = 0;
    }
    difficulty = arg;

    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    touches->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    touches->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    touches->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };

    visibleSize = director->getVisibleSize();
    Vec2 origin = director->getVisibleOrigin();

    data->initAstronaut();
    data->initItem();
    srand48(static_cast<long>(Clock::now()));

    layoutRoot = ui::LayoutReader::widgetFromJsonFile(kLayout);
    if (layoutRoot != nullptr) addChild(layoutRoot, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(touches, this);

    paused = true;

    stagePanel = layoutChild<ui::ImageView>(layoutRoot, 906, kScreen, kLayout);
    floatScore =
        RefPtr<FloatScore>::adopt(new FloatScore(stagePanel != nullptr ? static_cast<Node*>(stagePanel) : this));

    scoreLabel = layoutChild<ui::TextAtlas>(layoutRoot, 1076, kScreen, kLayout);
    bestLabel = layoutChild<ui::TextAtlas>(layoutRoot, 1075, kScreen, kLayout);
    if (bestLabel != nullptr) {
        char text[32];
        snprintf(text, sizeof text, "%i", data->moonScoreMax);
        bestLabel->setString(text);
    }

    score = 0;
    bindCurrentScore();

    timeLeft = 60;
    timeLabel = layoutChild<ui::TextAtlas>(layoutRoot, 1058, kScreen, kLayout);
    // The score bar and the countdown are drawn above play: nothing that flies covers them.
    if (layoutRoot != nullptr)
        for (Node* n : layoutRoot->getChildren())
            if (n != stagePanel) n->setLocalZOrder(kZBar);

    for (int tag : {1074, 1075, 1076})
        (void)layoutChild<Node>(layoutRoot, tag, kScreen, kLayout);  // logged when missing
    layoutForView();

    Node* stage = stagePanel != nullptr ? static_cast<Node*>(stagePanel) : static_cast<Node*>(this);
    auto* marker = layoutChild<ui::ImageView>(stagePanel, 10, kScreen, kLayout);
    Vec2 markerPos = marker != nullptr ? marker->getPosition() : Vec2(visibleSize.width / 2, 100);
    if (marker != nullptr) marker->setVisible(false);

    astronaut = ArmatureModel::create();
    if (astronaut != nullptr) {
        astronaut->setScale(0.4f);
        if (!astronaut->init("astronaut")) log("GameMoon: no armature named astronaut");
        astronaut->setPosition(markerPos);
        stage->addChild(astronaut, 2);
        astronaut->stopAndPlay("normal");
    }
    groundPos = markerPos;

    SoundManager::sharedSoundManager()->playEffectSound("snd/moontips.mp3");

    if (auto* tip = layoutChild<ui::ImageView>(stagePanel, 1093, kScreen, kLayout)) {
        tipBanner = tip;
        Vec2 p = tip->getPosition();
        tip->setPositionX(-500);
        tip->runAction(Sequence::create({
            MoveTo::create(0.2f, p),
            DelayTime::create(3.0f),
            MoveTo::create(0.2f, Vec2(visibleSize.width + 500, p.y)),
            CallFunc::create([this]() { tipsOver(); }),
        }));
    } else {
        scheduleOnce([this](float) { tipsOver(); }, 3.4f, "tipsOver");
    }

    backButton = addBackButton(this, [this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); });

    musicButton = ui::Button::create("comm/musicOn.qtex");
    musicButton->setScale(0.7f);
    musicButton->setPosition(
        Vec2(origin.x + visibleSize.width - musicButton->getContentSize().width / 2, visibleSize.height - 60));
    musicButton->addTouchEventListener([this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); });
    musicButton->setTag(kMusicButton);
    musicButton->setVisible(false);
    addChild(musicButton, 110);

    ShowBtnMusic();
    balls.fill(nullptr);
    schedule([this](float dt) { newBalls(dt); }, 0.1f, "newBalls");
    return true;
}

void GameMoon::layoutForView() {
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    GameData* data = GameData::quietSharedGameData();
    if (layoutRoot != nullptr) {
        // The tip banner is in flight (or gone off the right edge): it keeps the place it has.
        const Vec2 tipAt = tipBanner != nullptr ? tipBanner->getPosition() : Vec2();
        ui::placeForView(layoutRoot, visibleSize.width);
        if (tipBanner != nullptr) tipBanner->setPosition(tipAt);
        for (int tag : {1074, 1075, 1076})
            if (Node* n = layoutRoot->getChildByTag(tag)) data->AddNodeX(n);
    }
    if (stagePanel != nullptr)
        if (Node* marker = stagePanel->getChildByTag(10)) groundPos = marker->getPosition();
    placeBackButton(dynamic_cast<ui::Button*>(backButton));
    if (musicButton != nullptr)
        musicButton->setPosition(
            Vec2(origin.x + visibleSize.width - musicButton->getContentSize().width / 2, visibleSize.height - 60));
}

void GameMoon::onVisibleSizeChanged(const Size& size) {
    const float oldWidth = visibleSize.width;
    CommonLayer::onVisibleSizeChanged(size);
    layoutForView();
    if (!(oldWidth > 0) || oldWidth == visibleSize.width) return;
    AffineTransform player;
    player.a = visibleSize.width / oldWidth;
    if (astronaut != nullptr) astronaut->remapPlace(player);
    if (tipBanner != nullptr) tipBanner->remapPlace(player);
    if (floatScore) floatScore->remapShown(player);
    // x' = (x + 20) k - 20: entry at -20 and exit at width + 20 map onto the new ones, so a
    // flight still ends beyond the freeing line at width + 10.
    AffineTransform flight;
    flight.a = (visibleSize.width + 40) / (oldWidth + 40);
    flight.tx = 20 * flight.a - 20;
    for (SpriteModel* ball : balls) {
        if (ball == nullptr) break;
        ball->remapPlace(flight);
    }
}

void GameMoon::tipsOver() { paused = false; }

bool GameMoon::onTouchBegan(Touch* touch, Event*) {
    // The flag is cleared before the touch is sorted out, so a second finger cannot start another
    // jump. Each path from here must lead to JumpOver or onTouchCancelled, or jumping stays
    // blocked.
    if (!canJump) return false;
    canJump = false;
    // A touch on the astronaut is claimed, which brings the move and end events: it drags, and the
    // jump comes on release. A touch elsewhere jumps at once and returns false, since nothing
    // further is needed from it.
    if (astronaut != nullptr && astronaut->getBoundingBox().containsPoint(touch->getLocation())) return true;
    Jump(0);
    return false;
}

void GameMoon::onTouchMoved(Touch* touch, Event*) {
    log("ccTouchesMoved");
    if (astronaut == nullptr) return;
    // Its jump reaches the top of the view: there the house button would hide it, so it stays
    // right of the button.
    float x = touch->getLocation().x;
    if (backButton != nullptr) {
        // Its box may lie off its position (the armature's pivot is its own): measure from its box.
        const float leftOfPosition = astronaut->getPositionX() - astronaut->getBoundingBox().minX();
        // The arms swing a little wider in the air than on the ground.
        const float clear = backButton->getBoundingBox().maxX() + leftOfPosition + kArmSwing;
        if (x < clear) x = clear;
    }
    astronaut->setPositionX(x);
}

void GameMoon::onTouchEnded(Touch*, Event*) {
    log("ccTouchesEND...");
    Jump(0);
}

void GameMoon::onTouchCancelled(Touch*, Event*) {
    // The system took the finger away before it was lifted: no jump, but the astronaut must be
    // able to jump again.
    canJump = true;
}

void GameMoon::Jump(float) {
    // The check starts together with the 0.2 s wait, so a ball touching the astronaut before
    // take-off counts too. It repeats until checkPengzhuang finds a hit and unschedules it under
    // this same key.
    schedule([this](float dt) { checkPengzhuang(dt); }, 0.1f, "checkPengzhuang");
    scheduleOnce([this](float dt) { JumpII(dt); }, 0.2f, "JumpII");
}

void GameMoon::JumpII(float) {
    if (astronaut == nullptr) return;
    astronaut->stopAllActions();
    float t = kJumpTime[difficulty];
    // x is read at take-off, not at the touch, and used for both moves, so the path is vertical.
    // In row 0 the whole flight takes 0.7 + 0.7 = 1.4 s.
    float x = astronaut->getPositionX();
    astronaut->runAction(Sequence::create({
        MoveTo::create(t, Vec2(x, visibleSize.height - 20)),
        MoveTo::create(t, Vec2(x, groundPos.y)),
        CallFunc::create([this]() { JumpOver(); }),
    }));
}

void GameMoon::JumpOver() {
    canJump = true;
    if (astronaut != nullptr) astronaut->stopAllActions();
}

// The handlers are, in order, for the music button, for leaving and for a screen's other buttons.
// This screen has none of the last kind, so that slot is empty.
void GameMoon::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    handleMiniGameButton(kScreen, sender, type, {[this] { ShowBtnMusic(); }, [this] { goHome(1.0f); }, {}});
}

void GameMoon::onKeyReleased(int keyCode) {
    if (keyCode == KeyCode::kBack) goHome(1.0f);
}

void GameMoon::goHome(float) {
    leaveMiniGame(this, [] { return GameThemeLayer::createScene(0); });
}

void GameMoon::ShowBtnMusic() { playGameMusic("snd/bgmoon.mp3"); }

void GameMoon::setFloatScore(int delta, const Vec2& point) { setFloatScore(delta, point, 0.01f); }

void GameMoon::setFloatScore(int delta, const Vec2& point, float delay) {
    // The label is refreshed after the floor at 0 is applied, but the floating text gets the full
    // delta: with 10 points, a stone shows -20 and leaves 0.
    score += delta;
    bindCurrentScore();
    showScoreChange(floatScore.get(), delta, point, delay, false);
}

void GameMoon::newBalls(float) {
    if (paused) return;
    ++tickCount;
    // The tick count sets three rhythms: a launch every 8 ticks (0.8 s), a sweep every 3 (0.3 s)
    // and a clock step every 10 (1 s).
    if (tickCount % 8 == 0) {
        // One launch in five on average is kind 0, the stone; the rest score. When the pool has no
        // ball to give, this launch is skipped.
        int kind = randomBelow(5) == 0 ? 0 : 1;
        if (SpriteModel* ball = getOrCreateBall(kind)) {
            ball->setPosition(Vec2(-20, float(randomBelow(static_cast<long>(visibleSize.height)))));
            ball->setVisible(true);
            // All three path heights fall in the upper half: at height 640, h is 320 and each y is
            // 320 to 639. Only the starting height covers the whole screen.
            long h = static_cast<long>(visibleSize.height / 2);
            float y1 = float(randomBelow(h) + h);
            float y2 = float(randomBelow(h) + h);
            float y3 = float(randomBelow(h) + h);
            BezierConfig path{Vec2(0, y1), Vec2(visibleSize.width, y2), Vec2(visibleSize.width + 20, y3)};
            ball->runAction(Sequence::create({BezierTo::create(kFlightTime[difficulty], path)}));
        }
    }
    if (tickCount % 3 == 0) {
        for (SpriteModel* ball : balls) {
            // A null entry ends the walk, so the pool has to be filled from the front without
            // gaps. checkPengzhuang relies on the same order.
            if (ball == nullptr) break;
            // The path reaches 20 past the right edge, beyond this mark of 10, so a missed ball is
            // already out of view when it is retired.
            if (ball->state == 1 && ball->getPositionX() > visibleSize.width + 10) {
                ball->state = 0;
                ball->setVisible(false);
            }
            // A hit ball is retired by its opacity, so whatever plays on a hit must include a
            // fade, or the ball would never leave state 2.
            if (ball->state == 2 && ball->getOpacity() <= 9) {
                ball->state = 0;
                ball->setVisible(false);
            }
        }
    }
    // Starting from 60, the count reaches 0 at tick 600 and -1 at tick 610, where the game ends.
    // gameOver sets paused, so this branch does not run again.
    if (tickCount % 10 == 0) {
        --timeLeft;
        if (timeLabel != nullptr) {
            char text[32];
            // The last step counts down to -1, which ends the game; the clock stops at 0.
            snprintf(text, sizeof text, "%i", timeLeft < 0 ? 0 : timeLeft);
            timeLabel->setString(text);
        }
        if (timeLeft < 0) gameOver();
    }
}

// The flying objects live in the layout root (at the layer's origin: the same coordinates), above
// the stage and below the score bar and the countdown, which are raised above them.
SpriteModel* GameMoon::getOrCreateBall(int kind) {
    return takeBall(balls, layoutRoot != nullptr ? static_cast<Node*>(layoutRoot) : static_cast<Node*>(this), kind);
}

void GameMoon::checkPengzhuang(float) {
    // A jump that was in the air when the countdown ran out still flies, but catches nothing.
    if (astronaut == nullptr || ended) return;
    Vec2 a = astronaut->getPosition();
    Rect hitBox(a.x - 50, a.y - 50, 100, 100);
    for (SpriteModel* ball : balls) {
        if (ball == nullptr) break;
        if (ball->state != 1) continue;
        if (!hitBox.intersectsRect(ball->getBoundingBox())) continue;

        ball->state = 2;
        ball->stopAllActions();
        astronaut->stopAllActions();
        astronaut->runAction(Sequence::create({
            MoveTo::create(kJumpTime[difficulty] - 0.2f, Vec2(astronaut->getPositionX(), groundPos.y)),
            CallFunc::create([this]() { JumpOver(); }),
        }));
        SoundManager* sound = SoundManager::sharedSoundManager();
        int change;
        if (ball->kind == 0) {
            change = -20;
            sound->playEffectSound("snd/get_rock.mp3");
            Animation* breaking = AnimationCache::getInstance()->getAnimation("ani_block_stone");
            if (breaking != nullptr)
                ball->runAction(Spawn::create({Animate::create(breaking), FadeOut::create(0.3f)}));
            else
                ball->runAction(FadeOut::create(0.3f));
        } else {
            change = 10;
            ball->runAction(FadeOut::create(0.1f));
            sound->playEffectSound("snd/get_item.mp3");
        }
        setFloatScore(change, astronaut->getPosition());
        unschedule("checkPengzhuang");
        return;
    }
}

void GameMoon::bindCurrentScore() {
    if (score < 0) score = 0;
    if (scoreLabel != nullptr) {
        char text[32];
        snprintf(text, sizeof text, "%i", score);
        scoreLabel->setString(text);
    }
}

void GameMoon::gameOver() {
    paused = true;
    ended = true;
    unschedule("checkPengzhuang");
    GameData* data = GameData::sharedGameData();
    const bool newBest = score > data->moonScoreMax;
    if (newBest) {
        data->moonScoreMax = score;
        data->Doflush();
    }
    if (GameOverLayer* panel = GameOverLayer::create(0, score, newBest)) addChild(panel, 100);
}
