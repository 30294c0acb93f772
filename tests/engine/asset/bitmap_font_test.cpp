#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/asset/AssetTestSupport.h"

using namespace engine;
using testsupport::AssetTest;

namespace {

// Two pages; page 1's picture is never written.
const char* kFont =
    "info face=\"Hu Po\" size=32 bold=0 italic=0 charset=\"\" unicode=1 padding=0,0,0,0 spacing=1,1\n"
    "common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=2 packed=0\n"
    "page id=0 file=\"hupo_0.png\"\n"
    "page id=1 file=\"hupo_1.png\"\n"
    "chars count=4\n"
    "char id=43   x=0  y=0  width=8  height=10 xoffset=1 yoffset=2 xadvance=9  page=0 chnl=15\n"
    "char id=48   x=10 y=0  width=10 height=14 xoffset=0 yoffset=4 xadvance=11 page=0 chnl=15\n"
    "char id=49   x=22 y=0  width=6  height=14 xoffset=2 yoffset=4 xadvance=7  page=1 chnl=15\n"
    "char id=8364 x=30 y=0  width=12 height=12 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=15\n"
    "kernings count=1\n"
    "kerning first=43 second=48 amount=-2\n";

class BitmapFontTest : public AssetTest {
protected:
    void SetUp() override {
        // The base class must go first: it empties the caches and points the asset root at dir,
        // where the files below are written.
        AssetTest::SetUp();
        // The picture has the size that kFont gives as scaleW and scaleH, and glyph rectangles
        // must fit inside it.
        testsupport::savePng(dir.file("fonts/hupo_0.png"), 64, 32, testsupport::solid({255, 255, 255, 255}));
        testsupport::writeText(dir.file("fonts/hupo.fnt"), kFont);
    }
};

}  // namespace

TEST_F(BitmapFontTest, MissingPageIsLoggedAndNotFatal) {
    LogCapture logs;
    BitmapFont* f = FontCache::getInstance()->get("fonts/hupo.fnt");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(logs.contains("fonts/hupo_1.png"));
    EXPECT_TRUE(logs.contains("fonts/hupo.fnt"));
    EXPECT_EQ(f->pageCount(), 2u);
    EXPECT_EQ(f->pageTexture(0), TextureCache::getInstance()->get("fonts/hupo_0.png"));
    EXPECT_EQ(f->pageTexture(1), nullptr);
    EXPECT_EQ(f->pageTexture(7), nullptr);
    EXPECT_NE(f->glyph('1'), nullptr);  // its glyph is still laid out
    EXPECT_EQ(FontCache::getInstance()->get("fonts/hupo.fnt"), f);
}

TEST_F(BitmapFontTest, GlyphMetricsKerningAndExtent) {
    BitmapFont* f = FontCache::getInstance()->get("fonts/hupo.fnt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lineHeight(), 20);
    EXPECT_EQ(f->base(), 16);
    EXPECT_EQ(f->glyphCount(), 4u);
    const BitmapGlyph* zero = f->glyph('0');
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->x, 10);
    EXPECT_EQ(zero->width, 10);
    EXPECT_EQ(zero->height, 14);
    EXPECT_EQ(zero->yoffset, 4);
    EXPECT_EQ(zero->xadvance, 11);
    EXPECT_EQ(f->kerning('+', '0'), -2);
    EXPECT_EQ(f->kerning('0', '+'), 0);
    EXPECT_EQ(f->glyph('-'), nullptr);

    Size extent;
    auto placed = f->layout("+0", &extent);
    ASSERT_EQ(placed.size(), 2u);
    // '+': x = 0 + 1, top 2 below the line top, 10 high: y from 20 - 2 - 10 = 8.
    EXPECT_EQ(placed[0].quad, Rect(1, 8, 8, 10));
    // '0': pen 9 - 2 (kerning) = 7; top 4 below: y = 20 - 4 - 14 = 2.
    EXPECT_EQ(placed[1].quad, Rect(7, 2, 10, 14));
    EXPECT_EQ(extent, Size(18, 20));  // pen 7 + 11

    // Missing characters take no room; UTF-8 decodes; lines stack downwards.
    f->layout("0?\xE2\x82\xAC", &extent);
    EXPECT_EQ(extent, Size(23, 20));
    placed = f->layout("0\n+", &extent);
    EXPECT_EQ(extent, Size(11, 40));
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].quad.origin.y, 22);  // first line on top
    EXPECT_EQ(placed[1].quad.origin.y, 8);
    f->layout("", &extent);
    EXPECT_EQ(extent, Size(0, 20));
    f->layout("\xFF\xC3", &extent);  // broken UTF-8: nothing, no crash
    EXPECT_EQ(extent.width, 0);

    // 300001 lines of 8192 pixels: more pixels than an int holds.
    RefPtr<BitmapFont> tall(BitmapFont::createWithString(
        "common lineHeight=8192 base=8000\nchar id=48 x=0 y=0 width=8 height=8 xadvance=9\n", "fonts/tall.fnt"));
    ASSERT_TRUE(tall);
    placed = tall->layout(std::string(300000, '\n') + "0", &extent);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(extent.height, 300001.0f * 8192);
    EXPECT_EQ(placed[0].quad.origin.y, 8192 - 8);
}

