// The astronaut game, frame by frame at 1/60 s: the tick timings, catching star icons, losing
// hearts, the end of the game and the stored best, the scrolling background, the hero's speed, a
// replay from the result panel and the back key over it.
//
// Objects for a test are taken from the game's own pool and parked on the hero (their fall
// stopped), so each collision test sees exactly what the case needs. Objects the game spawns by
// itself need over 3 s to fall to the hero, longer than the cases that count on an empty sky.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "actors/SpriteModel.h"
#include "arcade_fixture.h"
#include "engine/ui/ImageView.h"
#include "games/GameAstronaut.h"
#include "menus/GameOverLayer.h"

using namespace engine;
using arcade::childOfType;
using arcade::childrenOfType;

namespace {

constexpr int kTestFrames = 12;  // 0.2 s: the collision test runs on every second 0.1 s tick

class AstronautTest : public arcade::ArcadeTest {
protected:
    GameAstronaut* startGame() { return start<GameAstronaut>(GameAstronaut::createScene(0)); }

    // A pool object of `kind` standing still at `at` (its fall and its turn or twinkle stopped).
    static SpriteModel* park(GameAstronaut* g, int kind, Vec2 at) {
        SpriteModel* b = g->getOrCreateBall(kind);
        EXPECT_NE(b, nullptr);
        b->stopAllActions();
        b->setPosition(at);
        return b;
    }
    static SpriteModel* parkOnHero(GameAstronaut* g, int kind) { return park(g, kind, g->hero->getPosition()); }

    static GameOverLayer* panel(GameAstronaut* g) { return childOfType<GameOverLayer>(g); }
    static std::string panelScore(GameOverLayer* p) {
        auto* label = dynamic_cast<ui::TextAtlas*>(p->getChildren().front()->getChildByTag(906)->getChildByTag(1087));
        return label ? label->getString() : "<none>";
    }
    static std::vector<ui::TextBMFont*> floatLabels(Node* parent) { return childrenOfType<ui::TextBMFont>(parent); }
};

TEST_F(AstronautTest, TicksSpawnAtEightTestAtTwoAndCleanAtThree) {
    GameAstronaut* g = startGame();
    ASSERT_NE(g->hero, nullptr);
    SpriteModel* star = parkOnHero(g, 1);
    SpriteModel* fallen = park(g, 0, Vec2(100, -95));  // below -90: freed by the clean-up
    SpriteModel* edge = park(g, 0, Vec2(250, -90));    // exactly -90: not below, stays in play
    auto spawned = [&] {
        int n = 0;
        for (SpriteModel* b : g->balls)
            if (b != nullptr && b->state == 1 && b->getPositionY() > 600) ++n;
        return n;
    };

    frames(11);
    EXPECT_EQ(g->score, 0) << "no collision test before 0.2 s";
    EXPECT_EQ(star->state, 1);
    frames(1);
    EXPECT_EQ(g->score, 10) << "the first collision test runs at 0.2 s";
    EXPECT_EQ(star->state, 0);

    frames(5);
    EXPECT_EQ(fallen->state, 1) << "no clean-up before 0.3 s";
    EXPECT_TRUE(fallen->isVisible());
    frames(1);
    EXPECT_EQ(fallen->state, 0) << "the first clean-up runs at 0.3 s";
    EXPECT_FALSE(fallen->isVisible());
    EXPECT_EQ(edge->state, 1);
    EXPECT_TRUE(edge->isVisible());

    frames(47 - 18);
    EXPECT_EQ(spawned(), 0) << "nothing spawns before 0.8 s";
    EXPECT_EQ(g->tickCount, 7);
    frames(1);
    EXPECT_EQ(g->tickCount, 8);
    EXPECT_EQ(spawned(), 1) << "the first object appears at 0.8 s";
    // The spawn reuses the first free entry: the caught star.
    EXPECT_EQ(g->balls[0]->state, 1);
    EXPECT_GT(g->balls[0]->getPositionY(), 600);
    EXPECT_EQ(g->balls[3], nullptr);
}

TEST_F(AstronautTest, StarIconCountsOnceWhileItFades) {
    GameAstronaut* g = startGame();
    SpriteModel* star = parkOnHero(g, 1);
    const Vec2 at = star->getPosition();

    frames(kTestFrames);
    EXPECT_EQ(g->score, 10);
    EXPECT_EQ(g->scoreLabel->getString(), "10");
    EXPECT_EQ(star->state, 0);
    std::vector<ui::TextBMFont*> labels = floatLabels(g);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->getString(), "+10");
    EXPECT_EQ(labels[0]->getColor(), (Color3B{0, 255, 0}));
    EXPECT_EQ(labels[0]->getPosition(), Vec2(at.x, at.y + 60)) << "the text starts 60 units above the star";
    EXPECT_EQ(labels[0]->getLocalZOrder(), 11);

