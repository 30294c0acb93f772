#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

const SDL_Color kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
const SDL_Color kDarkBlue{0, 0, 128, 255};

// The headless frame is 1170 x 540 pixels for 1170 x 540 design units: one unit per pixel, y up.
SDL_Color shown(Vec2 design) {
    // Draws a new frame on each call, so changes made since the last sample are visible. The
    // widget must already be in the scene.
    Director::getInstance()->drawScene();
    Renderer* r = Director::getInstance()->getRenderer();
    // Surface rows count downwards from the top, so design y 108 is row 540 - 1 - 108 = 431.
    return testsupport::pixelAt(r->surface(), int(design.x), 540 - 1 - int(design.y));
}

::testing::AssertionResult near(SDL_Color got, SDL_Color want, int tolerance = 3) {
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    if (d(got.r, want.r) <= tolerance && d(got.g, want.g) <= tolerance && d(got.b, want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b)
                                         << ") want (" << int(want.r) << "," << int(want.g) << "," << int(want.b)
                                         << ")";
}

class TextTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Digit atlas of 2 x 2 glyphs of 10 x 10: '0' red, '1' green (top row), '2' blue, '3' white
        // with a dark blue lower half (shows which way up a glyph is drawn).
        testsupport::savePng(dir.file("comm/num.qtex"), 20, 20, [](int x, int y) {
            // Cell number, left to right and then down: pixel (15, 3) gives 0 * 2 + 1 = 1, the
            // green '1'.
            int i = (y / 10) * 2 + x / 10;
            if (i == 3 && y >= 15) return kDarkBlue;
            return i == 0 ? kRed : i == 1 ? kGreen : i == 2 ? kBlue : kWhite;
        });
        // Font page: '+' white at (0,0) 8 x 8; '0' white at (8,0) 8 x 12; '1' lies on a missing page.
        testsupport::savePng(dir.file("fonts/t_0.png"), 32, 32, testsupport::solid(kWhite));
        // t_1.png is never written, which is what leaves '1' without a picture while its metrics
        // stay valid.
        testsupport::writeText(dir.file("fonts/t.fnt"),
                               "common lineHeight=16 base=12 pages=2\n"
                               "page id=0 file=\"t_0.png\"\npage id=1 file=\"t_1.png\"\n"
                               "char id=43 x=0 y=0 width=8 height=8 xoffset=0 yoffset=4 xadvance=9 page=0\n"
                               "char id=48 x=8 y=0 width=8 height=12 xoffset=0 yoffset=2 xadvance=9 page=0\n"
                               "char id=49 x=16 y=0 width=8 height=12 xoffset=0 yoffset=2 xadvance=9 page=1\n");
    }
};

}  // namespace

TEST_F(TextTest, AtlasDrawsEqualCellsAndBlanksForUnknownCharacters) {
    TextAtlas* t = TextAtlas::create("3x20", "comm/num.qtex", 10, 10, "0");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->typeName(), "TextAtlas");
    EXPECT_EQ(t->getContentSize(), Size(40, 10));
    EXPECT_EQ(t->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // With the default centre anchor the 40 x 10 box would start at (80, 95); anchored at the
    // corner it starts at (100, 100), and the cells begin at x 100, 110, 120 and 130.
    t->setAnchorPoint(Vec2(0, 0));
    t->setPosition(100, 100);
    scene->addChild(t);
    // White above dark blue shows that the glyph is upright, since design y grows upwards.
    EXPECT_TRUE(near(shown({105, 108}), kWhite));
    EXPECT_TRUE(near(shown({105, 102}), kDarkBlue));
    // 'x' is 72 places after '0' and the atlas has four cells. It draws nothing but still takes up
    // a full cell, so '2' starts at 120.
    EXPECT_TRUE(near(shown({115, 105}), {0, 0, 0, 255}));  // 'x' is outside the atlas
    EXPECT_TRUE(near(shown({125, 105}), kBlue));
    EXPECT_TRUE(near(shown({135, 105}), kRed));
    EXPECT_TRUE(near(shown({145, 105}), {0, 0, 0, 255}));  // past the text

    t->setString("1");
    EXPECT_EQ(t->getContentSize(), Size(10, 10));
    EXPECT_TRUE(near(shown({105, 105}), kGreen));
    EXPECT_TRUE(near(shown({115, 105}), {0, 0, 0, 255}));

    t->setString("3");
    // Tinting multiplies the colours, so the white half of '3' takes on the tint exactly.
    t->setColor({255, 0, 0});
    EXPECT_TRUE(near(shown({105, 108}), kRed));
    t->setColor({255, 255, 255});
    t->setOpacity(128);
    // White at 128 of 255 over the black background gives about 128 per channel.
    EXPECT_TRUE(near(shown({105, 108}), {128, 128, 128, 255}, 4));
}

