// The moon game, frame by frame at 1/60 s: the opening tip, the countdown and the end of the game,
// the controls (tap, drag, jump, cancel), hits in the air and the score texts.
//
// The tip's last step (at 3.4 s) clears `paused` after that frame's spawn tick, so play starts
// with the tick at 3.5 s and its eighth tick, the first spawn, comes at 4.2 s. Objects a case needs
// are taken from the game's pool and parked on the astronaut (their flight stopped).
#include <cstdlib>
#include <string>
#include <vector>

#include "actors/ArmatureModel.h"
#include "actors/SpriteModel.h"
#include "arcade_fixture.h"
#include "engine/ui/ImageView.h"
#include "games/GameMoon.h"
#include "menus/GameOverLayer.h"

using namespace engine;
using arcade::childOfType;
using arcade::childrenOfType;

namespace {

constexpr int kTipFrames = 204;  // 3.4 s

class MoonTest : public arcade::ArcadeTest {
protected:
    GameMoon* startGame() {
        GameMoon* g = start<GameMoon>(GameMoon::createScene(0));
        ground_ = g->groundPos;
        return g;
    }
    static SpriteModel* parkOnAstronaut(GameMoon* g, int kind) {
        SpriteModel* b = g->getOrCreateBall(kind);
        EXPECT_NE(b, nullptr);
        b->stopAllActions();
        b->setPosition(g->astronaut->getPosition());
        return b;
    }
    static Vec2 onAstronaut(GameMoon* g) {
        Rect box = g->astronaut->getBoundingBox();
        return Vec2(box.midX(), box.midY());
    }
    static Vec2 beside(GameMoon* g) {
        Rect box = g->astronaut->getBoundingBox();
        return Vec2(box.maxX() + 150, box.midY());
    }
    // A tap beside the astronaut: an immediate jump.
    static void jump(GameMoon* g) {
        Vec2 p = beside(g);
        EXPECT_FALSE(g->astronaut->getBoundingBox().containsPoint(p));
        arcade::input()->touchBegan(1, p);
        arcade::input()->touchEnded(1, p);
    }
    static GameOverLayer* panel(GameMoon* g) { return childOfType<GameOverLayer>(g); }
    static std::string panelScore(GameOverLayer* p) {
        auto* label = dynamic_cast<ui::TextAtlas*>(p->getChildren().front()->getChildByTag(906)->getChildByTag(1087));
        return label ? label->getString() : "<none>";
    }
    static int pooled(GameMoon* g) {
        int n = 0;
        for (SpriteModel* b : g->balls) n += b != nullptr;
        return n;
    }

    Vec2 ground_;
};

TEST_F(MoonTest, NothingRunsDuringTheTipAndPlayStartsAfterIt) {
    GameMoon* g = startGame();
    ASSERT_NE(g->astronaut, nullptr);
    ASSERT_NE(g->timeLabel, nullptr);
    EXPECT_TRUE(g->paused);
    const std::string layoutTime = g->timeLabel->getString();
    auto* tip = dynamic_cast<ui::ImageView*>(g->stagePanel->getChildByTag(1093));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->getPositionX(), -500);

    frames(kTipFrames - 1);
    EXPECT_TRUE(g->paused);
    EXPECT_EQ(g->tickCount, 0);
    EXPECT_EQ(g->timeLeft, 60);
    EXPECT_EQ(g->timeLabel->getString(), layoutTime) << "the countdown stands during the tip";
    EXPECT_EQ(pooled(g), 0) << "nothing spawns during the tip";
    frames(1);
    EXPECT_FALSE(g->paused);
    EXPECT_EQ(tip->getPositionX(), g->visibleSize.width + 500);

