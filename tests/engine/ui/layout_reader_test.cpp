#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

class LayoutReaderTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        testsupport::savePng(dir.file("comm/panel.qtex"), 300, 200, testsupport::solid({0, 0, 90, 255}));
        testsupport::savePng(dir.file("comm/digits.qtex"), 100, 20, testsupport::solid({255, 255, 255, 255}));
        testsupport::savePng(dir.file("fonts/f_0.png"), 32, 32, testsupport::solid({255, 255, 255, 255}));
        testsupport::writeText(dir.file("fonts/f.fnt"),
                               "common lineHeight=16 base=12 pages=1\npage id=0 file=\"f_0.png\"\n"
                               "char id=43 x=0 y=0 width=8 height=8 xoffset=0 yoffset=4 xadvance=9 page=0\n"
                               "char id=48 x=8 y=0 width=8 height=12 xoffset=0 yoffset=2 xadvance=9 page=0\n");
        testsupport::savePng(dir.file("sheet.qtex"), 64, 64, testsupport::solid({1, 2, 3, 255}));
        testsupport::writeText(
            dir.file("sheet.plist"),
            "<plist><dict><key>frames</key><dict><key>x1.png</key><dict><key>frame</key>"
            "<string>{{0,0},{16,24}}</string><key>rotated</key><false/></dict></dict></dict></plist>");
        ASSERT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist", "sheet.qtex"), 1);
    }
    Widget* load(const std::string& rootJson, const std::string& name = "solarsystem/test.json") {
        std::string doc =
            "{\"format\":\"solar-layout\",\"version\":1,\"designWidth\":960,\"designHeight\":540,"
            "\"root\":" +
            rootJson + "}";
        testsupport::writeText(dir.file(name), doc);
        return LayoutReader::widgetFromJsonFile(name);
    }
};

// One widget of each supported type, nested two levels deep under the root. Keys are left out on
// purpose in places, so that defaults are checked too: the button has no touchEnabled, and the
// panel has no anchor.
const char* kScreen = R"({
  "type": "Widget", "tag": 1, "width": 960, "height": 540, "name": "root",
  "children": [
    {"type": "ImageView", "tag": 906, "x": 480, "y": 270, "image": "comm/panel.qtex", "children": [
      {"type": "Button", "tag": 11, "x": 100, "y": 50, "normal": "btn/normal.qtex", "pressed": "btn/pressed.qtex",
       "scaleX": 0.7, "scaleY": 0.5, "z": 5, "flipX": true},
      {"type": "TextAtlas", "tag": 1087, "x": 150, "y": 150, "text": "120", "charMap": "comm/digits.qtex",
       "itemWidth": 10, "itemHeight": 20, "startChar": "0", "anchorX": 0, "anchorY": 1},
      {"type": "TextBMFont", "tag": 5, "text": "+0", "font": "fonts/f.fnt", "color": [0, 255, 0],
       "opacity": 128, "rotation": 30},
      {"type": "ImageView", "tag": 1088, "image": "x1.png", "imageType": "frame", "visible": false, "z": -2},
      {"type": "Widget", "tag": 1005, "width": 10, "height": 20, "touchEnabled": true}
    ]}
  ]
})";

}  // namespace