TEST_F(BitmapFontTest, BadLinesAreSkippedBadFilesGiveNoFont) {
    const std::string header = "common lineHeight=10 base=8 pages=1\npage id=0 file=\"hupo_0.png\"\n";
    LogCapture logs;
    BitmapFont* f =
        BitmapFont::createWithString(header +
                                         "char id=65 x=0 y=0 width=4 height=4 xadvance=5 page=0\n"
                                         "char id=66 x=zz y=0 width=4 height=4\n"
                                         "char x=0 y=0\n"
                                         "char id=67 x=0 y=30 width=4 height=4 page=0\n"  // outside the 64 x 32 page
                                         "char id=68 x=0 y=0 width=-1 height=4\n"
                                         "char id=69 x=0 y=0 width=4 height=4 page=99\n"
                                         "kerning first=65 second=\n"
                                         "page id=1 file=\"unterminated\n",
                                     "fonts/bad.fnt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->glyphCount(), 1u);
    EXPECT_NE(f->glyph('A'), nullptr);
    EXPECT_GE(logs.lines().size(), 6u);
    for (const std::string& l : logs.lines()) EXPECT_NE(l.find("fonts/bad.fnt"), std::string::npos) << l;

    const std::pair<const char*, std::string> broken[] = {
        {"no common", "info face=x\nchar id=65 x=0 y=0 width=1 height=1\n"},
        {"bad common", "common lineHeight=0\n"},
        {"binary", std::string("BMF\3\1\0\0\0", 8)},
        {"empty", ""},
    };
    for (const auto& [what, text] : broken) {
        SCOPED_TRACE(what);
        logs.clear();
        EXPECT_EQ(BitmapFont::createWithString(text, "fonts/broken.fnt"), nullptr);
        EXPECT_TRUE(logs.contains("fonts/broken.fnt"));
    }
}

// Page files that would read outside the font's folder are refused before anything is opened;
// the font still loads and the glyphs of that page draw nothing.
TEST_F(BitmapFontTest, PagePathsOutsideTheFontFolderAreRefused) {
    const char* outside[] = {"../../etc/passwd", "/etc/passwd", "../hupo_0.png",
                             "sub/../../x.png",  "..",          "a\\..\\b.png"};
    for (const char* page : outside) {
        SCOPED_TRACE(page);
        LogCapture logs;
        const std::string text = std::string("common lineHeight=10 pages=1\npage id=0 file=\"") + page +
                                 "\"\nchar id=65 x=0 y=0 width=4 height=4 xadvance=5 page=0\n";
        BitmapFont* f = BitmapFont::createWithString(text, "fonts/outside.fnt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pageTexture(0), nullptr);
        EXPECT_NE(f->glyph('A'), nullptr);
        EXPECT_TRUE(logs.contains("fonts/outside.fnt")) << page;
        EXPECT_TRUE(logs.contains("not a path inside the font's folder")) << page;
    }
    // A page in a folder below the font's still loads.
    testsupport::savePng(dir.file("fonts/sub/p.png"), 8, 8, testsupport::solid({1, 2, 3, 255}));
    BitmapFont* f =
        BitmapFont::createWithString("common lineHeight=10\npage id=0 file=\"sub/p.png\"\n", "fonts/below.fnt");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->pageTexture(0), nullptr);
}

TEST_F(BitmapFontTest, CacheRemembersFailuresUntilCleared) {
    LogCapture logs;
    EXPECT_EQ(FontCache::getInstance()->get("fonts/none.fnt"), nullptr);
    EXPECT_EQ(FontCache::getInstance()->get("fonts/none.fnt"), nullptr);
    EXPECT_EQ(logs.lines().size(), 1u);
    testsupport::writeText(dir.file("fonts/none.fnt"), kFont);
    FontCache::getInstance()->clear();
    EXPECT_NE(FontCache::getInstance()->get("fonts/none.fnt"), nullptr);
}
