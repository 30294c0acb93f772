// The view changes size while a screen is open (a resized window, a turned phone, split screen):
// the screen that shows is laid out as if it had been opened at the new size, and the arcade
// games go on with what is in flight mapped into the new play area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "actors/ArmatureModel.h"
#include "actors/FloatScore.h"
#include "actors/SpriteModel.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "games/GameScene1.h"
#include "menus/GameOverLayer.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "promo/UIDating.h"
#include "state/GameData.h"

using namespace engine;
using namespace gametest;

namespace {

struct View {
    int w, h;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
};

// Wide phone to 4:3 and back, to a wide phone, to a 4:3 tablet, to a square and a portrait view.
struct Change {
    View from, to;
};
const Change kChanges[] = {{{1170, 540}, {1024, 768}},   {{1024, 768}, {1170, 540}}, {{1170, 540}, {2340, 1080}},
                           {{2340, 1080}, {2048, 1536}}, {{1170, 540}, {800, 800}},  {{1024, 768}, {600, 900}}};

// Where a node sits in the world, its size and whether it shows.
struct Place {
    std::string path;
    float wx, wy, w, h;
    bool visible;
};

// The widgets and nodes of a tree in draw order, each with its path of types and tags. The
// sprites that show a widget's own picture follow the widget and are left out; so are the
// subtrees the caller names (objects placed at random).
void collect(const Node* n, const std::string& path, std::vector<Place>& out,
             const std::function<bool(const Node*)>& skip) {
    if (skip && skip(n)) return;
    const Vec2 at = n->getParent() ? n->getParent()->convertToWorldSpace(n->getPosition()) : n->getPosition();
    out.push_back({path, at.x, at.y, n->getContentSize().width, n->getContentSize().height, n->isVisible()});
    int i = 0;
    for (const Node* c : n->getChildren()) {
        ++i;
        if (dynamic_cast<const ui::Widget*>(n) != nullptr && c->typeName() == "Sprite") continue;
        collect(c, path + "/" + c->typeName() + "." + std::to_string(c->getTag()) + "#" + std::to_string(i), out, skip);
    }
}

bool isRandomObject(const Node* n) { return dynamic_cast<const SpriteModel*>(n) != nullptr; }

class RelayoutTest : public GameFixture {
protected:
    // `make` opened on a view of `v` and run for `seconds`; returns its scene.
    Scene* open(const View& v, const std::function<Scene*()>& make, float seconds) {
        Director::reset();
        boot(v.w, v.h);
        Scene* s = make();
        Director::getInstance()->runWithScene(s);
        stepFrames(1);
        stepSeconds(seconds);
        return s;
    }
    // The view becomes `v`; the frame that follows lays the screen out.
    static void resize(const View& v) {
        Director::getInstance()->setFrameSize(v.w, v.h);
        stepFrames(1);
    }
    template <class T>
    static T* layerOf(Node* s) {
        for (Node* c : s->getChildren())
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    // The same screen changed from one size to another, and opened at the second: every node
    // within half a unit. The changed tree is read before the fresh director frees it.
    void compareScreen(const std::function<Scene*()>& make, float seconds,
                       const std::function<const Node*(Scene*)>& part = {},
                       const std::function<bool(const Node*)>& skip = {}) {
        for (const Change& c : kChanges) {
            SCOPED_TRACE(c.from.name() + " to " + c.to.name());
            Scene* changed = open(c.from, make, seconds);
            resize(c.to);
            EXPECT_FLOAT_EQ(Director::getInstance()->getVisibleSize().width, 540.f * c.to.w / c.to.h);
            std::vector<Place> got;
            collect(part ? part(changed) : changed, "", got, skip);
            Scene* fresh = open(c.to, make, seconds);
            stepFrames(1);
            std::vector<Place> want;
            collect(part ? part(fresh) : fresh, "", want, skip);
            ASSERT_EQ(got.size(), want.size()) << "the trees differ";
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].path, want[i].path);
                EXPECT_NEAR(got[i].wx, want[i].wx, 0.5) << got[i].path;
                EXPECT_NEAR(got[i].wy, want[i].wy, 0.5) << got[i].path;
                EXPECT_NEAR(got[i].w, want[i].w, 0.5) << got[i].path;
                EXPECT_NEAR(got[i].h, want[i].h, 0.5) << got[i].path;
                EXPECT_EQ(got[i].visible, want[i].visible) << got[i].path;
            }
        }
    }
};

