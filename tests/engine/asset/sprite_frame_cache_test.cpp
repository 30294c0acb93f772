#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/asset/AssetTestSupport.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

using namespace engine;
using testsupport::AssetTest;

namespace {

std::string plist(const std::string& frames, int format = 2) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>frames</key><dict>" +
           frames + "</dict><key>metadata</key><dict><key>format</key><integer>" + std::to_string(format) +
           "</integer><key>textureFileName</key><string>sheet.qtex</string></dict></dict></plist>\n";
}

// Builds one format 2 entry, in which rectangles, offsets and sizes are brace-delimited strings.
// An empty source leaves the sourceSize key out altogether instead of writing an empty value.
std::string frame2(const std::string& name, const std::string& rect, bool rotated = false,
                   const std::string& offset = "{0,0}", const std::string& source = "") {
    return "<key>" + name + "</key><dict><key>frame</key><string>" + rect + "</string><key>offset</key><string>" +
           offset + "</string><key>rotated</key>" + (rotated ? "<true/>" : "<false/>") +
           (source.empty() ? "" : "<key>sourceSize</key><string>" + source + "</string>") + "</dict>";
}

class SpriteFrameCacheTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        testsupport::savePng(dir.file("sheet.qtex"), 64, 32, testsupport::solid({10, 200, 10, 255}));
    }
    int load(const std::string& text) {
        testsupport::writeText(dir.file("sheet.plist"), text);
        return SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist", "sheet.qtex");
    }
};

}  // namespace

TEST_F(SpriteFrameCacheTest, ReadsFormat2FramesWithOffsetsSourceSizesAndRotation) {
    int n = load(plist(frame2("x1.png", "{{2,3},{10,12}}", false, "{1,-2}", "{14,18}") +
                       frame2("stone1.png", "{ { 20 , 0 } , { 8 , 40 } }", true, "{0,0}", "{8,40}")));
    EXPECT_EQ(n, 2);
    SpriteFrame* a = SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rect(), Rect(2, 3, 10, 12));
    EXPECT_FALSE(a->rotated());
    EXPECT_EQ(a->offset(), Vec2(1, -2));
    EXPECT_EQ(a->originalSize(), Size(14, 18));
    EXPECT_EQ(a->texture(), TextureCache::getInstance()->get("sheet.qtex"));
    EXPECT_EQ(a->name(), "x1.png");

    // Rotated: the rect is the displayed size (8 x 40); in the 64 x 32 picture it lies 40 wide and
    // 8 high, so it fits, though unrotated its 40 would pass the picture's height.
    SpriteFrame* r = SpriteFrameCache::getInstance()->getSpriteFrameByName("stone1.png");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->rotated());
    EXPECT_EQ(r->rect(), Rect(20, 0, 8, 40));
    EXPECT_EQ(r->originalSize(), Size(8, 40));
}

