// The result panel: score bands (icon, scale, sound), the score text, the two buttons after each
// game, cancelled touches, the buttons' place on narrow views, and the back key over a finished
// game of either kind.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "arcade_fixture.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "actors/SpriteModel.h"
#include "engine/store/UserDefault.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "menus/GameOverLayer.h"
#include "state/GameData.h"

using namespace engine;
using arcade::childOfType;

namespace {

class ResultTest : public arcade::ArcadeTest {
protected:
    // The panel over a plain layer of a running scene.
    GameOverLayer* openPanel(int kind, int score) {
        Scene* scene = Scene::create();
        Layer* base = Layer::create();
        scene->addChild(base);
        start<Layer>(scene);
        GameOverLayer* p = GameOverLayer::create(kind, score);
        EXPECT_NE(p, nullptr);
        if (p != nullptr) base->addChild(p, 100);
        return p;
    }
    static Node* panelOf(GameOverLayer* p) { return p->getChildren().front()->getChildByTag(906); }
    static Node* named(Node* root, const std::string& name) {
        if (root == nullptr) return nullptr;
        if (root->getName() == name) return root;
        for (Node* c : root->getChildren())
            if (Node* n = named(c, name)) return n;
        return nullptr;
    }
    static ui::Button* button(GameOverLayer* p, int tag) {
        return dynamic_cast<ui::Button*>(panelOf(p)->getChildByTag(tag));
    }
    static float layoutIconScale() {
        ui::Widget* root = ui::LayoutReader::widgetFromJsonFile("solarsystem/solarsystem_win.json");
        EXPECT_NE(root, nullptr);
        return root ? root->getChildByTag(906)->getChildByTag(1088)->getScale() : 0;
    }
    static std::string panelScore(GameOverLayer* p) {
        auto* label = dynamic_cast<ui::TextAtlas*>(panelOf(p)->getChildByTag(1087));
        return label ? label->getString() : "<none>";
    }
    // A fresh game of `kind` (1 astronaut, 0 moon) with `score` that ends by its own rules: the
    // astronaut meets a stone on its last heart; the moon game's countdown runs out after its tip.
    // `beforeTheEnd` sees the game's best label just before. Returns the game's layer.
    Node* endedByItsRules(int kind, int score, const std::function<void(ui::TextAtlas*)>& beforeTheEnd = {}) {
        if (kind != 0) {
            auto* g = start<GameAstronaut>(GameAstronaut::createScene(0));
            g->bindCurrentScore(score);
            g->lives = 1;
            SpriteModel* stone = g->getOrCreateBall(0);
            stone->stopAllActions();
            stone->setPosition(g->hero->getPosition());
            if (beforeTheEnd) beforeTheEnd(g->bestLabel);
            frames(12);
            EXPECT_TRUE(g->gameOver);
            return g;
        }
        auto* g = start<GameMoon>(GameMoon::createScene(0));
        frames(204);  // the 3.4 s tip
        g->score = score;
        g->timeLeft = 0;
        if (beforeTheEnd) beforeTheEnd(g->bestLabel);
        frames(60);
        EXPECT_TRUE(g->paused);
        return g;
    }
    // Ends a fresh game of `kind` (1 astronaut, 0 moon) with `score`; returns its layer.
    Node* finishedGame(int kind, int score) {
        if (kind != 0) {
            auto* g = start<GameAstronaut>(GameAstronaut::createScene(0));
            g->bindCurrentScore(score);
            g->GameOver();
            return g;
        }
        auto* g = start<GameMoon>(GameMoon::createScene(0));
        g->score = score;
        g->gameOver();
        return g;
    }
};

TEST_F(ResultTest, ScoreBandsPickIconScaleAndSound) {
    struct Band {
        int score;
        const char* icon;
        float scale;  // 0: the layout's own
        const char* sound;
    };
    const float layoutScale = layoutIconScale();
    // The scores sit on both sides of each limit: 100 still gets the losing icon and 101 the
    // middle one, 200 stays in the middle and 201 moves to the top. 123456 shows that the top band
    // has no upper limit near it.
    const std::vector<Band> bands = {
        {0, "picOrbs/win/win_icon3.qtex", 0.8f, "snd/lose.mp3"},
        {100, "picOrbs/win/win_icon3.qtex", 0.8f, "snd/lose.mp3"},
        {101, "picOrbs/win/win_icon2.qtex", 0, "snd/win.mp3"},
        {200, "picOrbs/win/win_icon2.qtex", 0, "snd/win.mp3"},
        {201, "picOrbs/win/win_icon1.qtex", 1.5f, "snd/win.mp3"},
        {123456, "picOrbs/win/win_icon1.qtex", 1.5f, "snd/win.mp3"},
    };
    for (const Band& b : bands) {
        // The kind must not change the band: both kinds are held to the same icon, scale and
        // sound.
        for (int kind : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "score " << b.score << " kind " << kind);
            GameOverLayer* p = openPanel(kind, b.score);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->gameKind, kind);
            auto* icon = dynamic_cast<ui::ImageView*>(panelOf(p)->getChildByTag(1088));
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->imageName(), b.icon);
            EXPECT_FLOAT_EQ(icon->getScale(), b.scale != 0 ? b.scale : layoutScale);
            // What the game still played stops first; the band's sound is the only effect.
            const std::vector<std::string> expected = {"stopAllEffects", std::string("playEffect ") + b.sound};
            // The whole list is compared, so an extra call or a swapped order fails as well.
            EXPECT_EQ(audioCalls(), expected);
            auto* label = dynamic_cast<ui::TextAtlas*>(panelOf(p)->getChildByTag(1087));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getString(), std::to_string(b.score)) << "plain decimal, no leading zeros";
            EXPECT_EQ(events, std::vector<std::string>{"host info 1002"});
            // The exact comparisons above need records that hold one panel only, so each pass ends
            // with a new boot.
            boot(1170, 540);
        }
    }
}

