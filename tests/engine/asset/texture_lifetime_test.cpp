// Texture lifetimes: what the cache lets go of after a scene change, what it keeps, loading a
// released picture again, and the prefetch worker (its results, its races with the main thread,
// shutting it down with decodes in flight).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset/AssetTestSupport.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"

using namespace engine;
using testsupport::AssetTest;

namespace {

constexpr SDL_Color kRed{220, 30, 40, 255}, kGreen{20, 200, 60, 255}, kBlue{30, 40, 210, 255};

// Pixel of the last drawn frame (x, y in pixels from the top left).
SDL_Color framePixel(int x, int y) {
    Director* d = Director::getInstance();
    d->drawScene();
    SDL_Surface* frame = d->getRenderer()->readFrame();
    EXPECT_NE(frame, nullptr);
    if (!frame) return {};
    SDL_Color c = testsupport::pixelAt(frame, x, y);
    SDL_FreeSurface(frame);
    return c;
}

void expectColor(SDL_Color got, SDL_Color want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
}

// One sprite at the lower left corner of the view, 40 x 40 units.
Sprite* cornerSprite(Sprite* s) {
    if (!s) return nullptr;
    s->setAnchorPoint(Vec2(0, 0));
    s->setPosition(Vec2(0, 0));
    return s;
}

class TextureLifetimeTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        testsupport::savePng(dir.file("shared.qtex"), 40, 40, testsupport::solid(kRed));
        testsupport::savePng(dir.file("old.qtex"), 40, 40, testsupport::solid(kGreen));
        testsupport::savePng(dir.file("new.qtex"), 40, 40, testsupport::solid(kBlue));
        // A sheet of two frames side by side: green on the left, blue on the right.
        testsupport::savePng(dir.file("sheet.qtex"), 80, 40, [](int x, int) { return x < 40 ? kGreen : kBlue; });
        testsupport::writeText(dir.file("sheet.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict>
<key>left.png</key><dict><key>frame</key><string>{{0,0},{40,40}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{40,40}</string></dict>
<key>right.png</key><dict><key>frame</key><string>{{40,0},{40,40}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{40,40}</string></dict>
</dict></dict></plist>
)");
        Director::getInstance()->setSceneSettledObserver([this](Scene*) { ++settled; });
    }

    // Replaces the running scene through a page turn and steps until it has settled.
    void turnTo(Scene* next) {
        const int before = settled;
        Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, next, false));
        for (int i = 0; i < 120 && settled == before; ++i) stepFrames(1);
        ASSERT_GT(settled, before) << "the page turn never settled";
    }

    void TearDown() override {
        TextureCache::getInstance()->setInlineDecoding(false);
        AssetTest::TearDown();
    }

    // The prefetch checks below run with the worker thread and with inline decoding (the
    // browser build's mode, where the worker's jobs run in pump() and when a picture is asked for).
    void prefetchedPicturesArriveAndStayWhileWanted() {
        Director::getInstance()->runWithScene(Scene::create());
        TextureCache::getInstance()->prefetch({"old.qtex", "new.qtex", "missing.qtex"});
        LogCapture logs;
        stepFrames(1);
        EXPECT_EQ(TextureCache::getInstance()->pendingDecodes(), 0u);
        Texture* old = TextureCache::getInstance()->get("old.qtex");
        ASSERT_NE(old, nullptr);
        EXPECT_TRUE(old->isLoaded());
        EXPECT_EQ(TextureCache::getInstance()->get("missing.qtex"), nullptr);
        EXPECT_FALSE(logs.contains("missing.qtex"));  // only a screen that takes it reports it

        turnTo(Scene::create());
        EXPECT_EQ(TextureCache::getInstance()->get("old.qtex"), old);
        EXPECT_EQ(TextureCache::getInstance()->addImage("old.qtex"), old);

        TextureCache::getInstance()->prefetch({"shared.qtex"});
        stepFrames(1);
        turnTo(Scene::create());
        EXPECT_NE(TextureCache::getInstance()->get("shared.qtex"), nullptr);
        EXPECT_EQ(TextureCache::getInstance()->get("old.qtex"), nullptr);
        EXPECT_EQ(TextureCache::getInstance()->get("new.qtex"), nullptr);

        EXPECT_EQ(TextureCache::getInstance()->addImage("missing.qtex"), nullptr);
        EXPECT_TRUE(logs.contains("cannot read picture missing.qtex"));
    }