    // It stays where it was caught, fading over 0.1 s, and is not counted again (two more tests,
    // before the first spawn at 0.8 s may take it again).
    frames(2 * kTestFrames);
    EXPECT_EQ(g->score, 10);
    EXPECT_EQ(star->getPosition(), at);
    EXPECT_EQ(star->getOpacity(), 0);
    EXPECT_EQ(countAudio("playEffect snd/get_item.mp3"), 1);
    EXPECT_EQ(g->lives, 3);
    EXPECT_EQ(floatLabels(g).size(), 1u);
}

TEST_F(AstronautTest, SameTestHandlesObjectsInPoolOrder) {
    struct Case {
        std::vector<int> kinds;  // pool order, all on the hero
        int lives, score;
        std::vector<std::string> effects;
        bool over;
    };
    const std::vector<Case> cases = {
        {{0, 1}, 2, 10, {"snd/get_rock.mp3", "snd/get_item.mp3"}, false},
        {{1, 0}, 2, 10, {"snd/get_item.mp3", "snd/get_rock.mp3"}, false},
        // The third heart ends the test: the star after it is neither counted nor freed.
        {{0, 0, 0, 1}, 0, 0, {"snd/get_rock.mp3", "snd/get_rock.mp3", "snd/get_rock.mp3", "snd/lose.mp3"}, true},
        // 10 beats the stored best of 0: the panel cheers in place of the band's lose sound.
        {{1, 0, 0, 0, 1},
         0,
         10,
         {"snd/get_item.mp3", "snd/get_rock.mp3", "snd/get_rock.mp3", "snd/get_rock.mp3", "snd/cheer.mp3"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.kinds));
        GameAstronaut* g = startGame();
        std::vector<SpriteModel*> parked;
        for (int kind : c.kinds) parked.push_back(parkOnHero(g, kind));
        frames(kTestFrames);
        EXPECT_EQ(g->lives, c.lives);
        EXPECT_EQ(g->score, c.score);
        EXPECT_EQ(effects(), c.effects);
        EXPECT_EQ(g->gameOver, c.over);
        EXPECT_EQ(panel(g) != nullptr, c.over);
        if (c.over) {
            EXPECT_EQ(parked.back()->state, 1) << "the object after the last heart stays untested";
            EXPECT_EQ(panelScore(panel(g)), std::to_string(c.score));
        } else {
            for (SpriteModel* b : parked) EXPECT_EQ(b->state, 0);
        }
        boot(1170, 540);
    }
}