TEST_F(SpriteFrameCacheTest, BadEntriesAreLoggedWithFileAndNameAndSkipped) {
    LogCapture logs;
    int n = load(plist(frame2("good.png", "{{0,0},{4,4}}") +      //
                       frame2("short.png", "{{0,0},{4}}") +       //
                       frame2("words.png", "{{a,b},{c,d}}") +     //
                       frame2("empty.png", "{{0,0},{0,4}}") +     //
                       frame2("outside.png", "{{60,0},{8,8}}") +  //
                       frame2("rot_outside.png", "{{0,0},{40,8}}", true) +
                       frame2("badoffset.png", "{{0,0},{4,4}}", false, "{1}") +
                       frame2("hugeoffset.png", "{{0,0},{4,4}}", false, "{1e300,0}") +
                       "<key>notadict.png</key><string>x</string>" +  //
                       frame2("good2.png", "{{4,4},{4,4}}")));
    EXPECT_EQ(n, 2);
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("good.png"), nullptr);
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("good2.png"), nullptr);
    for (const char* bad : {"short.png", "words.png", "empty.png", "outside.png", "rot_outside.png", "badoffset.png",
                            "hugeoffset.png", "notadict.png"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName(bad), nullptr);
        bool named = false;
        for (const std::string& l : logs.lines())
            named |= l.find(bad) != std::string::npos && l.find("sheet.plist") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

TEST_F(SpriteFrameCacheTest, AcceptsFormat0Keys) {
    std::string f =
        "<key>old.png</key><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer>"
        "<key>width</key><integer>5</integer><key>height</key><integer>6</integer>"
        "<key>offsetX</key><real>0.5</real><key>offsetY</key><real>-1</real>"
        "<key>originalWidth</key><integer>-7</integer><key>originalHeight</key><integer>8</integer></dict>";
    EXPECT_EQ(load(plist(f, 0)), 1);
    SpriteFrame* fr = SpriteFrameCache::getInstance()->getSpriteFrameByName("old.png");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->rect(), Rect(1, 2, 5, 6));
    EXPECT_EQ(fr->offset(), Vec2(0.5f, -1));
    EXPECT_EQ(fr->originalSize(), Size(7, 8));
}

TEST_F(SpriteFrameCacheTest, BrokenFilesAddNothing) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not XML", "<plist><dict><key>frames"},
        {"no plist", "<?xml version=\"1.0\"?><html/>"},
        {"no frames", "<plist><dict><key>metadata</key><dict/></dict></plist>"},
        {"frames not a dict", "<plist><dict><key>frames</key><array/></dict></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        EXPECT_EQ(load(c.text), 0);
        EXPECT_TRUE(logs.contains("sheet.plist"));
    }
    LogCapture logs;
    EXPECT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("missing.plist", "sheet.qtex"), 0);
    EXPECT_TRUE(logs.contains("missing.plist"));
    testsupport::writeText(dir.file("ok.plist"), plist(frame2("a.png", "{{0,0},{4,4}}")));
    EXPECT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("ok.plist", "missing.qtex"), 0);
    EXPECT_TRUE(logs.contains("missing.qtex"));
    EXPECT_EQ(SpriteFrameCache::getInstance()->size(), 0u);
}

// A delay that is no number of seconds becomes 0: durations stay finite and a frame animation
// made of it still ends.
TEST_F(SpriteFrameCacheTest, AnimationDelaysThatAreNoSecondsBecomeZero) {
    ASSERT_EQ(load(plist(frame2("x1.png", "{{0,0},{4,4}}"))), 1);
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png");
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, -0.5f};
    for (float delay : bad) {
        for (std::vector<SpriteFrame*> list : {std::vector<SpriteFrame*>{}, std::vector<SpriteFrame*>{frame}}) {
            SCOPED_TRACE(std::to_string(delay) + " frames " + std::to_string(list.size()));
            LogCapture logs;
            Animation* a = Animation::createWithSpriteFrames(list, delay, 3);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->delayPerUnit(), 0.0f);
            EXPECT_EQ(a->duration(), 0.0f);
            EXPECT_TRUE(logs.contains("delay per frame"));
            Animate* play = Animate::create(a);
            ASSERT_NE(play, nullptr);
            EXPECT_EQ(play->duration(), 0.0);
        }
    }
    LogCapture quiet;
    EXPECT_EQ(Animation::createWithSpriteFrames({frame}, 0.25f)->delayPerUnit(), 0.25f);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST_F(SpriteFrameCacheTest, AnimationsDropMissingFramesAndAreFoundByName) {
    ASSERT_EQ(load(plist(frame2("x1.png", "{{0,0},{4,4}}") + frame2("x2.png", "{{4,0},{4,4}}"))), 2);
    SpriteFrameCache& frames = *SpriteFrameCache::getInstance();
    std::vector<SpriteFrame*> list = {frames.getSpriteFrameByName("x1.png"), frames.getSpriteFrameByName("nope"),
                                      frames.getSpriteFrameByName("x2.png"), nullptr};
    Animation* a = Animation::createWithSpriteFrames(list, 0.5f, 0xFFFFFFFFu);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->frames().size(), 2u);
    EXPECT_EQ(a->frames()[0].get(), frames.getSpriteFrameByName("x1.png"));
    EXPECT_EQ(a->frames()[1].get(), frames.getSpriteFrameByName("x2.png"));
    EXPECT_FLOAT_EQ(a->duration(), 1.0f);
    EXPECT_EQ(a->loops(), 0xFFFFFFFFu);

    AnimationCache::getInstance()->addAnimation(a, "ani_star");
    ReleasePool::drain();  // the cache keeps it alive
    ASSERT_EQ(AnimationCache::getInstance()->getAnimation("ani_star"), a);
    EXPECT_EQ(a->frames().size(), 2u);
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("ani_block_stone"), nullptr);
    // Frames outlive the sprite-frame cache while the animation holds them.
    frames.clear();
    EXPECT_EQ(a->frames()[1]->name(), "x2.png");
}