    void decodingNeverLeavesASpriteWithoutItsPicture() {
        TextureCache::getInstance()->setDeterministic(false);
        std::vector<std::string> paths;
        for (int i = 0; i < 24; ++i) {
            std::string p = "pic" + std::to_string(i) + ".qtex";
            const SDL_Color c{uint8_t(10 * i), uint8_t(255 - 9 * i), uint8_t(40 + i), 255};
            testsupport::savePng(dir.file(p), 64 + i, 48, testsupport::solid(c));
            paths.push_back(p);
        }
        testsupport::writeBytes(dir.file("broken.qtex"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2});
        paths.push_back("broken.qtex");
        Director::getInstance()->runWithScene(Scene::create());
        LogCapture logs;
        for (int round = 0; round < 6; ++round) {
            TextureCache::getInstance()->prefetch(paths);
            for (size_t k = 0; k + 1 < paths.size(); ++k) {
                // Take them in another order than asked, some right away and some after a frame.
                const size_t i = (k * 7 + size_t(round)) % (paths.size() - 1);
                if (k % 5 == 0) stepFrames(1);
                RefPtr<Sprite> s(Sprite::create(paths[i]));
                ASSERT_NE(s, nullptr) << paths[i];
                Texture* t = s->getTexture();
                ASSERT_TRUE(t->isLoaded()) << paths[i];
                EXPECT_EQ(t->pixelsWide(), 64 + int(i));
                EXPECT_EQ(TextureCache::getInstance()->get(paths[i]), t);
                SDL_Surface* px = t->readPixels();
                ASSERT_NE(px, nullptr);
                SDL_Color c = testsupport::pixelAt(px, 3, 3);
                SDL_FreeSurface(px);
                EXPECT_EQ(c.r, uint8_t(10 * i)) << paths[i];
                EXPECT_EQ(c.g, uint8_t(255 - 9 * i)) << paths[i];
            }
            EXPECT_EQ(Sprite::create("broken.qtex"), nullptr);
            stepFrames(1);
            TextureCache::getInstance()->clear();
        }
        EXPECT_TRUE(logs.contains("broken.qtex: truncated PNG header"));
    }

    void shutdownWithDecodesInFlightIsClean() {
        TextureCache::getInstance()->setDeterministic(false);
        std::vector<std::string> paths;
        for (int i = 0; i < 12; ++i) {
            std::string p = "big" + std::to_string(i) + ".qtex";
            testsupport::savePng(dir.file(p), 900, 700, [i](int x, int y) {
                return SDL_Color{uint8_t(x * 3 + i), uint8_t(y), uint8_t(x ^ y), 255};
            });
            paths.push_back(p);
        }
        for (int round = 0; round < 3; ++round) {
            Director::getInstance()->runWithScene(Scene::create());
            TextureCache::getInstance()->prefetch(paths);
            if (round == 1) stepFrames(1);
            if (round == 2) TextureCache::getInstance()->stopWorker();
            Director::reset();  // the director stops the worker before its renderer goes
            EXPECT_EQ(TextureCache::getInstance()->pendingDecodes(), 0u);
            bootHeadless();
            TextureCache::getInstance()->setDeterministic(false);
        }
        // Still working after all that.
        TextureCache::getInstance()->prefetch(paths);
        Texture* t = TextureCache::getInstance()->addImage(paths[5]);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isLoaded());
        TextureCache::getInstance()->prefetch(paths);  // and left in flight for the fixture's teardown
    }

    int settled = 0;
};