TEST_F(RelayoutTest, MenusLayOutAsIfOpenedAtTheNewSize) {
    for (auto [name, make] : std::vector<std::pair<const char*, std::function<Scene*()>>>{
             {"home", [] { return HomeLayer::createScene(0); }},
             {"themes", [] { return GameThemeLayer::createScene(0); }},
             {"levels", [] { return GkLayer::createScene(0); }},
             {"level viewer", [] { return GameScene1::createScene(3); }}}) {
        SCOPED_TRACE(name);
        compareScreen(make, 0.5f);
    }
}

// The more-games panel over home, and the result panel over a finished game of either kind.
TEST_F(RelayoutTest, PanelsLayOutAsIfOpenedAtTheNewSize) {
    compareScreen(
        [] {
            Scene* s = HomeLayer::createScene(0);
            UIDating::PopDating(s, 0);
            return s;
        },
        0.5f, [](Scene* s) -> const Node* { return layerOf<UIDating>(s); });
    for (int kind : {1, 0}) {
        SCOPED_TRACE(kind);
        compareScreen(
            [kind] {
                Scene* s = kind == 1 ? GameAstronaut::createScene(0) : GameMoon::createScene(0);
                Node* game = s->getChildren().front();
                if (GameOverLayer* p = GameOverLayer::create(kind, 150)) game->addChild(p, 100);
                return s;
            },
            0.5f, [](Scene* s) -> const Node* { return layerOf<GameOverLayer>(s->getChildren().front()); });
    }
}

// Both games' screens, but for the objects placed at random: score bar, clock, hearts, tip,
// astronaut standing where it starts, buttons.
TEST_F(RelayoutTest, GameScreensLayOutAsIfOpenedAtTheNewSize) {
    compareScreen([] { return GameAstronaut::createScene(0); }, 2.0f, {}, isRandomObject);
    compareScreen([] { return GameMoon::createScene(0); }, 1.0f, {}, isRandomObject);  // the tip is showing
}

// A page turn in flight: the screen it turns to shows as if opened at the new size.
TEST_F(RelayoutTest, APageTurnInFlightEndsOnTheNewLayout) {
    const View from{1170, 540}, to{1024, 768};
    open(
        from, [] { return HomeLayer::createScene(0); }, 0.5f);
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, GameThemeLayer::createScene(0), false));
    stepSeconds(0.3);
    ASSERT_TRUE(Director::getInstance()->isInTransition());
    resize(to);
    stepSeconds(1);
    ASSERT_FALSE(Director::getInstance()->isInTransition());
    std::vector<Place> got, want;
    collect(Director::getInstance()->getRunningScene(), "", got, {});
    Scene* fresh = open(
        to, [] { return GameThemeLayer::createScene(0); }, 1.0f);
    collect(fresh, "", want, {});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].wx, want[i].wx, 0.5) << got[i].path;
        EXPECT_NEAR(got[i].wy, want[i].wy, 0.5) << got[i].path;
    }
}