    frames(47);  // 4.183 s
    EXPECT_EQ(pooled(g), 0);
    EXPECT_EQ(g->tickCount, 7);
    frames(1);  // 4.2 s: 0.8 s after the tip
    ASSERT_EQ(pooled(g), 1);
    SpriteModel* first = g->balls[0];
    EXPECT_EQ(first->state, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_LT(first->getPositionX(), 0) << "enters at the left edge";
    EXPECT_EQ(first->getLocalZOrder(), 2);
    EXPECT_EQ(first->getParent(), g->layoutRoot) << "below the score bar, at the layer's origin";

    frames(11);
    EXPECT_EQ(g->timeLeft, 60);
    frames(1);  // 4.4 s: one second of play
    EXPECT_EQ(g->timeLeft, 59);
    EXPECT_EQ(g->timeLabel->getString(), "59");
}

TEST_F(MoonTest, AGameWithoutAJumpEndsAfterSixtyOneSecondsWithZero) {
    GameMoon* g = startGame();
    frames(kTipFrames + 60 * 60);
    EXPECT_EQ(g->timeLabel->getString(), "0");
    EXPECT_EQ(g->timeLeft, 0);
    frames(59);
    EXPECT_EQ(panel(g), nullptr);
    EXPECT_FALSE(g->paused);
    events.clear();
    frames(1);  // 61 s of play
    EXPECT_EQ(g->timeLeft, -1);
    EXPECT_EQ(g->timeLabel->getString(), "0") << "the clock never shows less than 0";
    EXPECT_TRUE(g->paused);
    GameOverLayer* p = panel(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gameKind, 0);
    EXPECT_EQ(p->getLocalZOrder(), 100);
    EXPECT_EQ(panelScore(p), "0");
    EXPECT_EQ(g->score, 0);
    EXPECT_TRUE(storeWrites().empty()) << "0 equals the stored best: nothing stored";

    // Over: no spawn, no countdown.
    const int ticks = g->tickCount, n = pooled(g);
    frames(120);
    EXPECT_EQ(g->tickCount, ticks);
    EXPECT_EQ(pooled(g), n);
    EXPECT_EQ(g->timeLabel->getString(), "0");
}

TEST_F(MoonTest, ATouchInTheAirIsIgnored) {
    GameMoon* g = startGame();
    jump(g);
    EXPECT_FALSE(g->canJump);
    EXPECT_TRUE(g->isScheduled("JumpII"));
    frames(12);  // 0.2 s: the rise starts
    EXPECT_FALSE(g->isScheduled("JumpII"));
    frames(18);
    const float x = g->astronaut->getPositionX();
    EXPECT_GT(g->astronaut->getPositionY(), ground_.y);

    // Neither beside it nor on it: not claimed, nothing queued.
    arcade::input()->touchBegan(2, beside(g));
    arcade::input()->touchEnded(2, beside(g));
    arcade::input()->touchBegan(3, onAstronaut(g));
    arcade::input()->touchMoved(3, Vec2(x + 300, 100));
    arcade::input()->touchEnded(3, Vec2(x + 300, 100));
    EXPECT_FALSE(g->isScheduled("JumpII"));
    EXPECT_FALSE(g->canJump);

    frames(23);  // 53 frames: at the top
    EXPECT_FLOAT_EQ(g->astronaut->getPositionY(), g->visibleSize.height - 20);
    EXPECT_FLOAT_EQ(g->astronaut->getPositionX(), x);
    frames(90 - 53);  // 1.5 s
    EXPECT_FALSE(g->canJump);
    frames(6);  // 1.6 s: 0.2 s to start and twice 0.7 s
    EXPECT_TRUE(g->canJump);
    EXPECT_EQ(g->astronaut->getPosition(), Vec2(x, ground_.y));
    EXPECT_EQ(g->astronaut->getNumberOfRunningActions(), 0u);
}

TEST_F(MoonTest, ADragMovesOnlySidewaysAndTheLiftJumps) {
    GameMoon* g = startGame();
    const Vec2 start = g->astronaut->getPosition();
    arcade::input()->touchBegan(1, onAstronaut(g));
    EXPECT_FALSE(g->canJump);
    EXPECT_FALSE(g->isScheduled("JumpII")) << "a claimed touch jumps only when lifted";
    EXPECT_FALSE(g->isScheduled("checkPengzhuang"));

    arcade::input()->touchMoved(1, Vec2(start.x + 200, start.y + 150));
    EXPECT_EQ(g->astronaut->getPosition(), Vec2(start.x + 200, start.y));
    EXPECT_TRUE(logs.contains("ccTouchesMoved"));
    arcade::input()->touchMoved(1, Vec2(1500, 400));
    EXPECT_EQ(g->astronaut->getPosition(), Vec2(1500, start.y)) << "no limit on the right";
    // On the left it stops beside the house button, which would hide it at the top of its jump.
    arcade::input()->touchMoved(1, Vec2(-300, 400));
    const float clear = g->astronaut->getPositionX();
    EXPECT_GT(clear, 0.0f);
    EXPECT_GT(g->astronaut->getBoundingBox().minX(), g->backButton->getBoundingBox().maxX()) << "right of it";
    EXPECT_LT(g->astronaut->getBoundingBox().minX(), g->backButton->getBoundingBox().maxX() + 20) << "and no farther";
    EXPECT_FALSE(g->astronaut->getBoundingBox().intersectsRect(g->backButton->getBoundingBox()));
    frames(20);
    EXPECT_FALSE(g->isScheduled("JumpII"));

    arcade::input()->touchEnded(1, Vec2(-300, 400));
    EXPECT_TRUE(logs.contains("ccTouchesEND..."));
    EXPECT_TRUE(g->isScheduled("JumpII"));
    EXPECT_TRUE(g->isScheduled("checkPengzhuang"));
    frames(11);
    EXPECT_FLOAT_EQ(g->astronaut->getPositionY(), start.y);
    frames(12);
    EXPECT_GT(g->astronaut->getPositionY(), start.y);
    EXPECT_FLOAT_EQ(g->astronaut->getPositionX(), clear);
    frames(40);  // at the top of the jump: still clear of the house button
    EXPECT_FALSE(g->astronaut->getBoundingBox().intersectsRect(g->backButton->getBoundingBox()));
}

TEST_F(MoonTest, CancelledClaimedTouchMakesTheAstronautReadyAgain) {
    GameMoon* g = startGame();
    arcade::input()->touchBegan(1, onAstronaut(g));
    EXPECT_FALSE(g->canJump);
    arcade::input()->touchCancelled(1);
    EXPECT_TRUE(g->canJump);
    frames(30);
    EXPECT_FALSE(g->isScheduled("JumpII"));
    EXPECT_EQ(g->astronaut->getPosition(), ground_);
    jump(g);
    EXPECT_TRUE(g->isScheduled("JumpII")) << "the next touch jumps";
}

TEST_F(MoonTest, AHitInMidJumpDropsTheAstronautInHalfASecond) {
    GameMoon* g = startGame();
    jump(g);
    frames(30);  // rising; the collision test has just run (every 0.1 s since the tap)
    const float x = g->astronaut->getPositionX();
    SpriteModel* star = parkOnAstronaut(g, 1);
    frames(5);
    EXPECT_EQ(star->state, 1);
    EXPECT_EQ(g->score, 0);
    frames(1);  // the next test
    EXPECT_EQ(star->state, 2);
    EXPECT_EQ(star->getNumberOfRunningActions(), 1u) << "its flight stopped, the fade runs";
    EXPECT_EQ(g->score, 10);
    EXPECT_EQ(g->scoreLabel->getString(), "10");
    EXPECT_FALSE(g->isScheduled("checkPengzhuang")) << "a hit switches the test off";
    EXPECT_EQ(effects(), std::vector<std::string>{"snd/get_item.mp3"});
    std::vector<ui::TextBMFont*> labels = childrenOfType<ui::TextBMFont>(g->stagePanel);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->getString(), "+10");
    EXPECT_EQ(labels[0]->getColor(), (Color3B{0, 255, 0}));