TEST_F(ResultTest, SoundSwitchOffSilencesTheBandSound) {
    // Switched off before the panel opens, since the band's sound is played on opening. A score of
    // 300 would otherwise play snd/win.mp3; stopping the game's effects does not depend on the
    // switch.
    GameData::sharedGameData()->sound = false;
    GameOverLayer* p = openPanel(1, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(audioCalls(), std::vector<std::string>{"stopAllEffects"});
}

TEST_F(ResultTest, PlayAgainReopensTheSameGameAndBackGoesToTheThemes) {
    struct Case {
        int kind, tag;
        const char* next;
    };
    // Tag 12 must lead back to the game of the panel's kind, while tag 11 leads to the themes from
    // both kinds.
    for (const Case& c : {Case{1, 12, "GameAstronaut"}, Case{0, 12, "GameMoon"}, Case{1, 11, "GameThemeLayer"},
                          Case{0, 11, "GameThemeLayer"}}) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " tag " << c.tag);
        Node* game = finishedGame(c.kind, 50);
        GameOverLayer* p = childOfType<GameOverLayer>(game);
        ASSERT_NE(p, nullptr);
        ui::Button* b = button(p, c.tag);
        ASSERT_NE(b, nullptr);
        // The ending has already recorded sounds and events; without clearing them the first sound
        // would not be the click.
        clearAudio();
        events.clear();
        tapButton(b);
        EXPECT_TRUE(logs.contains("GameOverLayer>>>>>>>>>>>>>>>>>> click"));
        ASSERT_FALSE(audioCalls().empty());
        EXPECT_EQ(audioCalls().front(), "playEffect snd/btn.mp3") << "the click sound comes before the move";
        EXPECT_EQ(countEvents("scene "), 1);
        EXPECT_EQ(events.back(), std::string("scene replace ") + c.next + " pageturn 0.8 forwards");
        // At 60 frames a second the 0.8 s page turn takes 48 frames, so 49 end just after it.
        frames(49);
        ASSERT_NE(runningLayer(), nullptr);
        EXPECT_EQ(runningLayer()->typeName(), c.next);
        // After a replay the type name is the same as before, so only the pointer shows that this
        // is a new layer and not the finished one.
        EXPECT_NE(runningLayer(), game);
        boot(1170, 540);
    }
}

TEST_F(ResultTest, CancelledOrUnfinishedTouchesDoNothing) {
    GameOverLayer* p = openPanel(0, 10);
    ASSERT_NE(p, nullptr);
    for (int tag : {11, 12}) {
        SCOPED_TRACE(tag);
        ui::Button* b = button(p, tag);
        ASSERT_NE(b, nullptr);
        clearAudio();
        events.clear();
        arcade::input()->touchBegan(1, arcade::worldCentre(b));
        // The finger stays within a few units of the button's centre, so it is the cancel, not a
        // slide away, that has to stop the click.
        arcade::input()->touchMoved(1, arcade::worldCentre(b) + Vec2(2, 2));
        arcade::input()->touchCancelled(1);
        // One second is longer than the 0.8 s page turn, so a move that started late would show up
        // too.
        frames(60);
        EXPECT_FALSE(logs.contains("GameOverLayer>>>>>>>>>>>>>>>>>> click"));
        EXPECT_TRUE(audioCalls().empty()) << ::testing::PrintToString(audioCalls());
        EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
        EXPECT_EQ(runningLayer()->typeName(), "Layer");
    }
}

