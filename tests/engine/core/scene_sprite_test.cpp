// Sprites: frames (rotated, trimmed), flips, names, batching through the scene, software pixels
// of a drawn scene, and the page curl as drawn.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"

using namespace engine;

namespace {

struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};
constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255};

// A texture painted by fn(x, y) (y from the top).
RefPtr<Texture> paint(int w, int h, const std::function<Pixel(int, int)>& fn, const char* name) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Pixel p = fn(x, y);
            uint8_t* d = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            d[0] = p.r;
            d[1] = p.g;
            d[2] = p.b;
            d[3] = p.a;
        }
    RefPtr<Texture> t(Texture::createWithSurface(s, name));
    SDL_FreeSurface(s);
    return t;
}

RefPtr<Texture> solid(Pixel c, const char* name) {
    return paint(
        4, 4, [c](int, int) { return c; }, name);
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        director = Director::getInstance();
        scene = Scene::create();
        director->runWithScene(scene);
    }
    void TearDown() override { Director::reset(); }
    // Draws the running scene and reads a pixel in design coordinates (1 unit = 1 pixel here).
    Pixel at(float x, float y) {
        SDL_Surface* s = director->getRenderer()->surface();
        int px = int(x), py = s->h - 1 - int(y);
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + py * s->pitch + px * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint8_t> frame() {
        director->drawScene();
        SDL_Surface* s = director->getRenderer()->surface();
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels);
        return std::vector<uint8_t>(p, p + size_t(s->pitch) * size_t(s->h));
    }
    Sprite* full(Pixel c, const char* name) {
        Sprite* s = Sprite::createWithTexture(solid(c, name).get());
        s->setAnchorPoint(Vec2(0, 0));
        s->setScale(1170.f / 4, 540.f / 4);
        return s;
    }
    Director* director = nullptr;
    Scene* scene = nullptr;
};

TEST_F(SpriteTest, DrawnSceneHasTheSpriteWhereExpectedEveryTime) {
    Sprite* red = Sprite::createWithTexture(solid(kRed, "red").get());
    red->setScale(10);  // 40 x 40 centred on (100, 100)
    red->setPosition(100, 100);
    scene->addChild(red);
    std::vector<uint8_t> first = frame();
    EXPECT_EQ(at(100, 100), kRed);
    EXPECT_EQ(at(81, 81), kRed);
    EXPECT_EQ(at(78, 100), kBlack);
    EXPECT_EQ(at(100, 122), kBlack);
    EXPECT_EQ(first, frame());
}

TEST_F(SpriteTest, SpritesSharingATextureBatchTogether) {
    RefPtr<Texture> a = solid(kRed, "a"), b = solid(kGreen, "b");
    Texture* order[] = {a.get(), a.get(), b.get(), a.get()};
    for (Texture* t : order) scene->addChild(Sprite::createWithTexture(t));
    Renderer* r = director->getRenderer();
    r->setRasterize(false);
    director->drawScene();
    EXPECT_EQ(r->drawCalls(), 3);
    EXPECT_EQ(r->quadCount(), 4);
    // Invisible and fully transparent sprites draw nothing; the batch closes over them.
    scene->getChildren()[2]->setVisible(false);
    director->drawScene();
    EXPECT_EQ(r->drawCalls(), 1);
    scene->getChildren()[0]->setOpacity(0);
    director->drawScene();
    EXPECT_EQ(r->quadCount(), 2);
}

TEST_F(SpriteTest, ChangesAfterTheFirstDrawReachTheNextFrame) {
    // A drawn sprite keeps what it worked out for its quad: every later change must show.
    RefPtr<Texture> red = solid(kRed, "red"), green = solid(kGreen, "green");
    Sprite* s = Sprite::createWithTexture(red.get());
    s->setScale(10);
    s->setPosition(100, 100);
    scene->addChild(s);
    frame();
    EXPECT_EQ(at(100, 100), kRed);
    struct Step {
        const char* what;
        std::function<void()> change;
        Pixel expected;
    } steps[] = {
        {"hidden", [&] { s->setVisible(false); }, kBlack},
        {"shown again", [&] { s->setVisible(true); }, kRed},
        {"tinted green: red times green is black",
         [&] {
             s->setColor(Color3B{0, 255, 0});
         },
         kBlack},
        {"tint back to white",
         [&] {
             s->setColor(Color3B{255, 255, 255});
         },
         kRed},
        {"another texture", [&] { s->initWithTexture(green.get()); }, kGreen},
        {"moved away", [&] { s->setPosition(300, 300); }, kBlack},
    };
    for (const Step& step : steps) {
        step.change();
        frame();
        EXPECT_EQ(at(100, 100), step.expected) << step.what;
    }
    // A sprite with children draws itself and them; once they are gone, alone again.
    s->setPosition(100, 100);
    Sprite* child = Sprite::createWithTexture(red.get());
    child->setPosition(2, 2);  // in the parent's space: (100, 100) on screen at scale 10
    s->addChild(child);
    frame();
    EXPECT_EQ(at(100, 100), kRed) << "child over its parent";
    Renderer* r = director->getRenderer();
    EXPECT_EQ(r->quadCount(), 2);
    child->removeFromParent();
    frame();
    EXPECT_EQ(at(100, 100), kGreen) << "child removed";
    EXPECT_EQ(r->quadCount(), 1);
}