TEST_F(AstronautTest, ThreeStonesEndTheGameWhateverTheScore) {
    for (int score : {0, 150, 990}) {
        SCOPED_TRACE(score);
        GameAstronaut* g = startGame();
        g->bindCurrentScore(score);
        for (int lost = 1; lost <= 3; ++lost) {
            EXPECT_FALSE(g->gameOver);
            parkOnHero(g, 0);
            frames(kTestFrames);
            EXPECT_EQ(g->lives, 3 - lost);
        }
        EXPECT_TRUE(g->gameOver);
        EXPECT_EQ(g->score, score);
        GameOverLayer* p = panel(g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getLocalZOrder(), 100);
        EXPECT_EQ(p->gameKind, 1);
        EXPECT_EQ(panelScore(p), std::to_string(score));

        // Over: the tick does nothing any more, the background keeps scrolling.
        const int ticks = g->tickCount;
        size_t pooled = 0;
        for (SpriteModel* b : g->balls) pooled += b != nullptr;
        frames(120);
        EXPECT_EQ(g->tickCount, ticks);
        size_t after = 0;
        for (SpriteModel* b : g->balls) after += b != nullptr;
        EXPECT_EQ(after, pooled);
        EXPECT_EQ(childrenOfType<GameOverLayer>(g).size(), 1u);
        boot(1170, 540);
    }
}

TEST_F(AstronautTest, HeartsGoFromTagTwelveDownWithTheBreakEffect) {
    GameAstronaut* g = startGame();
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(g->heartIcons[k], nullptr);
        EXPECT_EQ(g->heartIcons[k]->getTag(), 10 + k);
        EXPECT_EQ(g->heartIcons[k]->getLocalZOrder(), 4);
    }
    Sprite* left = g->heartHalves[0];
    Sprite* right = g->heartHalves[1];
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(left->getAnchorPoint(), Vec2(1, 0));
    EXPECT_EQ(right->getAnchorPoint(), Vec2(0, 0));

    for (int lost = 0; lost < 3; ++lost) {
        const int gone = 2 - lost;  // tags 12, 11, 10
        SCOPED_TRACE(gone);
        const Vec2 p = g->heartIcons[gone]->getPosition();
        parkOnHero(g, 0);
        frames(kTestFrames);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(g->heartIcons[k]->isVisible(), k < gone);
        EXPECT_TRUE(left->isVisible());
        EXPECT_TRUE(right->isVisible());
        frames(11);  // 0.2 s after the hit: tipped outwards
        EXPECT_FLOAT_EQ(left->getRotation(), -90);
        EXPECT_FLOAT_EQ(right->getRotation(), 90);
        EXPECT_EQ(left->getPosition(), p);
        frames(12);  // 0.4 s: dropped 50 units and gone
        EXPECT_EQ(left->getPosition(), Vec2(p.x, p.y - 50));
        EXPECT_EQ(right->getPosition(), Vec2(p.x, p.y - 50));
        EXPECT_FALSE(left->isVisible());
        EXPECT_FALSE(right->isVisible());
        if (lost < 2) frames(1);  // back in step with the collision test
    }
    EXPECT_TRUE(g->gameOver);
}

TEST_F(AstronautTest, BackgroundCopiesTakeTurnsEveryEightSeconds) {
    GameAstronaut* g = startGame();
    Sprite* copy[2] = {g->backgrounds[0], g->backgrounds[1]};
    ASSERT_NE(copy[0], nullptr);
    const float h = copy[0]->getContentSize().height;
    const float top = g->visibleSize.height - 20;
    EXPECT_FLOAT_EQ(g->bgTopY, top);
    EXPECT_FLOAT_EQ(g->bgBottomY, -h);
    EXPECT_FLOAT_EQ(copy[0]->getScaleX(), g->visibleSize.width / 960 + 0.03f);
    EXPECT_FLOAT_EQ(copy[0]->getScaleY(), 1);

    // The first pass (run by the set-up) starts both copies, copy 0 leading from the top.
    EXPECT_EQ(g->bgPass, 1);
    EXPECT_EQ(copy[0]->getLocalZOrder(), 1);
    EXPECT_EQ(copy[1]->getLocalZOrder(), 0);
    EXPECT_FLOAT_EQ(copy[0]->getPositionY(), top);
    EXPECT_FLOAT_EQ(copy[1]->getPositionY(), float(int(-h + g->visibleSize.height)));
    EXPECT_EQ(copy[0]->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(copy[1]->getNumberOfRunningActions(), 1u);

    // The other copy slides to the bottom in visible height * 8 / its height seconds.
    const int otherFrames = int(std::lround(g->visibleSize.height * 8 / h * 60));
    frames(otherFrames);
    EXPECT_FLOAT_EQ(copy[1]->getPositionY(), g->bgBottomY);

    frames(480 - otherFrames - 1);
    EXPECT_EQ(g->bgPass, 1);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        const int lead = pass % 2;
        const float otherY = copy[1 - lead]->getPositionY();
        frames(1);  // 8 s * pass
        EXPECT_EQ(g->bgPass, pass + 1);
        EXPECT_EQ(copy[lead]->getLocalZOrder(), 1);
        EXPECT_EQ(copy[1 - lead]->getLocalZOrder(), 0);
        // The lead copy restarts from the top (and has moved this frame's share since).
        EXPECT_LE(copy[lead]->getPositionY(), top);
        EXPECT_GT(copy[lead]->getPositionY(), top - 3);
        // The other one is not restarted.
        EXPECT_LE(copy[1 - lead]->getPositionY(), otherY);
        EXPECT_LT(copy[1 - lead]->getPositionY(), top - 100);
        frames(479);
    }
}