TEST_F(ResultTest, ButtonsMoveLeftOnNarrowViews) {
    ui::Widget* layout = ui::LayoutReader::widgetFromJsonFile("solarsystem/solarsystem_win.json");
    ASSERT_NE(layout, nullptr);
    const Vec2 back = layout->getChildByTag(906)->getChildByTag(11)->getPosition();
    const Vec2 again = layout->getChildByTag(906)->getChildByTag(12)->getPosition();
    struct View {
        int w;
        float dx;
    };
    for (View v : {View{810, -50}, View{850, -50}, View{864, 0}, View{1170, 0}}) {
        SCOPED_TRACE(v.w);
        boot(v.w, 540);
        GameOverLayer* p = openPanel(1, 10);
        ASSERT_NE(p, nullptr);
        // On the view: the panel moves with its buttons, so they stay on its card.
        auto* panel = dynamic_cast<ui::Widget*>(panelOf(p));
        ASSERT_NE(panel, nullptr);
        const Vec2 unmoved = panel->getParent()->convertToWorldSpace(panel->layoutPlaceFor(float(v.w)));
        EXPECT_EQ(panelOf(p)->convertToWorldSpace(button(p, 11)->getPosition()), unmoved + Vec2(back.x + v.dx, back.y));
        EXPECT_EQ(panelOf(p)->convertToWorldSpace(button(p, 12)->getPosition()),
                  unmoved + Vec2(again.x + v.dx, again.y));
        EXPECT_FLOAT_EQ(p->visibleSize.width, float(v.w));
    }
}

// One release of the back key over a finished game of either kind: the panel, drawn on top, asks
// the host to exit first; then the game layer leaves for the themes. Presses and other keys do
// nothing.
TEST_F(ResultTest, BackKeyOverEitherGameExitsFirstThenLeaves) {
    for (int kind : {1, 0}) {
        SCOPED_TRACE(kind);
        endedByItsRules(kind, 120);
        // Drops what the game and its ending recorded, so the order found below comes from the key
        // alone.
        events.clear();
        arcade::input()->keyPressed(KeyCode::kBack);
        arcade::input()->keyReleased(KeyCode::kEnter);
        EXPECT_TRUE(events.empty()) << "presses and other keys do nothing";
        arcade::input()->keyReleased(KeyCode::kBack);
        const int exitCall = indexOf("host backButtonClicked -");
        const int leaving = indexOf("host info 1");
        ASSERT_GE(exitCall, 0) << ::testing::PrintToString(events);
        EXPECT_GT(leaving, exitCall);
        EXPECT_GT(indexOf("scene replace GameThemeLayer pageturn 0.8 backwards"), leaving);
        // Two layers hear the same key release, yet the host may be asked to exit only once and
        // the scene replaced only once.
        EXPECT_EQ(countEvents("host backButtonClicked"), 1);
        EXPECT_EQ(countEvents("scene "), 1);
        EXPECT_TRUE(logs.contains("jni:\xB4\xCB\xBA\xAF\xCA\xFD\xB4\xE6\xD4\xDA")) << "GBK text of the found method";
        // The host method was found, so the game must leave the exit to it and not end the engine
        // itself.
        EXPECT_FALSE(Director::getInstance()->hasEnded());
        boot(1170, 540);
    }
}

// Either game, ended by its own rules (the third stone; the countdown), stores its score only
// when it beats the stored best, hands the panel its score and leaves its best label as it was.
TEST_F(ResultTest, BestScoreIsStoredOnlyWhenBeatenInEitherGame) {
    struct Case {
        int kind, best, score;
        bool stored;
    };
    for (const Case& c : {Case{1, 20, 20, false}, Case{1, 10, 20, true}, Case{1, 30, 20, false}, Case{1, 0, 0, false},
                          Case{0, 20, 30, true}, Case{0, 30, 30, false}, Case{0, 40, 30, false}}) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " best " << c.best << " score " << c.score);
        GameData* data = GameData::sharedGameData();
        int& best = c.kind == 0 ? data->moonScoreMax : data->astScoreMax;
        const char* key = c.kind == 0 ? "moonScoreMax" : "astScoreMax";
        best = c.best;
        Node* game = endedByItsRules(c.kind, c.score, [&](ui::TextAtlas* bestLabel) {
            ASSERT_NE(bestLabel, nullptr);
            EXPECT_EQ(bestLabel->getString(), std::to_string(c.best));
            events.clear();
        });
        GameOverLayer* p = childOfType<GameOverLayer>(game);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(panelScore(p), std::to_string(c.score));
        std::vector<std::string> writes = storeWrites();
        if (c.stored) {
            EXPECT_EQ(best, c.score);
            EXPECT_EQ(writes.size(), 12u) << "one save of the twelve keys";
            EXPECT_NE(std::find(writes.begin(), writes.end(), std::string(key) + " " + std::to_string(c.score)),
                      writes.end());
            EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey(key), c.score);
        } else {
            EXPECT_EQ(best, c.best);
            EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
        }
        auto* bestLabel = dynamic_cast<ui::TextAtlas*>(ui::seekByTag(game, c.kind == 0 ? 1075 : 1066));
        ASSERT_NE(bestLabel, nullptr);
        EXPECT_EQ(bestLabel->getString(), std::to_string(c.best)) << "the best label is not refreshed";
        boot(1170, 540);
    }
}