TEST_F(SpriteTest, PlacingByTheOriginOrTheAnchorShowsFromTheNextFrameOn) {
    // 40 x 40 at (100, 100): centred on it by the anchor, or from it up and right by the origin;
    // switched after the sprite was drawn, under the scene's plain mapping and under a turned one.
    RefPtr<Texture> red = solid(kRed, "red");
    Sprite* s = Sprite::createWithTexture(red.get());
    s->setScale(10);
    s->setPosition(100, 100);
    scene->addChild(s);
    frame();
    struct Case {
        bool ignoreAnchor;
        Pixel lowerLeft, upperRight;  // at (85, 85) and (135, 135)
    } cases[] = {{true, kBlack, kRed}, {false, kRed, kBlack}, {true, kBlack, kRed}};
    for (const Case& c : cases) {
        s->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        // The first frame after a change brings the sprite's quad up to date; the later ones draw
        // what it worked out.
        for (int f = 0; f < 2; ++f) {
            frame();
            EXPECT_EQ(at(85, 85), c.lowerLeft) << "ignoreAnchor " << c.ignoreAnchor << ", frame " << f;
            EXPECT_EQ(at(135, 135), c.upperRight) << "ignoreAnchor " << c.ignoreAnchor << ", frame " << f;
        }
    }
    // The same sprite under a parent turned half a turn about (200, 200): (100, 100) maps to
    // (300, 300), and the origin's square lies down and left of it.
    Node* turned = Node::create();
    turned->setPosition(200, 200);
    turned->setRotation(180);
    scene->addChild(turned);
    s->retain();
    s->removeFromParent();
    s->setPosition(-100, -100);
    turned->addChild(s);
    s->release();
    for (int f = 0; f < 2; ++f) {
        frame();
        EXPECT_EQ(at(285, 285), kRed) << "frame " << f;
        EXPECT_EQ(at(315, 315), kBlack) << "frame " << f;
    }
}

// A turned sprite of 700 pixels a side showing a frame at the far edge of a wide atlas, drawn by
// the scene's walk among short sprites of the same atlas before and after it: SDL's software
// renderer draws such a quad dark unless its batch is split, so every pixel well inside it must
// show the frame's green, whatever its place in the batch.
TEST_F(SpriteTest, ALongTurnedSpriteAmongShortOnesKeepsItsPicture) {
    Director::reset();
    bootHeadless(1400, 1400);
    director = Director::getInstance();
    scene = Scene::create();
    director->runWithScene(scene);
    const Pixel green{40, 200, 60, 255};
    RefPtr<Texture> atlas = paint(
        2048, 968,
        [&](int x, int y) {
            return x >= 1734 && x < 1966 && y >= 2 && y < 234 ? green : Pixel{15, 15, 61, 255};
        },
        "atlas");
    const Rect picture(1734, 2, 232, 232);
    // Design units map to pixels at more than 1 here: the checks read the pixel each point maps to.
    const Vec2 centre(director->getVisibleOrigin().x + director->getVisibleSize().width / 2,
                      director->getVisibleOrigin().y + director->getVisibleSize().height / 2);
    const float degrees = 20, side = 600;
    auto pixel = [&](Vec2 design) {
        const Vec2 p = director->getRenderer()->pixelTransform().apply(design);
        SDL_Surface* s = director->getRenderer()->surface();
        const uint8_t* d = static_cast<const uint8_t*>(s->pixels) + int(p.y) * s->pitch + int(p.x) * 4;
        return Pixel{d[0], d[1], d[2], d[3]};
    };
    for (int longAt : {0, 3, 6}) {
        scene->removeAllChildren();
        for (int i = 0; i < 7; ++i) {
            Sprite* s = Sprite::createWithTexture(atlas.get(), picture);
            if (i == longAt) {
                s->setScale(side / picture.size.width);
                s->setRotation(degrees);
                s->setPosition(centre);
            } else {
                s->setScale(0.1f);  // 23 pixels, along the bottom edge
                s->setRotation(degrees);
                s->setPosition(centre.x - 450 + 150.0f * float(i), centre.y - 450);
            }
            scene->addChild(s);
        }
        for (int f = 0; f < 2; ++f) {  // the first frame works the quads out; the second draws them
            frame();
            EXPECT_EQ(director->getRenderer()->drawCalls(), 1);
            const float a = -degrees * float(M_PI) / 180;  // clockwise on screen, y up
            for (Vec2 p :
                 {Vec2(0, 0), Vec2(-0.25f, -0.25f), Vec2(0.25f, -0.25f), Vec2(-0.25f, 0.25f), Vec2(0.25f, 0.25f)}) {
                const float x = centre.x + (p.x * std::cos(a) - p.y * std::sin(a)) * side;
                const float y = centre.y + (p.x * std::sin(a) + p.y * std::cos(a)) * side;
                EXPECT_EQ(pixel(Vec2(x, y)), green)
                    << "long sprite " << longAt << ", frame " << f << ", at " << p.x << "," << p.y;
            }
        }
    }
}