TEST_F(LayoutReaderTest, BuildsTheTreeWithEveryProperty) {
    Widget* root = load(kScreen);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->typeName(), "Widget");
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_EQ(root->getName(), "root");
    EXPECT_EQ(root->getContentSize(), Size(960, 540));
    // A plain Widget is anchored at its lower left corner by default, whereas the ImageView below
    // defaults to its centre.
    EXPECT_EQ(root->getAnchorPoint(), Vec2(0, 0));

    auto* panel = dynamic_cast<ImageView*>(root->getChildByTag(906));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->imageName(), "comm/panel.qtex");
    EXPECT_EQ(panel->getContentSize(), Size(300, 200));
    EXPECT_EQ(panel->getPosition(), Vec2(480, 270));
    EXPECT_EQ(panel->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_FALSE(panel->isTouchEnabled());
    EXPECT_EQ(root->getChildByTag(11), nullptr);  // not a direct child of the root

    auto* button = dynamic_cast<Button*>(panel->getChildByTag(11));
    ASSERT_NE(button, nullptr);
    // getChildByTag looks at direct children only, while seekByTag descends; both have to arrive
    // at the same object.
    EXPECT_EQ(button, seekByTag(root, 11));
    EXPECT_EQ(button->normalImage(), "btn/normal.qtex");
    EXPECT_EQ(button->pressedImage(), "btn/pressed.qtex");
    EXPECT_EQ(button->getContentSize(), Size(40, 20));
    EXPECT_FLOAT_EQ(button->getScaleX(), 0.7f);
    EXPECT_FLOAT_EQ(button->getScaleY(), 0.5f);
    EXPECT_EQ(button->getLocalZOrder(), 5);
    EXPECT_TRUE(button->isFlippedX());
    // The layout does not set touchEnabled here, so a button accepts touches by default, unlike
    // the panel above.
    EXPECT_TRUE(button->isTouchEnabled());

    auto* atlas = dynamic_cast<TextAtlas*>(seekByTag(root, 1087));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "120");
    EXPECT_EQ(atlas->charMapFile(), "comm/digits.qtex");
    // The box follows the text: three characters of 10 x 20 give 30 x 20, and the four set below
    // give 40 x 20.
    EXPECT_EQ(atlas->getContentSize(), Size(30, 20));
    EXPECT_EQ(atlas->getAnchorPoint(), Vec2(0, 1));
    atlas->setString("4500");
    EXPECT_EQ(atlas->getContentSize(), Size(40, 20));

    auto* label = dynamic_cast<TextBMFont*>(seekByTag(root, 5));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "+0");
    EXPECT_EQ(label->fntFile(), "fonts/f.fnt");
    EXPECT_EQ(label->getContentSize(), Size(18, 16));
    EXPECT_EQ(label->getColor(), (Color3B{0, 255, 0}));
    // Opacity is an integer from 0 to 255, not a fraction.
    EXPECT_EQ(label->getOpacity(), 128);
    EXPECT_FLOAT_EQ(label->getRotation(), 30);

    auto* icon = dynamic_cast<ImageView*>(seekByTag(root, 1088));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->imageName(), "x1.png");
    EXPECT_EQ(icon->getContentSize(), Size(16, 24));
    // Hidden widgets are still built and can be found by tag, so code can show them later.
    EXPECT_FALSE(icon->isVisible());
    EXPECT_EQ(icon->getLocalZOrder(), -2);

    Node* group = seekByTag(root, 1005);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->typeName(), "Widget");
    EXPECT_EQ(group->getAnchorPoint(), Vec2(0, 0));
    EXPECT_TRUE(static_cast<Widget*>(group)->isTouchEnabled());

    EXPECT_EQ(seekByTag(root, 1), nullptr);  // the root itself is not searched
    EXPECT_EQ(seekByTag(root, 4242), nullptr);
    EXPECT_EQ(seekByTag(nullptr, 1), nullptr);

    // Widgets of a layout work once in the running scene.
    scene->addChild(root);
    // Counts completed clicks only. The scale applies to the touch area as well: 40 x 20 at 0.7
    // and 0.5 is 28 x 10, so the button covers x 416 to 444 and y 215 to 225, and the touch below
    // lands in its middle.
    int ended = 0;
    button->addTouchEventListener([&](Ref*, TouchEventType t) { ended += t == TouchEventType::ENDED; });
    // Button centre in the world: panel origin (480 - 150, 270 - 100) + (100, 50).
    input().touchBegan(1, {430, 220});
    input().touchEnded(1, {430, 220});
    EXPECT_EQ(ended, 1);
}

