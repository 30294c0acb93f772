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
            EXPECT_EQ(audio()->calls(), (std::vector<std::string>{"stopBackgroundMusic", "playBackgroundMusic " + track + " loop"}));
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