// A page turn from a scene showing shared + old + a sheet frame to one showing shared + new: after
// the turn the shared picture is still the same loaded texture, the old one is gone, the sheet
// (its frames still in the frame cache) keeps its object without pixels; and a sprite taking a
// frame of it again shows the right picture.
TEST_F(TextureLifetimeTest, SceneChangeKeepsWhatIsUsedAndReleasesTheRest) {
    ASSERT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist", "sheet.qtex"), 2);
    Scene* first = Scene::create();
    first->addChild(Sprite::create("shared.qtex"));
    first->addChild(Sprite::create("old.qtex"));
    first->addChild(Sprite::createWithSpriteFrameName("left.png"));
    Director::getInstance()->runWithScene(first);
    stepFrames(2);
    Texture* shared = TextureCache::getInstance()->get("shared.qtex");
    Texture* sheet = TextureCache::getInstance()->get("sheet.qtex");
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(TextureCache::getInstance()->get("old.qtex"), nullptr);

    Scene* second = Scene::create();
    second->addChild(cornerSprite(Sprite::create("shared.qtex")));
    Sprite* elsewhere = Sprite::create("new.qtex");
    elsewhere->setPosition(Vec2(500, 300));
    second->addChild(elsewhere);
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, second, false));
    stepFrames(20);  // mid-turn: the outgoing scene still shows under the page
    EXPECT_NE(TextureCache::getInstance()->get("old.qtex"), nullptr);
    EXPECT_TRUE(sheet->isLoaded());
    for (int i = 0; i < 120 && settled < 2; ++i) stepFrames(1);
    ASSERT_EQ(settled, 2);

    EXPECT_EQ(TextureCache::getInstance()->get("shared.qtex"), shared);
    EXPECT_TRUE(shared->isLoaded());
    EXPECT_TRUE(TextureCache::getInstance()->get("new.qtex")->isLoaded());
    EXPECT_EQ(TextureCache::getInstance()->get("old.qtex"), nullptr);
    EXPECT_EQ(TextureCache::getInstance()->get("sheet.qtex"), sheet);
    EXPECT_FALSE(sheet->isLoaded());
    expectColor(framePixel(10, 530), kRed);

    // The frame cache's frame points at the released sheet: the sprite taking it loads it again.
    Sprite* again = cornerSprite(Sprite::createWithSpriteFrameName("right.png"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(sheet->isLoaded());
    Director::getInstance()->getRunningScene()->addChild(again);
    expectColor(framePixel(10, 530), kBlue);
}

// Holders outside the scene graph (a pool of sprites a screen keeps for later) are uses too; a
// released picture that the renderer meets first (no sprite asked) is loaded there, never drawn
// empty.
TEST_F(TextureLifetimeTest, PooledSpritesKeepTheirPicturesAndTheRendererReloads) {
    RefPtr<Sprite> pooled(Sprite::create("old.qtex"));
    Director::getInstance()->runWithScene(Scene::create());
    stepFrames(1);
    turnTo(Scene::create());
    ASSERT_NE(TextureCache::getInstance()->get("old.qtex"), nullptr);
    EXPECT_TRUE(pooled->getTexture()->isLoaded());

    pooled->getTexture()->unload();  // as if released while nothing held it
    Director::getInstance()->getRunningScene()->addChild(cornerSprite(pooled.get()));
    expectColor(framePixel(10, 530), kGreen);
    EXPECT_TRUE(pooled->getTexture()->isLoaded());
}

// Prefetched pictures arrive in the next frame (deterministic mode), are what addImage returns
// (no second decode) and survive scene changes while wanted; a new list lets the old go.
TEST_F(TextureLifetimeTest, PrefetchedPicturesArriveAndStayWhileWanted) {
    prefetchedPicturesArriveAndStayWhileWanted();
}

// The main thread asking for pictures while the worker decodes them (queued, in progress or
// finished, real-time mode): every sprite gets its full picture, each picture is one texture,
// and a picture the worker could not decode is decoded and reported by the main thread.
TEST_F(TextureLifetimeTest, WorkerDecodingNeverLeavesASpriteWithoutItsPicture) {
    decodingNeverLeavesASpriteWithoutItsPicture();
}

// Shutting down with decodes queued and in progress neither hangs nor leaks nor lets a decode land
// in a renderer that went away (the sanitizer build checks the rest).
TEST_F(TextureLifetimeTest, ShutdownWithDecodesInFlightIsClean) { shutdownWithDecodesInFlightIsClean(); }

// The same with inline decoding: no worker thread, the same pictures, the same lifetimes.
TEST_F(TextureLifetimeTest, InlineDecodingPrefetchedPicturesArriveAndStayWhileWanted) {
    TextureCache::getInstance()->setInlineDecoding(true);
    prefetchedPicturesArriveAndStayWhileWanted();
}

TEST_F(TextureLifetimeTest, InlineDecodingNeverLeavesASpriteWithoutItsPicture) {
    TextureCache::getInstance()->setInlineDecoding(true);
    decodingNeverLeavesASpriteWithoutItsPicture();
}

TEST_F(TextureLifetimeTest, InlineDecodingShutdownIsClean) {
    TextureCache::getInstance()->setInlineDecoding(true);
    shutdownWithDecodesInFlightIsClean();
}

// Inline, a frame decodes one prefetched picture ahead, in the order asked for, until all are in.
TEST_F(TextureLifetimeTest, InlineDecodingTakesOnePictureAFrame) {
    TextureCache::getInstance()->setInlineDecoding(true);
    TextureCache::getInstance()->setDeterministic(false);
    Director::getInstance()->runWithScene(Scene::create());
    TextureCache::getInstance()->prefetch({"old.qtex", "new.qtex", "shared.qtex"});
    EXPECT_EQ(TextureCache::getInstance()->pendingDecodes(), 3u);
    EXPECT_EQ(TextureCache::getInstance()->get("old.qtex"), nullptr) << "nothing is decoded inside prefetch";
    stepFrames(1);
    EXPECT_NE(TextureCache::getInstance()->get("old.qtex"), nullptr);
    EXPECT_EQ(TextureCache::getInstance()->get("new.qtex"), nullptr);
    EXPECT_EQ(TextureCache::getInstance()->pendingDecodes(), 2u);
    stepFrames(2);
    EXPECT_NE(TextureCache::getInstance()->get("new.qtex"), nullptr);
    EXPECT_NE(TextureCache::getInstance()->get("shared.qtex"), nullptr);
    EXPECT_EQ(TextureCache::getInstance()->pendingDecodes(), 0u);
}

}  // namespace