// Each bad widget sits between two good siblings (tags 1 and 3) and holds a child (tag 20): it is
// logged with the file, its tag and the fault, and dropped with its child; the siblings load.
TEST_F(LayoutReaderTest, BadWidgetsAreLoggedAndSkippedWithTheirChildren) {
    struct Case {
        const char* widget;  // members of the bad widget, besides its tag and children
        const char* fault;   // expected in the message
    };
    const Case cases[] = {
        {R"("type": "Sprite3D")", "Sprite3D"},
        {R"("image": "comm/panel.qtex")", "type"},
        {R"("type": 5)", "type"},
        {R"("type": "ImageView", "x": "10")", "\"x\""},
        {R"("type": "ImageView", "y": null)", "\"y\""},
        {R"("type": "ImageView", "opacity": 300)", "opacity"},
        {R"("type": "ImageView", "opacity": 2.5)", "opacity"},
        {R"("type": "ImageView", "color": [1, 2])", "color"},
        {R"("type": "ImageView", "color": [1, 2, "3"])", "color"},
        {R"("type": "ImageView", "color": [1, 2, 256])", "color"},
        {R"("type": "ImageView", "visible": 1)", "visible"},
        {R"("type": "ImageView", "z": 1.5)", "\"z\""},
        {R"("type": "ImageView", "scaleX": 1e30)", "scaleX"},
        {R"("type": "ImageView", "imageType": "bogus", "image": "x1.png")", "imageType"},
        {R"("type": "ImageView", "image": ["comm/panel.qtex"])", "image"},
        {R"("type": "Button")", "normal"},
        {R"("type": "Button", "normal": "btn/normal.qtex", "touchEnabled": "yes")", "touchEnabled"},
        {R"("type": "TextAtlas", "charMap": "comm/digits.qtex", "itemWidth": 0, "itemHeight": 20)", "itemWidth"},
        {R"("type": "TextAtlas", "charMap": "comm/digits.qtex", "itemWidth": 10, "itemHeight": 20, "startChar": "01")",
         "startChar"},
        {R"("type": "TextAtlas", "itemWidth": 10, "itemHeight": 20)", "charMap"},
        {R"("type": "TextAtlas", "charMap": "comm/digits.qtex", "itemWidth": 10, "itemHeight": 20, "text": 12)",
         "text"},
        {R"("type": "TextBMFont", "font": 5)", "font"},
        {R"("type": "Widget", "height": 10)", "width"},
        {R"("type": "Widget", "width": -1, "height": 10)", "width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        std::string root =
            std::string(R"({"type": "Widget", "width": 960, "height": 540, "children": [)") +
            R"({"type": "ImageView", "tag": 1, "image": "comm/panel.qtex"},)" + "{\"tag\": 2, " + c.widget +
            R"(, "children": [{"type": "Widget", "tag": 20, "width": 1, "height": 1}]},)" +
            R"({"type": "TextAtlas", "tag": 3, "charMap": "comm/digits.qtex", "itemWidth": 10, "itemHeight": 20}]})";
        LogCapture logs;
        Widget* w = load(root, "gmore/bad.json");
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w->getChildByTag(1), nullptr);
        EXPECT_NE(w->getChildByTag(3), nullptr);
        EXPECT_EQ(seekByTag(w, 2), nullptr);
        EXPECT_EQ(seekByTag(w, 20), nullptr);
        ASSERT_EQ(logs.lines().size(), 1u);
        const std::string& line = logs.lines().front();
        EXPECT_NE(line.find("gmore/bad.json"), std::string::npos) << line;
        EXPECT_NE(line.find("tag 2"), std::string::npos) << line;
        EXPECT_NE(line.find(c.fault), std::string::npos) << line;
    }
}

TEST_F(LayoutReaderTest, BadChildListsAndEntries) {
    LogCapture logs;
    // Three of the four entries are bad: the number, the string, and the widget with tag 4, whose
    // "children" is an object instead of an array. Such a list costs the widget itself, not just
    // its children, so only tag 6 remains and three lines are logged.
    Widget* w = load(R"({"type": "Widget", "width": 9, "height": 9, "children": [5, "x",
                          {"type": "Widget", "tag": 4, "width": 1, "height": 1, "children": {"a": 1}},
                          {"type": "Widget", "tag": 6, "width": 1, "height": 1}]})");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getChildrenCount(), 1u);
    EXPECT_NE(w->getChildByTag(6), nullptr);
    EXPECT_EQ(logs.lines().size(), 3u);
    EXPECT_TRUE(logs.contains("not an object"));
    EXPECT_TRUE(logs.contains("children"));
}