    const float hitY = g->astronaut->getPositionY();
    EXPECT_GT(hitY, ground_.y + 50);
    frames(24);  // 0.4 s after the hit: still falling
    EXPECT_FALSE(g->canJump);
    EXPECT_GT(g->astronaut->getPositionY(), ground_.y);
    frames(6);  // 0.5 s: the row's jump time 0.7 less 0.2
    EXPECT_TRUE(g->canJump);
    EXPECT_EQ(g->astronaut->getPosition(), Vec2(x, ground_.y));

    // The faded star is freed by a later clean-up... only once play runs; during the tip it waits.
    EXPECT_TRUE(g->paused);
    EXPECT_EQ(star->state, 2);
}

TEST_F(MoonTest, TwoOverlappingObjectsCountOnceUntilTheNextJump) {
    GameMoon* g = startGame();
    SpriteModel* a = parkOnAstronaut(g, 1);
    SpriteModel* b = parkOnAstronaut(g, 1);
    frames(30);
    EXPECT_EQ(g->score, 0) << "no test before the first jump";

    jump(g);
    frames(6);
    EXPECT_EQ(a->state, 2);
    EXPECT_EQ(b->state, 1);
    EXPECT_EQ(g->score, 10);
    // The hit came before the rise: the drop runs on the ground, the rise still starts at 0.2 s
    // and replaces it, and without the test nothing else counts meanwhile.
    frames(30);
    EXPECT_GT(g->astronaut->getPositionY(), ground_.y);
    frames(70);
    EXPECT_EQ(b->state, 1);
    EXPECT_EQ(g->score, 10);
    ASSERT_TRUE(g->canJump);

    jump(g);
    frames(6);
    EXPECT_EQ(b->state, 2);
    EXPECT_EQ(g->score, 20);
}