TEST_F(SpriteTest, RotatedFrameShowsUpright) {
    // The picture is 30 x 20, red on top and green below; the sheet stores it turned clockwise,
    // so in the texture its top is the right half of a 20 x 30 region.
    RefPtr<Texture> sheet = paint(
        20, 30, [](int x, int) { return x >= 10 ? kRed : kGreen; }, "sheet");
    SpriteFrame* f = SpriteFrame::create(sheet.get(), Rect(0, 0, 30, 20), true, {}, Size(30, 20), "pic.png");
    Sprite* s = Sprite::createWithSpriteFrame(f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(30, 20));
    s->setScale(4);  // 120 x 80 around (300, 200)
    s->setPosition(300, 200);
    scene->addChild(s);
    frame();
    EXPECT_EQ(at(300, 230), kRed);
    EXPECT_EQ(at(300, 170), kGreen);
    EXPECT_EQ(at(245, 200 + 10), kRed);  // wide, not tall
    EXPECT_EQ(at(300, 245), kBlack);
    EXPECT_EQ(s->imageName(), "pic.png");
}

TEST_F(SpriteTest, FlipAndTrimmedFrames) {
    RefPtr<Texture> halves = paint(
        8, 4, [](int x, int) { return x < 4 ? kRed : kBlue; }, "halves.png");
    Sprite* s = Sprite::createWithTexture(halves.get());
    s->setScale(10);  // 80 x 40 around (200, 100)
    s->setPosition(200, 100);
    scene->addChild(s);
    frame();
    EXPECT_EQ(at(170, 100), kRed);
    EXPECT_EQ(at(230, 100), kBlue);
    s->setFlippedX(true);
    frame();
    EXPECT_EQ(at(170, 100), kBlue);
    EXPECT_EQ(at(230, 100), kRed);
    EXPECT_EQ(s->imageName(), "halves.png");

    // A 4 x 4 trimmed frame of a 12 x 12 source, shifted right and up by 2: content size is the
    // source size; the pixels sit off centre.
    RefPtr<Texture> dot = solid(kGreen, "dot");
    SpriteFrame* trimmed = SpriteFrame::create(dot.get(), Rect(0, 0, 4, 4), false, Vec2(2, 2), Size(12, 12), "dot.png");
    Sprite* t = Sprite::createWithSpriteFrame(trimmed);
    EXPECT_EQ(t->getContentSize(), Size(12, 12));
    t->setAnchorPoint(Vec2(0, 0));
    t->setScale(10);  // source covers 500..620; the dot 10*(4+2)=60 .. 100 in from the corner
    t->setPosition(500, 300);
    scene->addChild(t);
    frame();
    EXPECT_EQ(at(580, 380), kGreen);
    EXPECT_EQ(at(555, 380), kBlack);
    EXPECT_EQ(at(605, 380), kBlack);
    EXPECT_EQ(at(580, 355), kBlack);
}

