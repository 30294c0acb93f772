// Picture sets: the 1x pictures at the asset root, the 2x ones under "2x/", some at 3x under "3x/".
// The view's pixels a design unit pick the set; a picture missing (or broken) in the denser set
// comes from the next set below that holds it;
// every content size, frame, sprite and drawn place stays in design units; a view that changes
// density keeps its set until the next screen.
#include <gtest/gtest.h>

#include <string>

#include "engine/asset/AssetTestSupport.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

using namespace engine;
using testsupport::AssetTest;

namespace {

const SDL_Color kRed{230, 20, 20, 255};
const SDL_Color kBlue{20, 20, 230, 255};
const SDL_Color kGreen{20, 200, 20, 255};

class PictureSetTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        // The same picture in both sets, told apart by colour: red at 1x, blue at 2x.
        testsupport::savePng(dir.file("p/both.qtex"), 6, 4, testsupport::solid(kRed));
        testsupport::savePng(dir.file("2x/p/both.qtex"), 12, 8, testsupport::solid(kBlue));
        testsupport::saveJpeg(dir.file("p/photo.qjpg"), 8, 8, testsupport::solid(kRed));
        testsupport::saveJpeg(dir.file("2x/p/photo.qjpg"), 16, 16, testsupport::solid(kBlue));
        testsupport::savePng(dir.file("p/only1.qtex"), 6, 4, testsupport::solid(kRed));
        testsupport::savePng(dir.file("p/bad2.qtex"), 6, 4, testsupport::solid(kRed));
        testsupport::writeText(dir.file("2x/p/bad2.qtex"), "not a picture");
        // The 3x set is partial: "both" in green, and a broken "bad3" whose 2x picture is good.
        testsupport::savePng(dir.file("3x/p/both.qtex"), 18, 12, testsupport::solid(kGreen));
        testsupport::savePng(dir.file("p/bad3.qtex"), 6, 4, testsupport::solid(kRed));
        testsupport::savePng(dir.file("2x/p/bad3.qtex"), 12, 8, testsupport::solid(kBlue));
        testsupport::writeText(dir.file("3x/p/bad3.qtex"), "not a picture");
    }
    static void view(int w, int h) { Director::getInstance()->setFrameSize(w, h); }
    static SDL_Color colourOf(Texture* t) {
        SDL_Surface* s = t->readPixels();
        SDL_Color c = testsupport::pixelAt(s, 1, 1);
        SDL_FreeSurface(s);
        return c;
    }
};

bool near(SDL_Color a, SDL_Color b) { return std::abs(a.r - b.r) < 24 && std::abs(a.b - b.b) < 24; }

}  // namespace

TEST(PictureDensity, TheSmallestSetAtLeastAsDenseAsTheView) {
    const struct {
        float pixelsPerUnit;
        int density;
    } cases[] = {{0.5f, 1}, {1.0f, 1}, {1.0004f, 1},        {1.2f, 2}, {2.0f, 2}, {1080.f / 540.f, 2},
                 {2.1f, 3}, {2.7f, 3}, {1440.f / 540.f, 3}, {3.0f, 3}, {4.0f, 3}};
    for (const auto& c : cases) EXPECT_EQ(TextureCache::densityFor(c.pixelsPerUnit), c.density) << c.pixelsPerUnit;
}