TEST_F(MoonTest, ScoreTextsAndTheFloorAtZero) {
    struct Case {
        int before, delta;
        const char* text;
        Color3B colour;
        int after;
    };
    const std::vector<Case> cases = {
        {10, -20, "-20", {255, 0, 0}, 0},
        {0, 10, "+10", {0, 255, 0}, 10},
        {30, 0, "0", {0, 255, 0}, 30},
        {0, 500, "+500", {0, 255, 0}, 500},
    };
    GameMoon* g = startGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g->score = c.before;
        g->bindCurrentScore();
        const Vec2 p(200, 250);
        g->setFloatScore(c.delta, p);
        ui::TextBMFont* label = childrenOfType<ui::TextBMFont>(g->stagePanel).back();
        EXPECT_EQ(label->getString(), c.text);
        EXPECT_EQ(label->getColor(), c.colour);
        EXPECT_EQ(label->getPosition(), p) << "no offset in this game";
        EXPECT_EQ(g->score, c.after);
        EXPECT_EQ(g->scoreLabel->getString(), std::to_string(c.after));
    }
}

TEST_F(MoonTest, AStoneAtTenShowsMinusTwentyAndLeavesZero) {
    GameMoon* g = startGame();
    g->score = 10;
    g->bindCurrentScore();
    SpriteModel* stone = parkOnAstronaut(g, 0);
    jump(g);
    frames(6);
    EXPECT_EQ(stone->state, 2);
    EXPECT_EQ(g->score, 0);
    EXPECT_EQ(g->scoreLabel->getString(), "0");
    std::vector<ui::TextBMFont*> labels = childrenOfType<ui::TextBMFont>(g->stagePanel);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->getString(), "-20");
    EXPECT_EQ(labels[0]->getColor(), (Color3B{255, 0, 0}));
    EXPECT_EQ(labels[0]->getPosition(), g->astronaut->getPosition());
    EXPECT_EQ(effects(), std::vector<std::string>{"snd/get_rock.mp3"});
    frames(18);  // 0.3 s fade
    EXPECT_LE(stone->getOpacity(), 9);
}

TEST_F(MoonTest, BackKeyAndHomeButtonLeaveForTheThemesDuringTheTip) {
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "back key" : "home button");
        GameMoon* g = startGame();
        frames(30);
        ASSERT_TRUE(g->paused);
        events.clear();
        if (key) {
            arcade::input()->keyReleased(KeyCode::kBack);
        } else {
            ui::Button* home = nullptr;
            for (ui::Button* b : childrenOfType<ui::Button>(g))
                if (b->getTag() == 103) home = b;
            ASSERT_NE(home, nullptr);
            EXPECT_EQ(home->getLocalZOrder(), 110);
            tapButton(home);
            EXPECT_TRUE(logs.contains("GameMoon>>>>>>>>>>>>>>>>>> click"));
        }
        const int leaving = indexOf("host info 1");
        ASSERT_GE(leaving, 0);
        EXPECT_GT(indexOf("scene replace GameThemeLayer pageturn 0.8 backwards"), leaving);
        EXPECT_FALSE(g->isScheduled("newBalls"));
        boot(1170, 540);
    }
}