TEST_F(AstronautTest, HeroTravelsAtThreeHundredSixtyUnitsPerSecond) {
    GameAstronaut* g = startGame();
    const Vec2 home = g->hero->getPosition();

    // On the spot: a zero-length move.
    arcade::input()->touchBegan(1, home);
    EXPECT_TRUE(logs.contains("ccTouchesMoved target-1"));
    frames(1);
    EXPECT_EQ(g->hero->getPosition(), home);
    arcade::input()->touchEnded(1, home);
    EXPECT_TRUE(logs.contains("ccTouchesEND..."));

    const Vec2 far(home.x + 360, home.y);
    arcade::input()->touchBegan(1, far);
    frames(59);
    EXPECT_LT(g->hero->getPositionX(), far.x);
    frames(1);
    EXPECT_EQ(g->hero->getPosition(), far) << "360 units take exactly 1 s";

    // Dragging redirects at once; lifting leaves the last move to finish.
    const Vec2 mid(home.x + 180, home.y);
    arcade::input()->touchMoved(1, mid);
    frames(15);
    const Vec2 up(mid.x, mid.y + 180);
    arcade::input()->touchMoved(1, up);
    const float d = g->hero->getPosition().distance(up);
    arcade::input()->touchEnded(1, Vec2(40, 40));
    frames(int(std::ceil(d / 360 * 60)));
    EXPECT_EQ(g->hero->getPosition(), up);
    frames(30);
    EXPECT_EQ(g->hero->getPosition(), up);
}

TEST_F(AstronautTest, ReplayFromTheResultPanelStartsAFreshGame) {
    GameData::sharedGameData()->astScoreMax = 5;
    GameAstronaut* first = startGame();
    first->bindCurrentScore(40);
    for (int i = 0; i < 3; ++i) parkOnHero(first, 0);
    frames(kTestFrames);
    ASSERT_TRUE(first->gameOver);
    GameOverLayer* p = panel(first);
    ASSERT_NE(p, nullptr);
    auto* again = dynamic_cast<ui::Button*>(p->getChildren().front()->getChildByTag(906)->getChildByTag(12));
    ASSERT_NE(again, nullptr);
    events.clear();
    tapButton(again);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "scene replace GameAstronaut pageturn 0.8 forwards");
    frames(49);
    auto* second = dynamic_cast<GameAstronaut*>(runningLayer());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(Director::getInstance()->isInTransition());
    EXPECT_EQ(second->score, 0);
    EXPECT_EQ(second->scoreLabel->getString(), "0");
    EXPECT_EQ(second->bestLabel->getString(), "40");
    EXPECT_EQ(second->lives, 3);
    EXPECT_FALSE(second->gameOver);
    EXPECT_EQ(second->bgPass, 1);
    EXPECT_EQ(second->backgrounds[1]->getNumberOfRunningActions(), 1u) << "first pass moves both copies";
    for (auto* heart : second->heartIcons) EXPECT_TRUE(heart->isVisible());
    EXPECT_EQ(panel(second), nullptr);
    // And it ends the same way.
    for (int i = 0; i < 3; ++i) parkOnHero(second, 0);
    frames(kTestFrames);
    EXPECT_TRUE(second->gameOver);
    EXPECT_NE(panel(second), nullptr);
}

