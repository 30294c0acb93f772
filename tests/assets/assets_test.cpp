// The generated asset root, loaded through the engine the way the screens load it: every picture
// decodes, every layout holds the widgets its screen looks up (with the right kinds), the sprite
// sheet, the skeletal exports and the score font hold what the game asks of them, and every sound
// decodes. The assets live in $SOLAR_BINARY_DIR/assets (the build's "assets" target).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/armature/Armature.h"
#include "engine/armature/ArmatureData.h"
#include "engine/asset/BitmapFont.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"

using namespace engine;

namespace {

// Falls back to "assets" under the working directory when the variable is not set, so a test
// started by hand works from the build folder.
std::string assetRoot() {
    const char* b = std::getenv("SOLAR_BINARY_DIR");
    return std::string(b ? b : ".") + "/assets";
}

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::is_directory(assetRoot()))
            << "no asset root at " << assetRoot() << " (build the 'assets' target)";
        bootHeadless();
        clearCaches();
        FileUtils::setAssetRoot(assetRoot());
    }
    void TearDown() override {
        clearCaches();
        ReleasePool::drain();
        Director::reset();
    }
    static void clearCaches() {
        armature::ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->clear();
        FontCache::getInstance()->clear();
        TextureCache::getInstance()->clear();
    }
};

// Every picture a screen names by path (layout pictures are checked with their layouts).
const char* const kPictures[] = {
    "comm/exit.qtex",
    "comm/exit2.qtex",
    "comm/musicOn.qtex",
    "comm/musicOff.qtex",
    "comm/menu_down1.qtex",
    "picOrbs/game1_bg.qjpg",
    "picOrbs/ui-heart1.qtex",
    "picOrbs/ui-heart2.qtex",
    "picOrbs/sjan0.qtex",
    "picOrbs/win/win_icon1.qtex",
    "picOrbs/win/win_icon2.qtex",
    "picOrbs/win/win_icon3.qtex",
    "picOrbs/plist/plistorbs.qtex",
    "gmore/dt/bg.qjpg",
    "gmore/dt/button1_1.qtex",
    "gmore/dt/button1_2.qtex",
    "gmore/dt/button2_1.qtex",
    "gmore/dt/button2_2.qtex",
    "gmore/dt/button3.qtex",
    "gmore/dt/more.qtex",
    "gmore/dt/more_kelv.qtex",
    "gmore/dt/button5.qtex",
    "gmore/dt/morexuexi.png",
    "gmore/pr2.png",
    "gmore/agent0.png",
    "gmore/agent1.png",
    "gmore/dt/x1.qjpg",
    "gmore/dt/x2.qjpg",
    "gmore/dt/x3.qjpg",
    "gmore/dt/x4.qjpg",
    "gmore/dt/x5.qjpg",
    "gmore/dt/x6.qjpg",
    "gmore/dt/x7.qjpg",
    "gmore/dt/x8.qjpg",
    "gmore/dt/p1.qjpg",
    "gmore/dt/p2.qjpg",
    "gmore/dt/p3.qjpg",
    "gmore/dt/p4.qjpg",
    "gmore/dt/p5.qjpg",
    "gmore/dt/p6.qjpg",
    "gmore/dt/p7.qjpg",
    "gmore/dt/p8.qjpg",
    "fonts/FZHuPo-M04S.png",
};