// Objects falling at the change keep falling inside the new width and reach the bottom, where
// they are freed; score, hearts and the spawn tick go on; the rising score texts stay on screen.
TEST_F(RelayoutTest, AstronautGameGoesOnInsideTheNewPlayArea) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.from.name() + " to " + c.to.name());
        Scene* s = open(
            c.from, [] { return GameAstronaut::createScene(0); }, 0.5f);
        auto* game = layerOf<GameAstronaut>(s);
        ASSERT_NE(game, nullptr);
        // Out of every fall's way, so that nothing is caught while we watch.
        game->hero->stopAllActions();
        game->hero->setPosition(Vec2(-1000, 300));
        game->setFloatScore(10, Vec2(300, 200));
        game->setFloatScore(10, Vec2(600, 200));
        game->lives = 2;
        game->heartIcons[2]->setVisible(false);
        stepSeconds(3.2);
        std::vector<SpriteModel*> falling;
        for (SpriteModel* b : game->balls)
            if (b != nullptr && b->state == 1) falling.push_back(b);
        ASSERT_GE(falling.size(), 2u);
        const int score = game->score, ticks = game->tickCount;
        const std::string shown = game->scoreLabel->getString();

        resize(c.to);
        const float w = Director::getInstance()->getVisibleSize().width;
        EXPECT_EQ(game->score, score);
        EXPECT_EQ(game->scoreLabel->getString(), shown);
        EXPECT_EQ(game->lives, 2);
        EXPECT_TRUE(game->heartIcons[0]->isVisible());
        EXPECT_TRUE(game->heartIcons[1]->isVisible());
        EXPECT_FALSE(game->heartIcons[2]->isVisible());
        EXPECT_EQ(game->spawnWidth, int(w));
        for (ui::TextBMFont* label : game->floatScore->shown) {
            EXPECT_GE(label->getPositionX(), 0);
            EXPECT_LE(label->getPositionX(), w + 10);
        }
        // Followed frame by frame until each is freed at the bottom (a fall slanted across the
        // widest view takes under 10 s).
        for (int frame = 0; frame < 11 * 60 && !falling.empty(); ++frame) {
            for (size_t i = 0; i < falling.size();) {
                SpriteModel* b = falling[i];
                if (b->state != 1) {
                    EXPECT_LT(b->getPositionY(), -90) << "freed at the bottom";
                    falling.erase(falling.begin() + long(i));
                    continue;
                }
                ASSERT_GE(b->getPositionX(), -0.5f);
                ASSERT_LE(b->getPositionX(), w + 0.5f);
                ASSERT_LE(b->getPositionY(), 640.5f);
                ++i;
            }
            stepFrames(1);
        }
        EXPECT_TRUE(falling.empty()) << falling.size() << " objects never reached the bottom";
        EXPECT_EQ(game->score, score) << "nothing was caught twice or by the change";
        EXPECT_FALSE(game->gameOver);
        EXPECT_GT(game->tickCount, ticks + 10) << "the spawn tick went on";
    }
}