TEST_F(AstronautTest, FloatingTextsFollowTheSignOfTheChange) {
    struct Case {
        int delta;
        const char* text;
        Color3B colour;
    };
    GameAstronaut* g = startGame();
    const Vec2 p(300, 200);
    for (const Case& c : {Case{10, "+10", {0, 255, 0}}, Case{0, "+0", {0, 255, 0}}, Case{-5, "-5", {255, 0, 0}}}) {
        SCOPED_TRACE(c.text);
        g->setFloatScore(c.delta, p);
        ui::TextBMFont* label = floatLabels(g).back();
        EXPECT_EQ(label->getString(), c.text);
        EXPECT_EQ(label->getColor(), c.colour);
        EXPECT_EQ(label->getPosition(), Vec2(300, 260));
    }
    EXPECT_EQ(g->score, 5);
    g->setFloatScore(-50, p);
    EXPECT_EQ(g->score, 0) << "never below 0";
    EXPECT_EQ(g->scoreLabel->getString(), "0");
}

TEST_F(AstronautTest, SetUpStopsSoundTellsTheHostAndStartsItsMusic) {
    for (bool music : {true, false}) {
        SCOPED_TRACE(music);
        GameData::sharedGameData()->backGroundMusic = music;
        clearAudio();
        events.clear();
        Scene* scene = GameAstronaut::createScene(0);
        std::vector<std::string> expected = {"stopAllEffects", "stopBackgroundMusic"};
        if (music) expected.push_back("playBackgroundMusic snd/bg2.mp3 loop");
        EXPECT_EQ(audioCalls(), expected);
        EXPECT_EQ(events, std::vector<std::string>{"host info 1001"});
        auto* g = start<GameAstronaut>(scene);
        EXPECT_EQ(g->score, 0);
        EXPECT_EQ(g->lives, 3);
        EXPECT_EQ(g->spawnY, g->visibleSize.height + 100);
        EXPECT_EQ(g->despawnY, -100);
        EXPECT_EQ(g->spawnWidth, int(g->visibleSize.width));
        ASSERT_NE(g->musicButton, nullptr);
        EXPECT_FALSE(g->musicButton->isVisible()) << "this game offers no music switch";
        EXPECT_EQ(g->musicButton->getTag(), 102);
        boot(1170, 540);
    }
}

