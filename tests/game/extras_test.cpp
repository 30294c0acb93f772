// What the game offers children beyond its screens' bare rules: a tap on a level's planet or its
// name voices the level again, and the theme screen's picture cards start their games as their
// play buttons do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "actors/ArmatureModel.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LayoutReader.h"
#include "games/GameScene1.h"
#include "menus/GameThemeLayer.h"
#include "state/GameData.h"

using namespace engine;
using namespace gametest;

namespace {

Node* named(Node* root, const std::string& name) {
    if (root == nullptr) return nullptr;
    if (root->getName() == name) return root;
    for (Node* c : root->getChildren())
        if (Node* n = named(c, name)) return n;
    return nullptr;
}

class ExtrasTest : public GameFixture {
protected:
    // A finger down and up at a point, a frame after each.
    static void tapAt(const Vec2& at) {
        auto* input = Director::getInstance()->getEventDispatcher();
        input->touchBegan(0, at);
        stepFrames(1);
        input->touchEnded(0, at);
        stepFrames(1);
    }
    GameScene1* level(int n) {
        run(GameScene1::createScene(n));
        auto* viewer = dynamic_cast<GameScene1*>(firstLayer());
        EXPECT_NE(viewer, nullptr);
        return viewer;
    }
};

}  // namespace

// The planet's disc and its name restart the narration from its beginning and light the planet
// up for a moment; the sky beside them does nothing.
TEST_F(ExtrasTest, TappingThePlanetOrItsNameVoicesTheLevelAgain) {
    for (int n : {1, 3, 6, 8}) {
        SCOPED_TRACE("level " + std::to_string(n));
        GameScene1* viewer = level(n);
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->actor, nullptr);
        const std::string track = "snd/lumen/" + std::to_string(n) + ".mp3";
        for (const char* bone : {"surface", "name"}) {
            SCOPED_TRACE(bone);
            Sprite* part = viewer->actor->getBoneSprite(bone);
            ASSERT_NE(part, nullptr);
            audio()->clearCalls();
            const unsigned starts = audio()->trackStarts();
            tapAt(centreOf(part));
            EXPECT_EQ(audio()->calls(),
                      (std::vector<std::string>{"stopBackgroundMusic", "playBackgroundMusic " + track + " loop"}));
            EXPECT_EQ(audio()->trackStarts(), starts + 1) << "from its beginning";
            EXPECT_EQ(audio()->track(), track);
            Node* glow = named(viewer->actor, "planetGlow");
            ASSERT_NE(glow, nullptr) << "a touch feedback on the planet";
            stepSeconds(0.5f);
            EXPECT_EQ(named(viewer->actor, "planetGlow"), nullptr) << "the glow is gone after its fade";
        }
        // The corner of the sky, far from the planet and its name: nothing.
        audio()->clearCalls();
        tapAt(Vec2(viewer->visibleSize.width * 0.5f + 330, 40));
        EXPECT_TRUE(audio()->calls().empty());
        EXPECT_EQ(named(viewer->actor, "planetGlow"), nullptr);
    }
    // With the music switch off the planet still lights up, and stays silent.
    GameData::sharedGameData()->setBackGroundMusic(false);
    GameScene1* viewer = level(2);
    audio()->clearCalls();
    tapAt(centreOf(viewer->actor->getBoneSprite("surface")));
    EXPECT_EQ(audio()->calls(), std::vector<std::string>{});
    EXPECT_NE(named(viewer->actor, "planetGlow"), nullptr);
    GameData::sharedGameData()->setBackGroundMusic(true);
}

// A tap on a game's big picture card starts that game the way its play button does: the same
// click line and sound, the same forward page turn to the same game.
TEST_F(ExtrasTest, ThemeCardsStartTheirGamesAsTheirPlayButtonsDo) {
    struct Case {
        int card;
        const char* scene;
    };
    for (const Case& c : {Case{11, "replace GameMoon pageturn 0.8 forwards"},
                          Case{12, "replace GameAstronaut pageturn 0.8 forwards"}}) {
        SCOPED_TRACE(c.card);
        Director::reset();
        boot();
        run(GameThemeLayer::createScene(0));
        Node* card = ui::seekByTag(firstLayer(), c.card);
        ASSERT_NE(card, nullptr);
        // The upper part of the card, where the picture is and no button lies.
        const Size s = card->getContentSize();
        const Vec2 at = card->convertToWorldSpace(Vec2(s.width / 2, s.height * 0.8f));
        ASSERT_EQ(findButton(0) != nullptr && findButton(0)->hitTest(at), false);
        ASSERT_EQ(findButton(1) != nullptr && findButton(1)->hitTest(at), false);
        tapAt(at);
        ASSERT_EQ(scenes.size(), 1u);
        EXPECT_EQ(scenes[0], c.scene);
        EXPECT_TRUE(logs.contains("GameThemeLayer>>>>>>>>>>>>>>>>>> click"));
        ASSERT_FALSE(audio()->calls().empty());
        EXPECT_EQ(audio()->calls()[0], "playEffect snd/btn.mp3");
    }
    // A finger that slides off the card before it lifts starts nothing.
    Director::reset();
    boot();
    run(GameThemeLayer::createScene(0));
    Node* card = ui::seekByTag(firstLayer(), 11);
    const Size s = card->getContentSize();
    auto* input = Director::getInstance()->getEventDispatcher();
    input->touchBegan(0, card->convertToWorldSpace(Vec2(s.width / 2, s.height * 0.8f)));
    stepFrames(1);
    input->touchMoved(0, Vec2(5, 5));
    input->touchEnded(0, Vec2(5, 5));
    stepFrames(1);
    EXPECT_TRUE(scenes.empty());
}