TEST_F(ResultTest, BackKeyOnItsOwnAsksTheHostOnlyForTheBackKey) {
    GameOverLayer* p = openPanel(1, 10);
    ASSERT_NE(p, nullptr);
    // Opening the panel reports to the host too, and that entry would spoil the exact comparison
    // at the end.
    events.clear();
    arcade::input()->keyPressed(KeyCode::kBack);
    arcade::input()->keyReleased(KeyCode::kSpace);
    EXPECT_TRUE(events.empty());
    arcade::input()->keyReleased(KeyCode::kBack);
    // With no game layer underneath, the exit request is the only event: leaving for the themes is
    // the game layer's work, not the panel's.
    EXPECT_EQ(events, std::vector<std::string>{"host backButtonClicked -"});
}

}  // namespace

// A score that beats the stored best is celebrated whatever its band: the badge named `newBest`
// on the card and the cheer in place of the band's sound, and never the "try again" face; a score
// that only equals the best, or stays below it, keeps the band's picture and sound and no badge.
TEST_F(ResultTest, ANewBestIsCelebratedWhateverTheBand) {
    struct Case {
        int stored, score;
        bool badge;
        const char* icon;
        const char* sound;
    };
    const std::vector<Case> cases = {
        {0, 80, true, "picOrbs/win/win_icon2.qtex", "snd/cheer.mp3"},
        {150, 180, true, "picOrbs/win/win_icon2.qtex", "snd/cheer.mp3"},
        {300, 480, true, "picOrbs/win/win_icon1.qtex", "snd/cheer.mp3"},
        {80, 80, false, "picOrbs/win/win_icon3.qtex", "snd/lose.mp3"},
        {500, 480, false, "picOrbs/win/win_icon1.qtex", "snd/win.mp3"},
        {0, 0, false, "picOrbs/win/win_icon3.qtex", "snd/lose.mp3"},
    };
    for (const Case& c : cases) {
        for (int kind : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "best " << c.stored << " score " << c.score << " kind " << kind);
            GameData* data = GameData::sharedGameData();
            (kind == 0 ? data->moonScoreMax : data->astScoreMax) = c.stored;
            Node* game = finishedGame(kind, c.score);
            GameOverLayer* p = childOfType<GameOverLayer>(game);
            ASSERT_NE(p, nullptr);
            Node* badge = named(p, "newBest");
            EXPECT_EQ(badge != nullptr, c.badge);
            if (badge != nullptr) {
                EXPECT_NE(dynamic_cast<Sprite*>(badge), nullptr);
                EXPECT_EQ(dynamic_cast<Sprite*>(badge)->imageName(), "picOrbs/win/new_best.qtex");
                frames(40);  // it pops in
                EXPECT_TRUE(badge->isVisible());
                // Whole on the card, clear of the score and the buttons.
                const Rect box = badge->getBoundingBox();
                Node* card = panelOf(p);
                for (int tag : {1087, 11, 12})
                    EXPECT_FALSE(box.intersectsRect(card->getChildByTag(tag)->getBoundingBox()))
                        << "badge over " << tag;
                EXPECT_GE(box.minX(), 510);
                EXPECT_LE(box.maxX(), 890);
                EXPECT_LE(box.maxY(), 536);
            }
            auto* icon = dynamic_cast<ui::ImageView*>(panelOf(p)->getChildByTag(1088));
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->imageName(), c.icon);
            const std::vector<std::string>& calls = audioCalls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("playEffect ") + c.sound), calls.end());
            for (const char* other : {"snd/cheer.mp3", "snd/win.mp3", "snd/lose.mp3"}) {
                if (std::string(other) == c.sound) continue;
                EXPECT_EQ(std::find(calls.begin(), calls.end(), std::string("playEffect ") + other), calls.end());
            }
            boot(1170, 540);
        }
    }
    GameData::sharedGameData()->moonScoreMax = 0;
    GameData::sharedGameData()->astScoreMax = 0;
}