TEST_F(AstronautTest, PoolObjectsAreMadeOnceAndResetWhenTakenAgain) {
    SpriteModel* fresh = SpriteModel::createWithFrame("x1.png");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->state, 0);
    EXPECT_EQ(fresh->kind, 0);
    EXPECT_EQ(SpriteModel::createWithFrame("no-such-frame.png"), nullptr);
    EXPECT_EQ(SpriteModel::createWithFrame(nullptr), nullptr);

    GameAstronaut* g = startGame();
    SpriteModel* stone = parkOnHero(g, 0);
    // In the layout root, at the layer's origin, so that the score bar above it stays clear.
    EXPECT_EQ(stone->getParent(), g->layoutRoot);
    EXPECT_EQ(stone->getLocalZOrder(), 2);
    auto frame = [](const char* name) { return SpriteFrameCache::getInstance()->getSpriteFrameByName(name); };
    EXPECT_TRUE(stone->getSpriteFrame() == frame("stone0.png") || stone->getSpriteFrame() == frame("stone1.png") ||
                stone->getSpriteFrame() == frame("stone2.png"));
    frames(kTestFrames + 6);  // hit, breaking and fading
    EXPECT_EQ(stone->state, 0);
    EXPECT_LT(stone->getOpacity(), 255);
    const Vec2 hitAt = stone->getPosition();
    EXPECT_EQ(stone->getParent(), g->layoutRoot) << "a freed object stays where it was hit";

    // Taken again: the fade stops and it shows a star icon, upright and opaque.
    SpriteModel* again = g->getOrCreateBall(1);
    EXPECT_EQ(again, stone) << "the first free entry is reused";
    EXPECT_EQ(again->state, 1);
    EXPECT_EQ(again->kind, 1);
    EXPECT_EQ(again->getOpacity(), 255);
    EXPECT_FLOAT_EQ(again->getRotation(), 0);
    EXPECT_FLOAT_EQ(again->getScale(), 0.3f);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->getPosition(), hitAt);
    EXPECT_EQ(again->getNumberOfRunningActions(), 1u) << "only the twinkle";
    EXPECT_EQ(again->getSpriteFrame(), frame("x1.png"));
    EXPECT_EQ(g->balls[1], nullptr);

    // A stone starts at a whole angle and turns a further 180 degrees.
    SpriteModel* turning = g->getOrCreateBall(0);
    EXPECT_EQ(turning, g->balls[1]);
    const float angle = turning->getRotation();
    EXPECT_EQ(angle, std::floor(angle));
    EXPECT_GE(angle, 0);
    EXPECT_LT(angle, 360);
    EXPECT_FLOAT_EQ(turning->getScale(), 1.0f);
    frames(60 * 10);
    EXPECT_FLOAT_EQ(turning->getRotation(), angle + 180) << "done within 9 s";

    // A full pool of objects in play: spawning goes on without a crash.
    for (int i = 0; i < GameAstronaut::kPoolSize + 5; ++i) {
        SpriteModel* b = g->getOrCreateBall(i % 2);
        if (b != nullptr) b->setPosition(Vec2(-1000, 5000));
    }
    for (SpriteModel* b : g->balls) EXPECT_NE(b, nullptr);
    frames(60);
}