TEST_F(LayoutReaderTest, DocumentsWithoutAUsableRootGiveNull) {
    std::string deep;
    // Each pass opens an object and an array, so 200 passes nest 400 levels. The reader has to
    // return null for such input instead of recursing until the stack runs out.
    for (int i = 0; i < 200; ++i) deep += "{\"children\":[";
    // The entry with the other format has a valid root, so its format value alone must cause the
    // refusal. A bad root widget has no parent to be dropped from, so the whole load fails.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"root\": {"},
        {"not an object", "[1, 2]"},
        {"no root", R"({"format": "solar-layout"})"},
        {"root not an object", R"({"root": []})"},
        {"other format", R"({"format": "cocostudio", "root": {"type": "Widget", "width": 1, "height": 1}})"},
        {"bad root widget", R"({"root": {"type": "Nope"}})"},
        {"nested too deep", "{\"root\":" + deep},
        {"empty", ""},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // The same file is rewritten on each pass, so the reader has to parse its current content.
        testsupport::writeText(dir.file("broken.json"), text);
        LogCapture logs;
        EXPECT_EQ(LayoutReader::widgetFromJsonFile("broken.json"), nullptr);
        EXPECT_TRUE(logs.contains("broken.json"));
    }
    LogCapture logs;
    EXPECT_EQ(LayoutReader::widgetFromJsonFile("solarsystem/missing.json"), nullptr);
    EXPECT_TRUE(logs.contains("solarsystem/missing.json"));
    // This document has no format key and still loads: the key may be left out, and only a
    // different value is refused.
    EXPECT_NE(LayoutReader::widgetFromJsonString(R"({"root": {"type": "Widget", "width": 1, "height": 1}})", "inline"),
              nullptr);
}

TEST_F(LayoutReaderTest, MissingPicturesLeaveEmptyWidgets) {
    LogCapture logs;
    // The JSON is well formed here and only the files it names are absent. That is not a layout
    // fault, so the widgets stay and can still be found by tag.
    Widget* w = load(R"({"type": "Widget", "width": 9, "height": 9, "children": [
        {"type": "ImageView", "tag": 1, "image": "comm/none.qtex"},
        {"type": "ImageView", "tag": 2, "image": "nope.png", "imageType": "frame"},
        {"type": "TextBMFont", "tag": 3, "text": "12", "font": "fonts/none.fnt"},
        {"type": "TextAtlas", "tag": 4, "text": "12", "charMap": "comm/none.qtex", "itemWidth": 10, "itemHeight": 20}]})");
    ASSERT_NE(w, nullptr);
    for (int tag : {1, 2, 3, 4}) EXPECT_NE(w->getChildByTag(tag), nullptr) << tag;
    EXPECT_EQ(w->getChildByTag(1)->getContentSize(), Size(0, 0));
    EXPECT_EQ(w->getChildByTag(3)->getContentSize(), Size(0, 0));
    // The atlas size comes from the text and the item size, not from the picture: two characters
    // of 10 x 20 give 20 x 20.
    EXPECT_EQ(w->getChildByTag(4)->getContentSize(), Size(20, 20));  // the layout box stays
    EXPECT_TRUE(logs.contains("comm/none.qtex"));
    EXPECT_TRUE(logs.contains("nope.png"));
    EXPECT_TRUE(logs.contains("fonts/none.fnt"));
    scene->addChild(w);
    Director::getInstance()->drawScene();  // draws nothing, crashes nothing
}