TEST_F(MoonTest, SetUpStopsSoundTellsTheHostPlaysTheTipAndItsMusic) {
    for (bool music : {true, false}) {
        SCOPED_TRACE(music);
        GameData::sharedGameData()->backGroundMusic = music;
        clearAudio();
        events.clear();
        Scene* scene = GameMoon::createScene(0);
        std::vector<std::string> expected = {"stopAllEffects", "stopBackgroundMusic", "playEffect snd/moontips.mp3"};
        if (music) expected.push_back("playBackgroundMusic snd/bgmoon.mp3 loop");
        EXPECT_EQ(audioCalls(), expected);
        EXPECT_EQ(events, (std::vector<std::string>{"host info 1001", "host info 1001"}));
        auto* g = start<GameMoon>(scene);
        EXPECT_EQ(g->difficulty, 0);
        EXPECT_TRUE(g->canJump);
        EXPECT_FLOAT_EQ(g->astronaut->getScale(), 0.4f);
        EXPECT_EQ(g->astronaut->getPosition(), g->groundPos);
        EXPECT_EQ(g->astronaut->getParent(), g->stagePanel);
        EXPECT_FALSE(g->stagePanel->getChildByTag(10)->isVisible()) << "the marker is hidden";
        ASSERT_NE(g->musicButton, nullptr);
        EXPECT_FALSE(g->musicButton->isVisible());
        boot(1170, 540);
    }
}