// A text longer than its box is drawn shrunk evenly into the box, centred on its row; a short
// one keeps its glyph size.
TEST_F(TextTest, AtlasShrinksALongTextToItsFitWidth) {
    TextAtlas* t = TextAtlas::create("12", "comm/num.qtex", 10, 10, "0");
    ASSERT_NE(t, nullptr);
    t->setFitWidth(20);
    EXPECT_EQ(t->getContentSize(), Size(20, 10));
    EXPECT_FLOAT_EQ(t->fitScale(), 1.0f);
    t->setString("2222");
    EXPECT_EQ(t->getContentSize(), Size(20, 10));
    // Four glyphs need 40 units and the box has 20, so the scale is 20 / 40. The box keeps its
    // height of 10 although the glyphs are drawn 5 high.
    EXPECT_FLOAT_EQ(t->fitScale(), 0.5f);
    t->setAnchorPoint(Vec2(0, 0));
    t->setPosition(100, 100);
    scene->addChild(t);
    // Four glyphs of 5 x 5 from x 100 to 120, rows 102.5 to 107.5.
    EXPECT_TRUE(near(shown({101, 105}), kBlue));
    EXPECT_TRUE(near(shown({119, 105}), kBlue));
    EXPECT_TRUE(near(shown({121, 105}), {0, 0, 0, 255}));
    EXPECT_TRUE(near(shown({110, 101}), {0, 0, 0, 255}));
    EXPECT_TRUE(near(shown({110, 109}), {0, 0, 0, 255}));
    // A fit width of 0 turns fitting off, and the box follows the text again: 4 x 10 = 40.
    t->setFitWidth(0);
    EXPECT_EQ(t->getContentSize(), Size(40, 10));
}

TEST_F(TextTest, AtlasWithABadGlyphSizeDrawsNothing) {
    LogCapture logs;
    TextAtlas* t = TextAtlas::create("12", "comm/num.qtex", 0, 10, "0");
    // A bad glyph size still yields a widget, only an empty one, so callers do not get null for
    // it.
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(logs.contains("comm/num.qtex"));
    EXPECT_EQ(t->getContentSize(), Size(0, 0));
    scene->addChild(t);
    Director::getInstance()->drawScene();
    EXPECT_EQ(Director::getInstance()->getRenderer()->quadCount(), 0);
}

TEST_F(TextTest, BitmapLabelDrawsTintedGlyphsAndSkipsTheMissingPage) {
    LogCapture logs;
    TextBMFont* label = TextBMFont::create("+10", "fonts/t.fnt");
    ASSERT_NE(label, nullptr);
    // The absent page is reported when the label is created, before anything is drawn.
    EXPECT_TRUE(logs.contains("fonts/t_1.png"));
    EXPECT_EQ(label->typeName(), "TextBMFont");
    EXPECT_EQ(label->getString(), "+10");
    // Three advances of 9 make 27: '1' keeps its place in the line although its page is absent.
    EXPECT_EQ(label->getContentSize(), Size(27, 16));
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(200, 100);
    label->setColor({0, 255, 0});
    scene->addChild(label);

    Director::getInstance()->drawScene();
    EXPECT_EQ(Director::getInstance()->getRenderer()->quadCount(), 2);  // '+' and '0'; '1' draws nothing
    // '+': x 200..208, y from 100 + 16 - 4 - 8 = 104 to 112.
    EXPECT_TRUE(near(shown({204, 108}), kGreen));
    EXPECT_TRUE(near(shown({204, 102}), {0, 0, 0, 255}));
    EXPECT_TRUE(near(shown({213, 108}), {0, 0, 0, 255}));  // '1' on the missing page
    // '0': x 218..226, y 102..114.
    EXPECT_TRUE(near(shown({222, 103}), kGreen));

    label->setString("0");
    EXPECT_EQ(label->getContentSize(), Size(9, 16));
    label->setString("");
    // Empty text keeps the line height of 16, unlike a label without a font, which is 0 x 0.
    EXPECT_EQ(label->getContentSize(), Size(0, 16));
}

TEST_F(TextTest, BitmapLabelWithoutAFontIsEmpty) {
    LogCapture logs;
    TextBMFont* label = TextBMFont::create("+10", "fonts/none.fnt");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), nullptr);
    EXPECT_EQ(label->getContentSize(), Size(0, 0));
    EXPECT_EQ(label->getString(), "+10");
    // The label itself is not needed; it only asks for the same broken font a second time.
    TextBMFont::create("+20", "fonts/none.fnt");
    EXPECT_EQ(logs.lines().size(), 1u);  // the broken font is reported once
    scene->addChild(label);
    Director::getInstance()->drawScene();
    EXPECT_EQ(Director::getInstance()->getRenderer()->quadCount(), 0);
    // Switching to a good font lays the text out.
    label->setFntFile("fonts/t.fnt");
    // The text set before there was a font has been kept, so "+10" is measured now.
    EXPECT_EQ(label->getContentSize(), Size(27, 16));
}

TEST_F(TextTest, LabelOutlivesAClearedFontCache) {
    TextBMFont* label = TextBMFont::create("+0", "fonts/t.fnt");
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    FontCache::getInstance()->clear();
    TextureCache::getInstance()->clear();
    Director::getInstance()->drawScene();
    EXPECT_EQ(Director::getInstance()->getRenderer()->quadCount(), 2);
}