TEST_F(AssetsTest, EveryNamedPictureDecodes) {
    LogCapture log;
    for (const char* path : kPictures) {
        Texture* t = TextureCache::getInstance()->addImage(path);
        ASSERT_NE(t, nullptr) << path;
        EXPECT_GT(t->pixelsWide(), 0) << path;
        EXPECT_GT(t->pixelsHigh(), 0) << path;
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Every picture of the 1x set has its 2x copy, exactly twice as many pixels each way: taken at
// density 2 it is that copy, at scale 2, with the 1x picture's size in design units. At density 3
// a picture of the (partial) 3x set is that copy, three times as many pixels, any other the 2x one;
// the 3x set holds nothing the 1x set lacks. No picture of any set passes 4096 pixels a side.
TEST_F(AssetsTest, EveryPictureHasA2xCopyOfTheSameDesignSize) {
    namespace fs = std::filesystem;
    auto isPicture = [](const fs::path& p) {
        const std::string ext = p.extension().string();
        return ext == ".qtex" || ext == ".qjpg" || ext == ".png";
    };
    std::vector<std::string> pictures, dense;
    for (const auto& e : fs::recursive_directory_iterator(assetRoot())) {
        const std::string rel = fs::relative(e.path(), assetRoot()).generic_string();
        if (!e.is_regular_file() || !isPicture(e.path())) continue;
        if (rel.rfind("3x/", 0) == 0)
            dense.push_back(rel.substr(3));
        else if (rel.rfind("2x/", 0) != 0)
            pictures.push_back(rel);
    }
    ASSERT_GT(pictures.size(), 80u);
    ASSERT_FALSE(dense.empty());
    for (const std::string& path : dense)
        EXPECT_TRUE(fs::exists(fs::path(assetRoot()) / path)) << "3x/" << path << " has no 1x picture";
    LogCapture log;
    for (const std::string& path : pictures) {
        Director::getInstance()->setPictureDensity(1);
        Texture* one = TextureCache::getInstance()->addImage(path);
        ASSERT_NE(one, nullptr) << path;
        const int w = one->pixelsWide(), h = one->pixelsHigh();
        const Size units = one->contentSize();
        TextureCache::getInstance()->clear();
        const bool in3x = std::find(dense.begin(), dense.end(), path) != dense.end();
        for (int density : {2, 3}) {
            SCOPED_TRACE(density);
            const int want = density == 3 && in3x ? 3 : 2;
            Director::getInstance()->setPictureDensity(density);
            Texture* t = TextureCache::getInstance()->addImage(path);
            ASSERT_NE(t, nullptr) << path;
            EXPECT_FLOAT_EQ(t->scale(), float(want)) << path << " has no " << want << "x copy";
            EXPECT_EQ(t->pixelsWide(), want * w) << path;
            EXPECT_EQ(t->pixelsHigh(), want * h) << path;
            EXPECT_LE(std::max(t->pixelsWide(), t->pixelsHigh()), TextureCache::kMaxPictureSide) << path;
            EXPECT_EQ(t->contentSize(), units) << path;
            TextureCache::getInstance()->clear();
        }
    }
    Director::getInstance()->setPictureDensity(0);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// A level's frames are on two sheets, its parts and its sky, so that the 3x set can hold the sky
// alone. In every set each frame the export shows is found, on the same sheet, at the same place
// in 1x pixels and of the same design size; only the pixels a unit differ: the sky's sheet at the
// set's density, the parts' sheet at most at 2x (the 3x set does not hold it).
TEST_F(AssetsTest, LevelSheetsGiveTheSameFramesInEverySet) {
    struct Seen {
        std::string texture;
        Rect rect;
        Size size;
        float unitsPerPixel;
        bool operator==(const Seen& o) const {
            return texture == o.texture && rect == o.rect && size == o.size && unitsPerPixel == o.unitsPerPixel;
        }
    };
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "solarsystemyx" + std::to_string(n), base = "picOrbs/ani/" + name + "/" + name;
        SCOPED_TRACE(name);
        std::map<std::string, Seen> first;
        for (int density : {1, 2, 3}) {
            SCOPED_TRACE(density);
            SpriteFrameCache::getInstance()->clear();
            TextureCache::getInstance()->clear();
            Director::getInstance()->setPictureDensity(density);
            LogCapture log;
            for (int k = 0; k < 2; ++k)
                armature::ArmatureDataManager::getInstance()->addArmatureFileInfo(
                    base + std::to_string(k) + ".qtex", base + std::to_string(k) + ".plist", base + ".ExportJson");
            EXPECT_TRUE(log.lines().empty()) << log.lines().front();
            const armature::ArmatureData* data = armature::ArmatureDataManager::getInstance()->getArmatureData(name);
            ASSERT_NE(data, nullptr);
            std::map<std::string, Seen> seen;
            for (const std::string& d : data->displays) {
                SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(d);
                ASSERT_NE(f, nullptr) << d;
                ASSERT_NE(f->texture(), nullptr) << d;
                const bool sky = d == "yx" + std::to_string(n) + "_bg.png";
                EXPECT_EQ(f->texture()->name(), base + (sky ? "1" : "0") + ".qtex") << d;
                EXPECT_FLOAT_EQ(f->texture()->scale(), float(sky ? density : std::min(density, 2))) << d;
                EXPECT_LE(std::max(f->texture()->pixelsWide(), f->texture()->pixelsHigh()),
                          TextureCache::kMaxPictureSide);
                seen[d] = {f->texture()->name(), f->rect(), f->originalSize(), f->unitsPerPixel()};
            }
            if (density == 1)
                first = seen;
            else
                EXPECT_TRUE(seen == first) << "the frames differ from the 1x set's";
        }
    }
    Director::getInstance()->setPictureDensity(0);
}

// Buttons a child taps must be at least 80 design units across at the scale their screen uses.
TEST_F(AssetsTest, ButtonsAreBigEnoughForSmallFingersAtTheirScreenScale) {
    struct Case {
        const char* path;
        float scale;
    };
    const Case cases[] = {
        {"comm/exit.qtex", 0.5f},         {"comm/musicOn.qtex", 0.7f},  {"comm/musicOff.qtex", 0.7f},
        {"comm/menu_down1.qtex", 0.7f},   {"picOrbs/sjan0.qtex", 0.8f}, {"gmore/dt/button3.qtex", 1.0f},
        {"gmore/dt/button5.qtex", 1.0f},  {"gmore/dt/more.qtex", 1.0f}, {"gmore/dt/more_kelv.qtex", 1.0f},
        {"gmore/dt/morexuexi.png", 1.0f}, {"gmore/agent0.png", 1.0f},   {"gmore/agent1.png", 1.0f},
    };
    for (const Case& c : cases) {
        Texture* t = TextureCache::getInstance()->addImage(c.path);
        ASSERT_NE(t, nullptr) << c.path;
        EXPECT_GE(float(std::min(t->pixelsWide(), t->pixelsHigh())) * c.scale, 80.0f) << c.path;
    }
}

// The starry background of the astronaut game is scaled in x to visible width / 960 + 0.03 and
// must be at least as tall as the view.
TEST_F(AssetsTest, ScrollingBackgroundCoversEveryViewWidth) {
    Texture* t = TextureCache::getInstance()->addImage("picOrbs/game1_bg.qjpg");
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->pixelsHigh(), 540);
    for (float w : {720.0f, 960.0f, 1170.0f, 1400.0f})
        EXPECT_GE(float(t->pixelsWide()) * (w / 960.0f + 0.03f), w) << "view width " << w;
}

// One widget a screen looks up. With parents {906, 11} and tag 21, the test goes from the root to
// its child 906, on to that one's child 11, and expects 21 directly below it. An empty parent list
// means a direct child of the root.
struct LayoutCase {
    const char* file;
    std::vector<int> parents;  // tags from the root down to the widget's parent (direct children)
    int tag;
    const char* type;
};

// Each file named here must also be in kLayouts, since the test takes the roots from the trees
// loaded by that list. A file left out there shows up as a missing parent.
const LayoutCase kLayoutCases[] = {
    {"solarsystem/solarsystem_bt.json", {}, 906, "ImageView"},
    {"solarsystem/solarsystem_bt.json", {906}, 10, "Button"},
    {"solarsystem/solarsystem_bt.json", {906}, 11, "Button"},
    {"solarsystem/solarsystem_bt.json", {906}, 951, ""},
    {"solarsystem/solarsystem_gamegk.json", {}, 906, "ImageView"},
    {"solarsystem/solarsystem_gamegk.json", {906}, 11, "ImageView"},
    {"solarsystem/solarsystem_gamegk.json", {906}, 12, "ImageView"},
    {"solarsystem/solarsystem_gamegk.json", {906, 11}, 21, "TextAtlas"},
    {"solarsystem/solarsystem_gamegk.json", {906, 12}, 22, "TextAtlas"},
    {"solarsystem/solarsystem_gamegk.json", {906}, 1005, ""},
    {"solarsystem/solarsystem_gamegk.json", {906}, 1007, ""},
    {"solarsystem/solarsystem_gamegk.json", {906}, 0, "Button"},
    {"solarsystem/solarsystem_gamegk.json", {906}, 1, "Button"},
    {"solarsystem/solarsystem_gk.json", {}, 906, "ImageView"},
    {"solarsystem/solarsystem_gk.json", {906}, 0, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 1, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 2, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 3, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 4, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 5, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 6, "Button"},
    {"solarsystem/solarsystem_gk.json", {906}, 7, "Button"},
    {"solarsystem/solarsystem_win.json", {}, 906, "ImageView"},
    {"solarsystem/solarsystem_win.json", {906}, 1087, "TextAtlas"},
    {"solarsystem/solarsystem_win.json", {906}, 1088, "ImageView"},
    {"solarsystem/solarsystem_win.json", {906}, 11, "Button"},
    {"solarsystem/solarsystem_win.json", {906}, 12, "Button"},
    {"solarsystem/solarsystem_game1.json", {}, 1043, "ImageView"},
    {"solarsystem/solarsystem_game1.json", {}, 10, "ImageView"},
    {"solarsystem/solarsystem_game1.json", {}, 11, "ImageView"},
    {"solarsystem/solarsystem_game1.json", {}, 12, "ImageView"},
    {"solarsystem/solarsystem_game1.json", {}, 1068, "TextAtlas"},
    {"solarsystem/solarsystem_game1.json", {}, 1066, "TextAtlas"},
    {"solarsystem/solarsystem_game1.json", {}, 1065, ""},
    {"solarsystem/solarsystem_game2.json", {}, 906, "ImageView"},
    {"solarsystem/solarsystem_game2.json", {906}, 10, "ImageView"},
    {"solarsystem/solarsystem_game2.json", {906}, 1093, "ImageView"},
    {"solarsystem/solarsystem_game2.json", {}, 1076, "TextAtlas"},
    {"solarsystem/solarsystem_game2.json", {}, 1075, "TextAtlas"},
    {"solarsystem/solarsystem_game2.json", {}, 1058, "TextAtlas"},
    {"solarsystem/solarsystem_game2.json", {}, 1074, ""},
    {"gmore/dt1.json", {}, 10, "ImageView"},
    {"gmore/dt2.json", {}, 10, "ImageView"},
};

// Returns the root itself for an empty list, and null as soon as a tag on the way is not found or
// when the root is null, so the caller needs just one null check.
Node* childPath(Node* root, const std::vector<int>& tags) {
    Node* n = root;
    for (int t : tags) {
        if (!n) return nullptr;
        n = n->getChildByTag(t);
    }
    return n;
}

// Walks a subtree and collects every widget (for picture and label checks).
void collect(Node* n, std::vector<Node*>& out) {
    // The node itself comes first, then its children in order, so the root's own kind is checked
    // too. The node must not be null.
    out.push_back(n);
    for (Node* c : n->getChildren()) collect(c, out);
}

const char* const kLayouts[] = {
    "solarsystem/solarsystem_bt.json",
    "solarsystem/solarsystem_gamegk.json",
    "solarsystem/solarsystem_gk.json",
    "solarsystem/solarsystem_win.json",
    "solarsystem/solarsystem_game1.json",
    "solarsystem/solarsystem_game2.json",
    "gmore/dt1.json",
    "gmore/dt2.json",
};

TEST_F(AssetsTest, LayoutsLoadCleanlyAndHoldTheTagsTheirScreensLookUp) {
    std::map<std::string, RefPtr<Node>> roots;
    {
        LogCapture log;
        for (const char* f : kLayouts) {
            Node* root = ui::LayoutReader::widgetFromJsonFile(f);
            ASSERT_NE(root, nullptr) << f;
            roots[f] = root;
            EXPECT_EQ(root->getPosition().x, 0.0f) << f;
            EXPECT_EQ(root->getPosition().y, 0.0f) << f;
        }
        // no skipped widget, no missing picture
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
    for (const LayoutCase& c : kLayoutCases) {
        Node* parent = childPath(roots[c.file].get(), c.parents);
        ASSERT_NE(parent, nullptr) << c.file << " parent of tag " << c.tag;
        Node* n = parent->getChildByTag(c.tag);
        ASSERT_NE(n, nullptr) << c.file << " tag " << c.tag;
        if (*c.type) { EXPECT_EQ(n->typeName(), c.type) << c.file << " tag " << c.tag; }
    }
    // the more-games panels: tabs, close and ten app buttons under the background
    for (const char* f : {"gmore/dt1.json", "gmore/dt2.json"}) {
        Node* bg = roots[f]->getChildByTag(10);
        ASSERT_NE(bg, nullptr);
        std::vector<int> tags = {11, 12, 13};
        for (int t = 21; t <= 30; ++t) tags.push_back(t);
        for (int t : tags) {
            Node* b = bg->getChildByTag(t);
            ASSERT_NE(b, nullptr) << f << " tag " << t;
            EXPECT_EQ(b->typeName(), "Button") << f << " tag " << t;
        }
    }
    // Every digit label's atlas holds "+" through "9", so scores, "-1" and "+10" all show; every
    // layout button is at least 80 units across for small fingers.
    for (auto& [file, root] : roots) {
        std::vector<Node*> all;
        collect(root.get(), all);
        for (Node* n : all) {
            if (n->typeName() == "Button") {
                const Size s = n->getContentSize();
                EXPECT_GE(std::min(s.width * n->getScaleX(), s.height * n->getScaleY()), 80.0f)
                    << file << " button " << n->getTag();
            }
            auto* a = dynamic_cast<ui::TextAtlas*>(n);
            if (!a) continue;
            Texture* t = TextureCache::getInstance()->addImage(a->charMapFile());
            ASSERT_NE(t, nullptr) << file << " " << a->charMapFile();
            EXPECT_EQ(t->pixelsWide(), ('9' - '+' + 1) * 36) << a->charMapFile();
            EXPECT_EQ(t->pixelsHigh(), 52) << a->charMapFile();
        }
    }
}

// Backdrops must leave no gap on views 720 to 1400 units wide. Panels the screens never move start
// at the root's origin; the more-games panel is centred by its screen, so it reaches 220 units past
// the 960 design on both sides.
TEST_F(AssetsTest, BackdropsCoverViewsFrom720To1400UnitsWide) {
    struct Case {
        const char* file;
        int tag;
        float left, right;
    };
    const Case cases[] = {
        {"solarsystem/solarsystem_bt.json", 906, 0, 1400},
        {"solarsystem/solarsystem_gamegk.json", 906, 0, 1400},
        {"solarsystem/solarsystem_gk.json", 906, 0, 1400},
        {"solarsystem/solarsystem_game2.json", 906, 0, 1400},
        {"gmore/dt1.json", 10, -220, 1180},
        {"gmore/dt2.json", 10, -220, 1180},
    };
    // The result panel follows the view: on every width it covers the view and its picture (the
    // card in its middle) is centred on it.
    for (int w : {720, 810, 960, 1170, 1400}) {
        Director::getInstance()->setFrameSize(w, 540);
        Director::getInstance()->setDesignResolutionSize(1170, 540, ResolutionPolicy::FixedHeight);
        RefPtr<Node> root = ui::LayoutReader::widgetFromJsonFile("solarsystem/solarsystem_win.json");
        ASSERT_NE(root.get(), nullptr);
        Node* bg = root->getChildByTag(906);
        ASSERT_NE(bg, nullptr);
        Rect box = bg->getBoundingBox();
        EXPECT_LE(box.origin.x, 0.0f) << w;
        EXPECT_GE(box.origin.x + box.size.width, float(w)) << w;
        EXPECT_FLOAT_EQ(box.origin.x + box.size.width / 2, float(w) / 2) << w;
        EXPECT_LE(box.origin.y, 0.0f) << w;
        EXPECT_GE(box.origin.y + box.size.height, 540.0f) << w;
    }
    for (const Case& c : cases) {
        RefPtr<Node> root = ui::LayoutReader::widgetFromJsonFile(c.file);
        ASSERT_NE(root.get(), nullptr) << c.file;
        Node* bg = root->getChildByTag(c.tag);
        ASSERT_NE(bg, nullptr) << c.file;
        Rect box = bg->getBoundingBox();
        EXPECT_LE(box.origin.x, c.left) << c.file;
        EXPECT_GE(box.origin.x + box.size.width, c.right) << c.file;
        EXPECT_LE(box.origin.y, 0.0f) << c.file;
        EXPECT_GE(box.origin.y + box.size.height, 540.0f) << c.file;
    }
    // The moon stage coincides with the layer: lower left corner at the origin, scale 1.
    RefPtr<Node> moon = ui::LayoutReader::widgetFromJsonFile("solarsystem/solarsystem_game2.json");
    ASSERT_NE(moon.get(), nullptr);
    Node* stage = moon->getChildByTag(906);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->getBoundingBox().origin.x, 0.0f);
    EXPECT_EQ(stage->getBoundingBox().origin.y, 0.0f);
    EXPECT_EQ(stage->getScaleX(), 1.0f);
}

TEST_F(AssetsTest, SpriteSheetHoldsTheStarAndStoneFrames) {
    int added = SpriteFrameCache::getInstance()->addSpriteFramesWithFile("picOrbs/plist/plistorbs.plist",
                                                                         "picOrbs/plist/plistorbs.qtex");
    EXPECT_GE(added, 9);
    for (const char* name : {"x1.png", "x2.png", "stone0.png", "stone1.png", "stone2.png", "stonebreak1.png",
                             "stonebreak2.png", "stonebreak3.png", "stonebreak4.png"}) {
        SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_GE(f->rect().size.width, 40.0f) << name;
    }
    // star icons are shown at scale 0.3: they must still be a good 50 units across (their design
    // size; the sheet holds them only as large as they are drawn)
    EXPECT_GE(SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png")->originalSize().width * 0.3f, 50.0f);
}

struct ExportCase {
    std::string folder, name;
    std::vector<std::string> animations;
    int sheets = 1;  // "<name>0", "<name>1", ...: a level's sky is a sheet of its own
};

std::vector<ExportCase> exportCases() {
    std::vector<ExportCase> v = {{"astronaut", "astronaut", {"normal", "go"}}};
    for (int n = 1; n <= 8; ++n) {
        std::string s = "solarsystemyx" + std::to_string(n);
        v.push_back({s, s, {"go"}, 2});
    }
    return v;
}

TEST_F(AssetsTest, ExportsHoldTheirArmaturesAnimationsAndFrames) {
    auto* dm = armature::ArmatureDataManager::getInstance();
    for (const ExportCase& c : exportCases()) {
        std::string base = "picOrbs/ani/" + c.folder + "/" + c.name;
        LogCapture log;
        for (int k = 0; k < c.sheets; ++k) {
            const std::string sheet = base + std::to_string(k);
            dm->addArmatureFileInfo(sheet + ".qtex", sheet + ".plist", base + ".ExportJson");
        }
        EXPECT_TRUE(log.lines().empty()) << c.name << ": " << log.lines().front();
        const armature::ArmatureData* data = dm->getArmatureData(c.name);
        ASSERT_NE(data, nullptr) << c.name;
        for (const std::string& a : c.animations) {
            const armature::AnimationData* anim = data->animation(a);
            ASSERT_NE(anim, nullptr) << c.name << " " << a;
            EXPECT_TRUE(anim->loop) << c.name << " " << a;
            EXPECT_GT(anim->duration(), 0.5) << c.name << " " << a;
            EXPECT_FALSE(anim->timelines.empty()) << c.name << " " << a;
        }
        for (const std::string& d : data->displays)
            EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(d), nullptr) << c.name << " " << d;
        RefPtr<armature::Armature> arm = armature::Armature::create(c.name);
        ASSERT_NE(arm.get(), nullptr) << c.name;
        arm->getAnimation()->play(c.animations.back());
        EXPECT_TRUE(arm->getAnimation()->isPlaying()) << c.name;
        arm->getAnimation()->update(1.3);
        Rect box = arm->getBoundingBox();
        if (c.name == "astronaut") {
            // about 300 units tall, centred on its body: at scale 0.4 the 100-unit hit box fits it
            EXPECT_GT(box.size.height, 250.0f);
            EXPECT_LT(box.size.height, 420.0f);
        } else {
            // a level fills the 960 x 540 design around the origin (and more, for narrow views)
            EXPECT_LE(box.origin.x, -480.0f) << c.name;
            EXPECT_GE(box.origin.x + box.size.width, 480.0f) << c.name;
            EXPECT_LE(box.origin.y, -360.0f) << c.name;
            EXPECT_GE(box.origin.y + box.size.height, 360.0f) << c.name;
        }
    }
}

TEST_F(AssetsTest, ScoreFontHoldsDigitsSignsAndSpace) {
    LogCapture log;
    BitmapFont* font = FontCache::getInstance()->get("fonts/FZHuPo-M04S.fnt");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_GE(font->lineHeight(), 40);
    EXPECT_LE(font->lineHeight(), 80);
    ASSERT_EQ(font->pageCount(), 1u);
    EXPECT_NE(font->pageTexture(0), nullptr);
    for (char ch : std::string("0123456789+- ")) {
        const BitmapGlyph* g = font->glyph(uint32_t(ch));
        ASSERT_NE(g, nullptr) << "'" << ch << "'";
        EXPECT_GT(g->xadvance, 0) << "'" << ch << "'";
        if (ch != ' ') { EXPECT_GT(g->width * g->height, 0) << "'" << ch << "'"; }
    }
    Size plus, minus;
    EXPECT_EQ(font->layout("+10", &plus).size(), 3u);
    EXPECT_EQ(font->layout("-20", &minus).size(), 3u);
    EXPECT_GT(plus.width, 40.0f);
}

// Every sound decodes with the mixer; music loops of 8 to 25 s, effects of a few seconds.
TEST_F(AssetsTest, EverySoundDecodes) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(22050, MIX_DEFAULT_FORMAT, 2, 1024), 0) << Mix_GetError();
    struct Case {
        std::string path;
        double minSeconds, maxSeconds;
    };
    std::vector<Case> cases = {
        {"snd/bg.mp3", 8, 25},        {"snd/bg2.mp3", 8, 25},       {"snd/bgmoon.mp3", 8, 25}, {"snd/btn.mp3", 0.05, 1},
        {"snd/get_item.mp3", 0.2, 2}, {"snd/get_rock.mp3", 0.1, 2}, {"snd/win.mp3", 0.5, 4},   {"snd/lose.mp3", 0.5, 4},
        {"snd/moontips.mp3", 0.3, 4}, {"snd/cheer.mp3", 0.5, 4},
    };
    for (int n = 1; n <= 8; ++n) cases.push_back({"snd/lumen/" + std::to_string(n) + ".mp3", 3, 20});
    for (const Case& c : cases) {
        std::string full = FileUtils::fullPathForFilename(c.path);
        Mix_Music* m = Mix_LoadMUS(full.c_str());
        ASSERT_NE(m, nullptr) << c.path << ": " << Mix_GetError();
#if SDL_MIXER_VERSION_ATLEAST(2, 6, 0)
        double d = Mix_MusicDuration(m);
        EXPECT_GE(d, c.minSeconds) << c.path;
        EXPECT_LE(d, c.maxSeconds) << c.path;
#endif
        Mix_FreeMusic(m);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