// The spawn's draws from the 48-bit generator, in their order: the kind (1 in 5 a stone), then
// (stones only) the frame, the start angle and the turn's seconds, then the start height and the
// three heights of the curve. A seeded run depends on every draw and its place.
TEST_F(MoonTest, SpawnsDrawTheirRandomNumbersInOrder) {
    struct Spawn {
        long kind, frame = 0, angle = 0, seconds = 0, startY = 0, y1 = 0, y2 = 0, y3 = 0;
    };
    GameMoon* g = startGame();
    const float w = g->visibleSize.width;
    const long height = long(g->visibleSize.height);
    const long h = long(g->visibleSize.height / 2);
    auto predict = [&](long seed) {
        srand48(seed);
        std::vector<Spawn> out;
        for (int k = 0; k < 4; ++k) {
            Spawn s{lrand48() % 5 == 0 ? 0 : 1};
            if (s.kind == 0) {
                s.frame = lrand48() % 3;
                s.angle = lrand48() % 360;
                s.seconds = lrand48() % 5 + 5;
            }
            s.startY = lrand48() % height;
            s.y1 = lrand48() % h + h;
            s.y2 = lrand48() % h + h;
            s.y3 = lrand48() % h + h;
            out.push_back(s);
        }
        return out;
    };
    long seed = 1;
    std::vector<Spawn> expected;
    for (;; ++seed) {  // a seed whose first spawns hold both kinds
        expected = predict(seed);
        int stones = 0;
        for (const Spawn& s : expected) stones += s.kind == 0;
        if (stones > 0 && stones < 4) break;
    }
    frames(kTipFrames);  // the tip draws nothing
    srand48(seed);

    auto cubic = [](float a, float b, float c, float d, float t) {
        const float u = 1 - t;
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    for (size_t k = 0; k < expected.size(); ++k) {
        const Spawn& e = expected[k];
        while (g->tickCount < 8 * int(k + 1)) frames(1);
        SpriteModel* b = g->balls[k];
        ASSERT_NE(b, nullptr) << "spawn " << k;
        EXPECT_EQ(b->kind, e.kind) << "spawn " << k;
        if (e.kind == 0) {
            EXPECT_EQ(b->getSpriteFrame(),
                      SpriteFrameCache::getInstance()->getSpriteFrameByName("stone" + std::to_string(e.frame) + ".png"))
                << "spawn " << k;
            EXPECT_NEAR(b->getRotation(), float(e.angle), 1.0f) << "spawn " << k;
        }
        // Along the curve from (-20, start height) through (0, y1) and (w, y2) to (w + 20, y3):
        // x grows along it, so x tells how far the object has come.
        frames(30);
        const Vec2 p = b->getPosition();
        float lo = 0, hi = 1;
        for (int i = 0; i < 40; ++i) {
            const float mid = (lo + hi) / 2;
            (cubic(-20, 0, w, w + 20, mid) < p.x ? lo : hi) = mid;
        }
        EXPECT_NEAR(p.y, cubic(float(e.startY), float(e.y1), float(e.y2), float(e.y3), lo), 0.5f) << "spawn " << k;
    }
}

// The hidden music switch (tag 102) acts on the ended phase only: it saves, flips the switch
// (stopping the track when it was on), saves again and runs the game's music routine. The game
// plays no click sound, and the other phases of either button do nothing.
TEST_F(MoonTest, HiddenMusicSwitchTogglesOnEndedTouchesOnly) {
    GameMoon* g = startGame();
    ASSERT_NE(g->musicButton, nullptr);
    auto* home = dynamic_cast<ui::Button*>(g->getChildByTag(103));
    ASSERT_NE(home, nullptr);
    GameData* data = GameData::sharedGameData();
    for (ui::Button* b : {g->musicButton, home})
        for (auto phase : {ui::TouchEventType::BEGAN, ui::TouchEventType::MOVED, ui::TouchEventType::CANCELED})
            g->BtnClickCallBack(b, phase);
    EXPECT_TRUE(audioCalls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(data->getBackGroundMusic());

    auto musicWrites = [this] {
        int n = 0;
        for (const std::string& w : storeWrites()) n += w.rfind("backGroundMusic ", 0) == 0;
        return n;
    };
    g->BtnClickCallBack(g->musicButton, ui::TouchEventType::ENDED);
    EXPECT_FALSE(data->getBackGroundMusic());
    EXPECT_EQ(musicWrites(), 2) << "saved before and after the change";
    EXPECT_EQ(audioCalls(), std::vector<std::string>{"stopBackgroundMusic"});

    clearAudio();
    events.clear();
    g->BtnClickCallBack(g->musicButton, ui::TouchEventType::ENDED);
    EXPECT_TRUE(data->getBackGroundMusic());
    EXPECT_EQ(musicWrites(), 2);
    EXPECT_EQ(audioCalls(), std::vector<std::string>{"playBackgroundMusic snd/bgmoon.mp3 loop"});
    EXPECT_FALSE(g->musicButton->isVisible());
    EXPECT_EQ(countEvents("scene "), 0);
}

}  // namespace

// The astronaut is the armature "astronaut" playing its "normal" animation, with pictures that
// show (a misspelt name leaves an empty, invisible armature).
TEST_F(MoonTest, TheAstronautIsItsArmaturePlayingNormal) {
    GameMoon* g = startGame();
    ASSERT_NE(g->astronaut, nullptr);
    EXPECT_EQ(g->astronaut->armatureName(), "astronaut");
    ASSERT_NE(g->astronaut->getAnimation(), nullptr);
    EXPECT_EQ(g->astronaut->getAnimation()->currentName(), "normal");
    EXPECT_TRUE(g->astronaut->getAnimation()->isPlaying());
    frames(30);
    const Rect box = g->astronaut->getBoundingBox();
    EXPECT_GT(box.size.width, 20);
    EXPECT_GT(box.size.height, 20);
    EXPECT_TRUE(box.containsPoint(g->astronaut->getPosition()));
}

// The hit box is the square of side 100 around the astronaut, whatever it shows: an object whose
// box only touches it counts, one a little farther does not; one inside the square but away
// from the astronaut's middle counts.
TEST_F(MoonTest, HitBoxIsTheHundredUnitSquareWithTouchingEdges) {
    struct Case {
        const char* what;
        float dx, dy;  // where the object's box edge lies from the astronaut's position
        bool hit;
    };
    for (const Case& c : {Case{"right edge touching the square's left side", -50, 0, true},
                          Case{"a little left of the square", -50.5f, 0, false},
                          Case{"left edge touching the square's right side", 50, 0, true},
                          Case{"bottom edge touching the square's top", 0, 50, true},
                          Case{"a little above the square", 0, 50.5f, false},
                          Case{"inside the square, 45 left of the middle", -45, 0, true}}) {
        SCOPED_TRACE(c.what);
        GameMoon* g = startGame();
        g->astronaut->setPosition(Vec2(400, 200));
        SpriteModel* b = parkOnAstronaut(g, 1);
        b->setScale(1);
        b->setRotation(0);
        const Rect own = b->getBoundingBox();
        const float halfW = own.size.width / 2, halfH = own.size.height / 2;
        Vec2 at(400, 200);
        if (c.dx < 0) at.x = 400 + c.dx - halfW;
        if (c.dx > 0) at.x = 400 + c.dx + halfW;
        if (c.dy > 0) at.y = 200 + c.dy + halfH;
        b->setPosition(at);
        g->checkPengzhuang(0);
        EXPECT_EQ(b->state, c.hit ? 2 : 1);
        boot(1170, 540);
    }
}

// Flights take the first row's 6.0 s along the curve from the left edge to 20 units past the
// right one, where the freeing tick then hides them; a hit object that has faded is freed too.
TEST_F(MoonTest, FlightsTakeSixSecondsToTheirEndAndFinishedObjectsAreFreed) {
    GameMoon* g = startGame();
    frames(kTipFrames);
    SpriteModel* b = nullptr;
    for (int i = 0; i < 120 && b == nullptr; ++i) {
        frames(1);
        for (SpriteModel* m : g->balls)
            if (m != nullptr && m->state == 1) b = m;
    }
    ASSERT_NE(b, nullptr) << "nothing spawned";
    EXPECT_LT(b->getPositionX(), 0.0f) << "starts beyond the left edge";
    frames(300);  // 5.0 s: still flying, short of the end
    EXPECT_EQ(b->state, 1);
    EXPECT_LT(b->getPositionX(), g->visibleSize.width);
    EXPECT_GT(b->getNumberOfRunningActions(), 0u);
    frames(62);  // 6.0 s: the end
    EXPECT_FLOAT_EQ(b->getPositionX(), g->visibleSize.width + 20);
    frames(20);  // the next freeing tick
    EXPECT_EQ(b->state, 0);
    EXPECT_FALSE(b->isVisible());

    // A hit object stays where it was hit until it has faded, then the tick frees it.
    SpriteModel* hit = parkOnAstronaut(g, 1);
    jump(g);
    frames(8);
    ASSERT_EQ(hit->state, 2);
    frames(20);  // faded over 0.1 s, freed on a third tick
    EXPECT_EQ(hit->state, 0);
    EXPECT_FALSE(hit->isVisible());
}

// A jump in the air when the countdown runs out catches nothing more: the score bar, the panel
// and the stored best agree, no catch sound follows the result sound and no "+10" floats by.
TEST_F(MoonTest, NothingScoresOnceTheGameHasEnded) {
    struct Case {
        const char* name;
        bool jumpAfterTheEnd;  // the finger jumps again over the panel
    };
    for (const Case& c : {Case{"a jump already in the air", false}, Case{"a jump started after the end", true}}) {
        SCOPED_TRACE(c.name);
        GameMoon* g = startGame();
        frames(kTipFrames + 60 * 60 + 59);  // one frame before the end
        g->score = 480;
        g->bindCurrentScore();
        jump(g);  // the collision test runs from now on
        frames(1);
        ASSERT_NE(panel(g), nullptr);
        if (c.jumpAfterTheEnd) {
            frames(120);
            jump(g);
        }
        gametest::audio()->clearCalls();
        parkOnAstronaut(g, 1);
        frames(20);
        for (ui::TextBMFont* l : childrenOfType<ui::TextBMFont>(g->stagePanel))
            EXPECT_FALSE(l->isVisible() && l->getParent() != nullptr)
                << "a floating \"" << l->getString() << "\" beside the panel";
        frames(40);
        EXPECT_EQ(g->score, 480);
        EXPECT_EQ(g->scoreLabel->getString(), "480");
        EXPECT_EQ(panelScore(panel(g)), "480");
        EXPECT_EQ(GameData::sharedGameData()->moonScoreMax, 480);
        for (const std::string& call : gametest::audio()->calls()) EXPECT_NE(call, "playEffect snd/get_item.mp3");
        GameData::sharedGameData()->moonScoreMax = 0;
    }
}