// Objects flying at the change keep to their curves inside the new sky and leave on the right,
// where they are freed; the clock and the score go on; the astronaut keeps its place on the
// ground, relative to the width, and lands on the ground after a jump.
TEST_F(RelayoutTest, MoonGameGoesOnInsideTheNewPlayArea) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.from.name() + " to " + c.to.name());
        Scene* s = open(
            c.from, [] { return GameMoon::createScene(0); }, 6.0f);
        auto* game = layerOf<GameMoon>(s);
        ASSERT_NE(game, nullptr);
        game->setFloatScore(10, game->astronaut->getPosition());
        std::vector<SpriteModel*> flying;
        for (SpriteModel* b : game->balls)
            if (b != nullptr && b->state == 1) flying.push_back(b);
        ASSERT_GE(flying.size(), 2u);
        const float oldW = Director::getInstance()->getVisibleSize().width;
        const float relativeX = game->astronaut->getPositionX() / oldW;
        const int score = game->score, timeLeft = game->timeLeft, ticks = game->tickCount;
        const std::string clock = game->timeLabel->getString();

        resize(c.to);
        const float w = Director::getInstance()->getVisibleSize().width;
        EXPECT_EQ(game->score, score);
        EXPECT_EQ(game->timeLeft, timeLeft);
        EXPECT_EQ(game->timeLabel->getString(), clock);
        EXPECT_FLOAT_EQ(game->visibleSize.width, w);
        EXPECT_NEAR(game->astronaut->getPositionX(), relativeX * w, 0.01);
        EXPECT_FLOAT_EQ(game->astronaut->getPositionY(), game->groundPos.y);
        for (int frame = 0; frame < 7 * 60 && !flying.empty(); ++frame) {
            for (size_t i = 0; i < flying.size();) {
                SpriteModel* b = flying[i];
                if (b->state != 1) {
                    EXPECT_GT(b->getPositionX(), w + 10) << "freed past the right edge";
                    flying.erase(flying.begin() + long(i));
                    continue;
                }
                ASSERT_GE(b->getPositionX(), -20.5f);
                ASSERT_LE(b->getPositionX(), w + 20.5f);
                ASSERT_GE(b->getPositionY(), -0.5f);
                ASSERT_LE(b->getPositionY(), 540.5f);
                ++i;
            }
            stepFrames(1);
        }
        EXPECT_TRUE(flying.empty()) << flying.size() << " objects never left the sky";
        EXPECT_EQ(game->score, score) << "no jump, no hit";
        EXPECT_LT(game->timeLeft, timeLeft) << "the clock went on";
        EXPECT_GT(game->tickCount, ticks + 10);
        // A jump after the change lands on the ground.
        game->Jump(0);
        stepSeconds(2);
        EXPECT_FLOAT_EQ(game->astronaut->getPositionY(), game->groundPos.y);
        EXPECT_TRUE(game->canJump);
    }
}

// Sizes at and beyond the limits, during play: clamped (logged), laid out, every place finite;
// back on a phone's size the games go on.
TEST_F(RelayoutTest, ExtremeSizesDuringPlayAreClampedAndSurvived) {
    for (auto make :
         {std::function<Scene*()>([] { return GameMoon::createScene(0); }),
          std::function<Scene*()>([] { return GameAstronaut::createScene(0); }), std::function<Scene*()>([] {
              Scene* s = HomeLayer::createScene(0);
              UIDating::PopDating(s, 0);
              return s;
          })}) {
        open({1170, 540}, make, 5.0f);
        logs.clear();
        for (View v : {View{0, 0}, View{1, 8192}, View{8192, 1}, View{-3, 100000}, View{1170, 540}}) {
            SCOPED_TRACE(v.name());
            resize(v);
            stepSeconds(0.5);
            std::vector<Place> all;
            collect(Director::getInstance()->getRunningScene(), "", all, {});
            for (const Place& p : all) ASSERT_TRUE(std::isfinite(p.wx) && std::isfinite(p.wy)) << p.path;
        }
        EXPECT_TRUE(logs.contains("Director: frame size 0x0 is outside 1 to 8192 pixels a side; using 1x1"));
        EXPECT_TRUE(logs.contains("frame size -3x100000 is outside 1 to 8192 pixels a side; using 1x8192"));
        EXPECT_FLOAT_EQ(Director::getInstance()->getVisibleSize().width, 1170);
    }
}

// A touch right after the change, before any frame, maps with the new size and meets the new
// layout: the more-games button, moved from x 1110 to 660 by the change, takes it.
TEST_F(RelayoutTest, TheFirstTouchAfterAChangeFindsTheNewLayout) {
    open(
        {1170, 540}, [] { return HomeLayer::createScene(0); }, 0.5f);
    Director* d = Director::getInstance();
    hostCalls.clear();
    d->setFrameSize(1024, 768);
    const float k = 768.f / 540.f;  // frame pixels per design unit
    const Vec2 at = d->frameToDesign(660 * k, 270 * k);
    EXPECT_NEAR(at.x, 660, 1e-3);
    EXPECT_NEAR(at.y, 270, 1e-3);
    auto* input = d->getEventDispatcher();
    input->touchBegan(0, at);
    input->touchEnded(0, at);
    EXPECT_NE(std::find(hostCalls.begin(), hostCalls.end(), "showApp TMS_APP"), hostCalls.end());
}

}  // namespace