TEST_F(SpriteTest, SpriteFramesByNameAndMissingPictures) {
    RefPtr<Texture> dot = solid(kGreen, "dot");
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(dot.get(), "star_1.png"),
                                                    "star_1.png");
    Sprite* s = Sprite::createWithSpriteFrameName("star_1.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->imageName(), "star_1.png");
    EXPECT_EQ(s->getContentSize(), Size(4, 4));
    s->setSpriteFrame(nullptr);  // ignored
    EXPECT_EQ(s->getTexture(), dot.get());
    {
        LogCapture logs;
        EXPECT_EQ(Sprite::createWithSpriteFrameName("no_such_frame.png"), nullptr);
        EXPECT_TRUE(logs.contains("no_such_frame.png"));
        s->setSpriteFrame(std::string("no_such_frame.png"));
        EXPECT_EQ(s->imageName(), "star_1.png");
        EXPECT_EQ(Sprite::create("no/such/picture.png"), nullptr);
        EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
    }
    SpriteFrameCache::getInstance()->clear();
}

TEST_F(SpriteTest, ColourTintsTheSprite) {
    Sprite* s = full({255, 255, 255, 255}, "white");
    s->setColor(Color3B{0, 0, 255});
    scene->addChild(s);
    frame();
    EXPECT_EQ(at(600, 300), kBlue);
}

TEST_F(SpriteTest, PageTurnCurlsTheOutgoingPage) {
    scene->addChild(full(kRed, "out"));
    Scene* in = Scene::create();
    in->addChild(full(kBlue, "in"));
    director->replaceScene(TransitionPageTurn::create(0.8f, in, false));
    frame();
    EXPECT_EQ(at(600, 270), kRed);  // at the start the old page covers everything
    stepFrames(24);                 // half way
    frame();
    EXPECT_EQ(at(5, 5), kRed);        // still flat on the left
    EXPECT_EQ(at(1160, 530), kBlue);  // uncovered at the upper right
    // Somewhere along the middle row the paper's back side shows, pale and untextured.
    int pale = 0, shaded = 0;
    for (int x = 0; x < 1170; x += 3) {
        Pixel p = at(float(x), 270);
        if (p.r > 120 && p.g > 120 && p.b > 100) ++pale;
        if (p.r == 0 && p.g == 0 && p.b > 60 && p.b < 240) ++shaded;  // the roll's shadow on the new page
    }
    EXPECT_GT(pale, 5);
    EXPECT_GT(shaded, 0);
    // Drawing without rasterising still counts the curl's draw calls.
    director->getRenderer()->setRasterize(false);
    director->drawScene();
    EXPECT_GE(director->getRenderer()->drawCalls(), 3);
    director->getRenderer()->setRasterize(true);
    stepFrames(24);
    frame();
    EXPECT_EQ(at(5, 5), kBlue);
    EXPECT_EQ(at(600, 270), kBlue);
}

TEST_F(SpriteTest, BackwardTurnLaysTheIncomingPageDown) {
    scene->addChild(full(kRed, "out"));
    Scene* in = Scene::create();
    in->addChild(full(kBlue, "in"));
    director->replaceScene(TransitionPageTurn::create(0.8f, in, true));
    frame();
    EXPECT_EQ(at(600, 270), kRed);  // the new page has not come down yet
    stepFrames(24);
    frame();
    EXPECT_EQ(at(5, 5), kBlue);  // coming down from the left
    EXPECT_EQ(at(1160, 530), kRed);
    stepFrames(20);
    frame();
    EXPECT_EQ(at(600, 270), kBlue);
    EXPECT_TRUE(director->isInTransition());  // the top right corner lands last
    stepFrames(4);
    frame();
    EXPECT_FALSE(director->isInTransition());
    EXPECT_EQ(at(1160, 530), kBlue);
}

TEST(PageCurl, MeshCoversThePageFlatAndNothingWhenDone) {
    std::vector<QuadVertex> front, back;
    TransitionPageTurn::buildCurl(Size(1170, 540), 0, front, back);
    EXPECT_TRUE(back.empty());
    ASSERT_FALSE(front.empty());
    EXPECT_EQ(front.size() % 3, 0u);
    for (const QuadVertex& v : front) {
        EXPECT_GE(v.pos.x, -1e-3);
        EXPECT_LE(v.pos.x, 1170 + 1e-3);
    }
    TransitionPageTurn::buildCurl(Size(1170, 540), 1, front, back);
    for (const auto* list : {&front, &back})
        for (const QuadVertex& v : *list)  // all gone off the page
            EXPECT_FALSE(v.pos.x > 0.5f && v.pos.x < 1169.5f && v.pos.y > 0.5f && v.pos.y < 539.5f)
                << v.pos.x << "," << v.pos.y;
    TransitionPageTurn::buildCurl(Size(1170, 540), 0.5f, front, back);
    EXPECT_FALSE(back.empty());
}

}  // namespace