TEST_F(PictureSetTest, EachPictureComesFromTheSetOfTheViewsDensity) {
    struct Want {
        const char* path;
        float scale;
        SDL_Color colour;
    };
    const struct {
        int w, h;
        int density;
        Want pictures[5];
    } cases[] = {
        {1170,
         540,
         1,
         {{"p/both.qtex", 1, kRed},
          {"p/photo.qjpg", 1, kRed},
          {"p/only1.qtex", 1, kRed},
          {"p/bad2.qtex", 1, kRed},
          {"p/bad3.qtex", 1, kRed}}},
        {1300,
         600,
         2,
         {{"p/both.qtex", 2, kBlue},
          {"p/photo.qjpg", 2, kBlue},
          {"p/only1.qtex", 1, kRed},
          {"p/bad2.qtex", 1, kRed},
          {"p/bad3.qtex", 2, kBlue}}},
        {2340,
         1080,
         2,
         {{"p/both.qtex", 2, kBlue},
          {"p/photo.qjpg", 2, kBlue},
          {"p/only1.qtex", 1, kRed},
          {"p/bad2.qtex", 1, kRed},
          {"p/bad3.qtex", 2, kBlue}}},
        // Each picture from the densest set holding it: the 3x one, else the 2x, else the 1x.
        {2960,
         1440,
         3,
         {{"p/both.qtex", 3, kGreen},
          {"p/photo.qjpg", 2, kBlue},
          {"p/only1.qtex", 1, kRed},
          {"p/bad2.qtex", 1, kRed},
          {"p/bad3.qtex", 2, kBlue}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        testsupport::clearAssetCaches();
        view(c.w, c.h);
        EXPECT_EQ(TextureCache::getInstance()->density(), c.density);
        LogCapture logs;
        for (const Want& p : c.pictures) {
            Texture* t = TextureCache::getInstance()->addImage(p.path);
            ASSERT_NE(t, nullptr) << p.path;
            EXPECT_FLOAT_EQ(t->scale(), p.scale) << p.path;
            EXPECT_EQ(float(t->pixelsWide()), t->contentSize().width * p.scale) << p.path;
            // Design units do not change with the set.
            const Size units = std::string(p.path) == "p/photo.qjpg" ? Size(8, 8) : Size(6, 4);
            EXPECT_EQ(t->contentSize(), units) << p.path;
            EXPECT_TRUE(near(colourOf(t), p.colour)) << p.path;
            EXPECT_EQ(t->name(), p.path);  // named by its path, whatever set it came from
        }
        // A broken denser picture is named in the log, and the next set below serves.
        EXPECT_EQ(logs.contains("2x/p/bad2.qtex"), c.density >= 2);
        if (c.density >= 2) { EXPECT_TRUE(logs.contains("taking the 1x picture")); }
        EXPECT_EQ(logs.contains("3x/p/bad3.qtex"), c.density == 3);
        if (c.density == 3) {
            EXPECT_TRUE(logs.contains("3x/p/bad3.qtex: ") && logs.contains("taking the 2x picture"));
        }
    }
}

// A sheet in both sets with one frame list in 1x pixels: a sprite of a frame has the same content
// size in either set, and is drawn at the same place, from the frame's part of the denser sheet.
TEST_F(PictureSetTest, FramesOfADenserSheetKeepTheirDesignSizeAndPlace) {
    auto halves = [](int w) { return [w](int x, int) { return x < w / 2 ? kRed : kGreen; }; };
    testsupport::savePng(dir.file("s/sheet.qtex"), 8, 4, halves(8));
    testsupport::savePng(dir.file("2x/s/sheet.qtex"), 16, 8, halves(16));
    testsupport::writeText(
        dir.file("s/sheet.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>"
        "<key>g.png</key><dict><key>frame</key><string>{{4,0},{4,4}}</string><key>offset</key><string>{0,0}</string>"
        "<key>rotated</key><false/><key>sourceSize</key><string>{4,4}</string></dict>"
        "</dict><key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>\n");
    view(2340, 1080);  // two pixels a unit
    ASSERT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("s/sheet.plist", "s/sheet.qtex"), 1);
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName("g.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->texture()->pixelsWide(), 16);
    EXPECT_EQ(f->rect(), Rect(4, 0, 4, 4));

    Sprite* s = Sprite::createWithSpriteFrameName("g.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(4, 4));
    Sprite* whole = Sprite::create("s/sheet.qtex");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize(), Size(8, 4));
    // 5 times: 20 x 20 units at the lower left, 40 x 40 pixels.
    s->setAnchorPoint(Vec2(0, 0));
    s->setScale(5);
    Scene* scene = Scene::create();
    scene->addChild(s);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->drawScene();
    SDL_Surface* frame = Director::getInstance()->getRenderer()->readFrame();
    ASSERT_NE(frame, nullptr);
    const int h = frame->h;
    EXPECT_TRUE(near(testsupport::pixelAt(frame, 2, h - 2), kGreen));    // the frame's half only
    EXPECT_TRUE(near(testsupport::pixelAt(frame, 38, h - 38), kGreen));  // up to its far corner
    EXPECT_EQ(testsupport::pixelAt(frame, 42, h - 10).g, 0);             // beside it: background
    EXPECT_EQ(testsupport::pixelAt(frame, 10, h - 42).g, 0);             // above it
    SDL_FreeSurface(frame);
}

// The view goes from one pixel a unit to two while a screen runs: the screen keeps its pictures
// as they are; the next screen takes the 2x set, each picture still held once (the same texture
// object, its pixels replaced), and pictures nothing uses let go of their 1x pixels.
TEST_F(PictureSetTest, AViewThatChangesDensityKeepsItsSetUntilTheNextScreen) {
    Director* d = Director::getInstance();
    Texture* both = TextureCache::getInstance()->addImage("p/both.qtex");
    Texture* photo = TextureCache::getInstance()->addImage("p/photo.qjpg");
    ASSERT_TRUE(both && photo);
    Scene* first = Scene::create();
    first->addChild(Sprite::createWithTexture(both));
    d->runWithScene(first);
    stepFrames(2);

    view(2340, 1080);
    stepFrames(2);
    EXPECT_EQ(TextureCache::getInstance()->density(), 1);
    // A resized renderer lets go of pictures it can load again; they come back from the same set.
    ASSERT_TRUE(both->ensureLoaded());
    EXPECT_FLOAT_EQ(both->scale(), 1);
    EXPECT_TRUE(near(colourOf(both), kRed));

    Scene* next = Scene::create();
    Sprite* shown = Sprite::create("p/both.qtex");
    ASSERT_NE(shown, nullptr);
    next->addChild(shown);
    d->replaceScene(next);
    stepFrames(2);
    EXPECT_EQ(TextureCache::getInstance()->density(), 2);
    EXPECT_EQ(TextureCache::getInstance()->get("p/both.qtex"), both);
    EXPECT_TRUE(both->isLoaded());
    EXPECT_FLOAT_EQ(both->scale(), 2);
    EXPECT_EQ(both->pixelsWide(), 12);
    EXPECT_TRUE(near(colourOf(both), kBlue));
    EXPECT_EQ(shown->getContentSize(), Size(6, 4));
    // Unused at the switch: its 1x pixels are gone, and the next use loads the 2x picture.
    Texture* again = TextureCache::getInstance()->get("p/photo.qjpg");
    if (again) { EXPECT_FALSE(again->isLoaded() && again->scale() == 1); }
    again = TextureCache::getInstance()->addImage("p/photo.qjpg");
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->scale(), 2);
    EXPECT_EQ(again->contentSize(), Size(8, 8));

    // And back to one pixel a unit at the screen after.
    view(1170, 540);
    d->replaceScene(Scene::create());
    stepFrames(2);
    EXPECT_EQ(TextureCache::getInstance()->density(), 1);
    Texture* back = TextureCache::getInstance()->addImage("p/both.qtex");
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->scale(), 1);
    EXPECT_TRUE(near(colourOf(back), kRed));
}

// Pinned: the set stays whatever the view; 0 follows the view again.
TEST_F(PictureSetTest, APinnedSetHoldsWhateverTheView) {
    Director* d = Director::getInstance();
    d->setPictureDensity(1);
    view(2340, 1080);
    EXPECT_EQ(TextureCache::getInstance()->density(), 1);
    EXPECT_FLOAT_EQ(TextureCache::getInstance()->addImage("p/both.qtex")->scale(), 1);
    d->setPictureDensity(0);
    EXPECT_EQ(TextureCache::getInstance()->density(), 2);
}

// A browser fetches the pictures of one set only: when its view later takes the other density, the
// pictures come from the set that is there, at that set's scale, and keep their design size.
TEST_F(PictureSetTest, APictureOnlyInTheDenserSetServesEveryDensity) {
    testsupport::savePng(dir.file("2x/p/only2.qtex"), 12, 8, testsupport::solid(kBlue));
    for (int density : {1, 2}) {
        testsupport::clearAssetCaches();
        Director::getInstance()->setPictureDensity(density);
        Texture* t = TextureCache::getInstance()->addImage("p/only2.qtex");
        ASSERT_NE(t, nullptr) << density;
        EXPECT_FLOAT_EQ(t->scale(), 2) << density;
        EXPECT_EQ(t->contentSize(), Size(6, 4)) << density;
    }
    LogCapture logs;
    EXPECT_EQ(TextureCache::getInstance()->addImage("p/nowhere.qtex"), nullptr);
    EXPECT_TRUE(logs.contains("cannot read picture p/nowhere.qtex"));
}