// A frame stored smaller than it is shown: "unitsPerPixel" scales its pixels to design units, so a
// sprite showing it keeps its design size (content and drawn quad); bad values are logged and the
// frame skipped.
TEST_F(SpriteFrameCacheTest, FramesStoredSmallerThanShownKeepTheirDesignSize) {
    auto scaled = [](const std::string& name, const std::string& rect, const std::string& units,
                     const std::string& source) {
        return "<key>" + name + "</key><dict><key>frame</key><string>" + rect +
               "</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>" +
               (source.empty() ? "" : "<key>sourceSize</key><string>" + source + "</string>") +
               "<key>unitsPerPixel</key><real>" + units + "</real></dict>";
    };
    LogCapture logs;
    int n = load(plist(
        scaled("star.png", "{{0,0},{12,12}}", "2.5", "{30,30}") + scaled("nosource.png", "{{20,0},{10,8}}", "2", "") +
        scaled("zero.png", "{{0,0},{4,4}}", "0", "{4,4}") + scaled("huge.png", "{{0,0},{4,4}}", "100", "{4,4}") +
        scaled("word.png", "{{0,0},{4,4}}", "big", "{4,4}")));
    EXPECT_EQ(n, 2);
    for (const char* bad : {"zero.png", "huge.png", "word.png"}) {
        EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName(bad), nullptr) << bad;
        EXPECT_TRUE(logs.contains(std::string("frame ") + bad + ": bad unitsPerPixel")) << bad;
    }
    SpriteFrame* star = SpriteFrameCache::getInstance()->getSpriteFrameByName("star.png");
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->rect(), Rect(0, 0, 12, 12));
    EXPECT_FLOAT_EQ(star->unitsPerPixel(), 2.5f);
    EXPECT_EQ(star->originalSize(), Size(30, 30));
    // Without a source size the design size is the pixels times the units.
    EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName("nosource.png")->originalSize(), Size(20, 16));

    // Drawn: a 30 x 30 unit square at the lower left, one pixel a unit.
    Sprite* s = Sprite::createWithSpriteFrameName("star.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(30, 30));
    s->setAnchorPoint(Vec2(0, 0));
    Scene* scene = Scene::create();
    scene->addChild(s);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->drawScene();
    SDL_Surface* frame = Director::getInstance()->getRenderer()->readFrame();
    ASSERT_NE(frame, nullptr);
    const int h = frame->h;
    EXPECT_EQ(testsupport::pixelAt(frame, 29, h - 30).g, 200);  // inside the 30 x 30 square
    EXPECT_EQ(testsupport::pixelAt(frame, 31, h - 10).g, 0);    // beside it: background
    EXPECT_EQ(testsupport::pixelAt(frame, 10, h - 32).g, 0);    // above it
    SDL_FreeSurface(frame);
}