// "viewShiftX" moves a widget by its fraction of the visible width beyond the 960 design, read
// when the layout loads: with the left edge (0), centred (0.5), with the right edge (1); narrower
// views move it left. Without the key nothing moves.
TEST_F(LayoutReaderTest, ViewShiftFollowsTheVisibleWidth) {
    // Tag 1 has no shift and serves as the control. The y values are equal so that a shift on the
    // wrong axis would show.
    const char* tree = R"({"type": "Widget", "width": 960, "height": 540, "children": [
        {"type": "Widget", "tag": 1, "x": 100, "y": 7, "width": 1, "height": 1},
        {"type": "Widget", "tag": 2, "x": 480, "y": 7, "width": 1, "height": 1, "viewShiftX": 0.5},
        {"type": "Widget", "tag": 3, "x": 900, "y": 7, "width": 1, "height": 1, "viewShiftX": 1},
        {"type": "Widget", "tag": 4, "x": 500, "y": 7, "width": 1, "height": 1, "viewShiftX": 0.25}]})";
    struct Case {
        int frameW, frameH;
        // Expected x positions of the widgets with tags 1 to 4.
        float x1, x2, x3, x4;
    };
    // The shift is fraction x (visible width - 960). At 1170 x 540 the excess is 210, so tag 2
    // moves from 480 to 585. At 1024 x 768 the visible width is 1024 x 540 / 768 = 720, the excess
    // is -240, and tag 3 moves from 900 to 660.
    for (const Case& c : {Case{1170, 540, 100, 585, 1110, 552.5f}, Case{960, 540, 100, 480, 900, 500},
                          Case{1024, 768, 100, 360, 660, 440}, Case{1400, 540, 100, 700, 1340, 610}}) {
        Director* d = Director::getInstance();
        // The view must be set up before load(), because the shift is worked out once, while the
        // layout is read. A tree that is already built would keep its old positions.
        d->setFrameSize(c.frameW, c.frameH);
        d->setDesignResolutionSize(1170, 540, ResolutionPolicy::FixedHeight);
        Widget* root = load(tree);
        ASSERT_NE(root, nullptr);
        const float want[4] = {c.x1, c.x2, c.x3, c.x4};
        for (int tag = 1; tag <= 4; ++tag) {
            Node* n = root->getChildByTag(tag);
            ASSERT_NE(n, nullptr);
            EXPECT_FLOAT_EQ(n->getPositionX(), want[tag - 1]) << c.frameW << "x" << c.frameH << " tag " << tag;
            EXPECT_FLOAT_EQ(n->getPositionY(), 7);
        }
    }
    LogCapture logs;
    // The bad key sits on the root here, so the whole load gives null.
    EXPECT_EQ(load(R"({"type": "Widget", "width": 1, "height": 1, "viewShiftX": "half"})"), nullptr);
    EXPECT_TRUE(logs.contains("viewShiftX"));
}

// A layout loaded at one width and placed for another sits where a load at that width puts it:
// nested widgets included; a widget the screen moved goes back to its layout place; a widget made
// in code keeps its position.
TEST_F(LayoutReaderTest, PlacedForAnotherWidthAsIfLoadedAtIt) {
    const char* tree = R"({"type": "Widget", "width": 960, "height": 540, "children": [
        {"type": "Widget", "tag": 1, "x": 100, "y": 7, "width": 1, "height": 1, "children": [
            {"type": "Widget", "tag": 11, "x": 480, "y": 9, "width": 1, "height": 1, "viewShiftX": 0.5}]},
        {"type": "Widget", "tag": 2, "x": 480, "y": 7, "width": 1, "height": 1, "viewShiftX": 0.5},
        {"type": "Widget", "tag": 3, "x": 900, "y": 7, "width": 1, "height": 1, "viewShiftX": 1}]})";
    Director* d = Director::getInstance();
    d->setDesignResolutionSize(1170, 540, ResolutionPolicy::FixedHeight);
    d->setFrameSize(1024, 768);
    Widget* wanted = load(tree);
    ASSERT_NE(wanted, nullptr);
    d->setFrameSize(1170, 540);
    Widget* root = load(tree);
    ASSERT_NE(root, nullptr);
    root->getChildByTag(2)->setPosition(Vec2(5, 5));  // a screen's own move
    Widget* made = Widget::create();
    made->setPosition(Vec2(33, 44));
    root->addChild(made);
    placeForView(root, 720);
    for (int tag : {1, 2, 3})
        EXPECT_EQ(root->getChildByTag(tag)->getPosition(), wanted->getChildByTag(tag)->getPosition()) << tag;
    EXPECT_EQ(root->getChildByTag(1)->getChildByTag(11)->getPosition(),
              wanted->getChildByTag(1)->getChildByTag(11)->getPosition());
    EXPECT_FLOAT_EQ(root->getChildByTag(1)->getChildByTag(11)->getPositionX(), 360);
    EXPECT_EQ(made->getPosition(), Vec2(33, 44));
    placeForView(root, 1170);
    EXPECT_FLOAT_EQ(root->getChildByTag(3)->getPositionX(), 1110);
    placeForView(nullptr, 720);  // nothing to place
}