// The spawn's draws from the 48-bit generator, in their order: the kind, then (stones only) the
// frame, the start angle and the turn's seconds, then the start x and the target x. A seeded run
// depends on every draw and its place.
TEST_F(AstronautTest, SpawnsDrawTheirRandomNumbersInOrder) {
    struct Spawn {
        long kind, frame = 0, angle = 0, seconds = 0, startX = 0, targetX = 0;
    };
    GameAstronaut* g = startGame();
    ASSERT_NE(g->hero, nullptr);
    g->hero->setPosition(Vec2(-5000, -5000));  // nothing is caught while the objects fall
    const long width = g->spawnWidth;
    auto predict = [width](long seed) {
        srand48(seed);
        std::vector<Spawn> out;
        for (int k = 0; k < 4; ++k) {
            Spawn s{lrand48() % 2};
            if (s.kind == 0) {
                s.frame = lrand48() % 3;
                s.angle = lrand48() % 360;
                s.seconds = lrand48() % 5 + 5;
            }
            s.startX = lrand48() % width;
            s.targetX = lrand48() % width;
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
    srand48(seed);

    for (size_t k = 0; k < expected.size(); ++k) {
        const Spawn& e = expected[k];
        while (g->tickCount < 8 * int(k + 1)) frames(1);
        SpriteModel* b = g->balls[k];
        ASSERT_NE(b, nullptr) << "spawn " << k;
        EXPECT_EQ(b->kind, e.kind) << "spawn " << k;
        const Vec2 p0 = b->getPosition();
        EXPECT_NEAR(p0.x, float(e.startX), 3.0f) << "spawn " << k;
        EXPECT_NEAR(p0.y, g->spawnY, 3.0f) << "spawn " << k;
        const float angle0 = b->getRotation();
        if (e.kind == 0) {
            EXPECT_EQ(b->getSpriteFrame(),
                      SpriteFrameCache::getInstance()->getSpriteFrameByName("stone" + std::to_string(e.frame) + ".png"))
                << "spawn " << k;
            EXPECT_NEAR(angle0, float(e.angle), 1.0f) << "spawn " << k;
        }
        frames(30);
        const Vec2 p1 = b->getPosition();
        // On the straight line from (start x, spawnY) to (target x, despawnY), at 150 units a second.
        const float along = (g->spawnY - p1.y) / (g->spawnY - g->despawnY);
        EXPECT_NEAR(p1.x, float(e.startX) + (float(e.targetX) - float(e.startX)) * along, 0.5f) << "spawn " << k;
        EXPECT_NEAR(p0.distance(p1), 75.0f, 1.0f) << "spawn " << k;
        if (e.kind == 0) {
            EXPECT_NEAR(b->getRotation() - angle0, 180.0f * 0.5f / float(e.seconds), 0.5f) << "spawn " << k;
        }
    }
}

// The hidden music switch (tag 102) acts on the ended phase only: it saves, flips the switch
// (stopping the track when it was on), saves again and runs the game's music routine. The game
// plays no click sound, and the other phases of either button do nothing.
TEST_F(AstronautTest, HiddenMusicSwitchTogglesOnEndedTouchesOnly) {
    GameAstronaut* g = startGame();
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
    EXPECT_EQ(audioCalls(), std::vector<std::string>{"playBackgroundMusic snd/bg2.mp3 loop"});
    EXPECT_FALSE(g->musicButton->isVisible());
    EXPECT_EQ(countEvents("scene "), 0);
}

}  // namespace

// The hero's whole box is tested against each object's box: an object whose box only touches the
// hero's edge, or overlaps only its corner far from its middle, is caught; one a little beyond is
// not.
TEST_F(AstronautTest, TheHerosWholeBoxCatchesTouchingAndCornerObjects) {
    struct Case {
        const char* what;
        float dx, dy;  // the object's box corner from the hero box's upper right corner
        bool caught;
    };
    for (const Case& c :
         {Case{"left edge on the hero's right edge", 0, -40, true},
          Case{"half a unit right of the hero", 0.5f, -40, false},
          Case{"bottom edge on the hero's top edge", -40, 0, true}, Case{"over the hero's corner only", -5, -5, true},
          Case{"beyond the corner", 0.5f, 0.5f, false}}) {
        SCOPED_TRACE(c.what);
        GameAstronaut* g = startGame();
        g->hero->stopAllActions();
        g->hero->setPosition(Vec2(400, 200));
        const Rect hero = g->hero->getBoundingBox();
        SpriteModel* b = park(g, 1, Vec2(0, 0));
        b->setScale(1);
        b->setRotation(0);
        const Rect own = b->getBoundingBox();
        b->setPosition(Vec2(hero.maxX() + c.dx + own.size.width / 2, hero.maxY() + c.dy + own.size.height / 2));
        g->monstersCollision();
        EXPECT_EQ(g->score, c.caught ? 10 : 0);
        boot(1170, 540);
    }
}

// The home button leaves for the themes as the back key does: the spawn tick and the scroll
// stop, the host hears 1, a backward page turn.
TEST_F(AstronautTest, HomeButtonLeavesForTheThemes) {
    GameAstronaut* g = startGame();
    auto* home = dynamic_cast<ui::Button*>(g->getChildByTag(103));
    ASSERT_NE(home, nullptr);
    events.clear();
    tapButton(home);
    EXPECT_TRUE(logs.contains("GameAstronaut>>>>>>>>>>>>>>>>>> click"));
    const int told = indexOf("host info 1");
    ASSERT_GE(told, 0) << ::testing::PrintToString(events);
    EXPECT_GT(indexOf("scene replace GameThemeLayer pageturn 0.8 backwards"), told);
    EXPECT_FALSE(g->isScheduled("newBalls"));
    EXPECT_FALSE(g->isScheduled("moveBg"));
}
