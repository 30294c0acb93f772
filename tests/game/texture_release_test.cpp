// Screens whose pictures the texture cache let go of look the same when opened again: the level
// selection and a level viewer are shown, left (their pictures released, the level's sheet kept
// only as the object its frames point at), opened again, and the two screenshots compared pixel
// for pixel. The prefetch is wired as in the game, so what it keeps and drops is part of the test.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ScreenPictures.h"
#include "engine/asset/TextureCache.h"
#include "engine/render/Renderer.h"
#include "menus/HomeLayer.h"
#include "GameTestSupport.h"
#include "support/SurfaceBytes.h"

using namespace engine;

namespace {

std::vector<uint8_t> screenshot() {
    Director* d = Director::getInstance();
    d->drawScene();
    return testsupport::takeRgbaRows(d->getRenderer()->readFrame());
}

// Share of bytes that differ, for the failure message.
double differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return double(n) / double(a.size());
}

class TextureReleaseTest : public gametest::GameFixture {};

TEST_F(TextureReleaseTest, ScreensOpenedAgainAfterTheirPicturesWereReleasedLookTheSame) {
    const std::string home = "solarsystem/home_bg.qjpg";
    const std::string sheet = "picOrbs/ani/solarsystemyx3/solarsystemyx30.qtex";
    // Wired as the game is: each settled screen prefetches the pictures of the screens it leads to.
    screenpictures::install();
    run(HomeLayer::createScene(0));
    // The level selection picks its pulsing card from the time in seconds: both openings start at
    // the same virtual time so they show the same.
    const double openedAt = 1767230000;
    Clock::setVirtual(openedAt);

    tap(10);  // level selection
    stepSeconds(1.5);
    const std::vector<uint8_t> levelsFirst = screenshot();
    ASSERT_FALSE(levelsFirst.empty());
    tap(2);  // level 3
    stepSeconds(2);
    const std::vector<uint8_t> levelFirst = screenshot();
    // Released: neither the viewer nor the screens it leads to show it (nothing else pointed at
    // it, so it is gone whole).
    EXPECT_EQ(TextureCache::getInstance()->get(home), nullptr);

    Clock::setVirtual(openedAt);
    backKey();      // back to the level selection
    stepFrames(1);  // as a tap's second frame
    stepSeconds(1.5);
    ASSERT_EQ(Director::getInstance()->getRunningScene()->firstLayerName(), "GkLayer");
    Texture* sheetTexture = TextureCache::getInstance()->get(sheet);
    ASSERT_NE(sheetTexture, nullptr);  // its frames still point at it
    EXPECT_FALSE(sheetTexture->isLoaded());
    EXPECT_EQ(differing(screenshot(), levelsFirst), 0.0) << "level selection changed after a visit";

    tap(2);
    stepSeconds(2);
    EXPECT_TRUE(sheetTexture->isLoaded());
    EXPECT_EQ(TextureCache::getInstance()->get(sheet), sheetTexture);
    EXPECT_EQ(differing(screenshot(), levelFirst), 0.0) << "level 3 looks different when opened again";
}

}  // namespace
