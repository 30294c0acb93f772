#include <gtest/gtest.h>

#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/event/Event.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/UiTestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

// A button of 40 x 20 centred at (300, 200): x 280..320, y 190..210.
constexpr Vec2 kCentre{300, 200};
// Off the centre by 5 each way, so a move between the two points is a real one that stays on the
// button.
constexpr Vec2 kInside{305, 205};
// 10 to the right of the button's edge at x 320.
constexpr Vec2 kOutside{330, 200};

class ButtonTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A layer below the buttons that claims every touch reaching it.
        below = Layer::create();
        // Added before top, so it lies underneath and is offered a touch only after the button has
        // had its chance.
        scene->addChild(below);
        auto* l = EventListenerTouchOneByOne::create();
        // Returning true claims the touch; the count goes up only if nothing above swallowed it.
        l->onTouchBegan = [this](Touch*, Event*) {
            ++belowBegan;
            return true;
        };
        input().addEventListenerWithSceneGraphPriority(l, below);
        top = Layer::create();
        scene->addChild(top);
        button = Button::create("btn/normal.qtex", "btn/pressed.qtex", "btn/disabled.qtex");
        ASSERT_NE(button, nullptr);
        button->setPosition(kCentre);
        // The tag lets a test look the button up in its parent without using a pointer that may
        // dangle.
        button->setTag(7);
        button->addTouchEventListener([this](Ref* sender, TouchEventType t) {
            EXPECT_EQ(sender, button);
            phases.push_back(int(t));
        });
        top->addChild(button);
    }
    Layer* below = nullptr;
    Layer* top = nullptr;
    // Does not own the button. The scene graph keeps it alive, so after removal and a drain of the
    // pool this pointer dangles unless a RefPtr holds the button.
    Button* button = nullptr;
    // The phases as numbers: 0 began, 1 moved, 2 released inside, 3 cancelled or released outside.
    std::vector<int> phases;
    int belowBegan = 0;
};

// Finds the sprite that draws a widget's picture among its direct children. It returns null for
// none and also for several, so a test cannot measure the wrong one unnoticed.
Sprite* onlySprite(Node* n) {
    Sprite* found = nullptr;
    int count = 0;
    for (Node* c : n->getChildren())
        if (auto* s = dynamic_cast<Sprite*>(c)) {
            found = s;
            ++count;
        }
    return count == 1 ? found : nullptr;
}

}  // namespace

TEST_F(ButtonTest, PhasesFollowTheTouch) {
    struct Step {
        char op;  // b began, m moved, e ended, c cancelled
        Vec2 at;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> phases;
    };
    // A touch has to begin inside to report anything. From then on moves are reported wherever
    // they go, and the place of release alone picks 2 or 3. Drag out and back: the press gives 0,
    // the moves to (330, 200) and back give 1 and 1, the release at (305, 205) gives 2. The edge
    // case presses one corner and releases at the opposite one.
    const Case cases[] = {
        {"tap inside", {{'b', kInside}, {'m', kCentre}, {'e', kCentre}}, {0, 1, 2}},
        {"release outside", {{'b', kInside}, {'e', kOutside}}, {0, 3}},
        {"drag out and release", {{'b', kInside}, {'m', kOutside}, {'e', kOutside}}, {0, 1, 3}},
        {"drag out and back", {{'b', kInside}, {'m', kOutside}, {'m', kInside}, {'e', kInside}}, {0, 1, 1, 2}},
        {"cancelled", {{'b', kInside}, {'c', {}}}, {0, 3}},
        {"edge counts as inside", {{'b', {320, 210}}, {'e', {280, 190}}}, {0, 2}},
        {"begins outside", {{'b', kOutside}, {'m', kInside}, {'e', kInside}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phases.clear();
        for (const Step& s : c.steps) {
            if (s.op == 'b') input().touchBegan(1, s.at);
            if (s.op == 'm') input().touchMoved(1, s.at);
            if (s.op == 'e') input().touchEnded(1, s.at);
            if (s.op == 'c') input().touchCancelled(1);
        }
        EXPECT_EQ(phases, c.phases);
        // However the touch ended, the highlight has to be gone, or the pressed picture would
        // stick.
        EXPECT_FALSE(button->isHighlighted());
    }
}

TEST_F(ButtonTest, SwallowsItsTouchesFromTheLayerBelow) {
    input().touchBegan(1, kInside);
    input().touchEnded(1, kInside);
    EXPECT_EQ(belowBegan, 0);
    // The second touch misses the button and proves that the lower layer does listen; without it
    // the 0 above would also hold for a dead listener.
    input().touchBegan(2, kOutside);
    input().touchEnded(2, kOutside);
    EXPECT_EQ(belowBegan, 1);
    EXPECT_EQ(phases, (std::vector<int>{0, 2}));
}

TEST_F(ButtonTest, HiddenOrDisabledButtonsDoNotClaim) {
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
    };
    // With the parent hidden the button's own visible flag is still true, so its ancestors have to
    // be looked at as well.
    const Case cases[] = {
        {"button hidden", [&] { button->setVisible(false); }, [&] { button->setVisible(true); }},
        {"parent hidden", [&] { top->setVisible(false); }, [&] { top->setVisible(true); }},
        {"touch disabled", [&] { button->setTouchEnabled(false); }, [&] { button->setTouchEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phases.clear();
        belowBegan = 0;
        c.apply();
        input().touchBegan(1, kInside);
        input().touchEnded(1, kInside);
        EXPECT_TRUE(phases.empty());
        EXPECT_EQ(belowBegan, 1);  // the touch went on to the layer below
        c.undo();
        // A second tap shows that undoing the change is enough and the button needs no new
        // listener.
        input().touchBegan(1, kInside);
        input().touchEnded(1, kInside);
        EXPECT_EQ(phases, (std::vector<int>{0, 2}));
    }
}

TEST_F(ButtonTest, HitTestUsesTheTransformedRectangle) {
    // Turned a quarter and doubled: 40 wide and 80 high on screen around the centre.
    button->setRotation(90);
    button->setScale(2);
    const std::pair<Vec2, bool> points[] = {
        {{300 + 15, 200 + 35}, true}, {{300, 200 + 38}, true},       {{300 - 18, 200 - 38}, true},
        {{300 + 35, 200}, false},     {{300 + 25, 200 + 10}, false}, {{300, 200 + 45}, false},
    };
    for (const auto& [p, inside] : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(button->hitTest(p), inside);
        phases.clear();
        input().touchBegan(1, p);
        input().touchEnded(1, p);
        const std::vector<int> expected = inside ? std::vector<int>{0, 2} : std::vector<int>{};
        EXPECT_EQ(phases, expected);
    }
    // Inside a moved and scaled parent.
    top->setPosition(100, 50);
    top->setScale(0.5f);
    button->setRotation(0);
    button->setScale(1);
    // World rectangle: x 100 + 0.5 * (280..320) = 240..260, y 50 + 0.5 * (190..210) = 145..155.
    EXPECT_TRUE(button->hitTest({250, 150}));
    EXPECT_TRUE(button->hitTest({241, 146}));
    EXPECT_FALSE(button->hitTest({262, 150}));
    EXPECT_FALSE(button->hitTest(kCentre));
    button->setScale(0);  // collapsed: nothing to hit
    EXPECT_FALSE(button->hitTest({250, 150}));
}

TEST_F(ButtonTest, PressedLookAndPictures) {
    EXPECT_EQ(button->typeName(), "Button");
    EXPECT_EQ(button->getContentSize(), Size(40, 20));
    EXPECT_EQ(button->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(button->imageName(), "btn/normal.qtex");
    input().touchBegan(1, kInside);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->imageName(), "btn/pressed.qtex");
    // The pressed look follows the finger during a drag, although the button keeps the touch
    // throughout.
    input().touchMoved(1, kOutside);
    EXPECT_EQ(button->imageName(), "btn/normal.qtex");
    input().touchMoved(1, kInside);
    EXPECT_EQ(button->imageName(), "btn/pressed.qtex");
    input().touchEnded(1, kInside);
    EXPECT_EQ(button->imageName(), "btn/normal.qtex");
    button->setBright(false);
    EXPECT_EQ(button->imageName(), "btn/disabled.qtex");
    button->setBright(true);

    // Without a pressed picture the normal one grows while held; the button itself does not.
    Button* plain = Button::create("btn/normal.qtex");
    ASSERT_NE(plain, nullptr);
    // Far from the first button, so each touch meets only one of them.
    plain->setPosition(600, 300);
    top->addChild(plain);
    Sprite* face = onlySprite(plain);
    ASSERT_NE(face, nullptr);
    input().touchBegan(3, {600, 300});
    // The growth goes to the child sprite. Scaling the button itself would also widen its hit
    // rectangle while it is held.
    EXPECT_FLOAT_EQ(face->getScale(), 1.1f);
    EXPECT_FLOAT_EQ(plain->getScale(), 1.0f);
    EXPECT_EQ(plain->imageName(), "btn/normal.qtex");
    input().touchEnded(3, {600, 300});
    EXPECT_FLOAT_EQ(face->getScale(), 1.0f);

    plain->setFlippedX(true);
    EXPECT_TRUE(plain->isFlippedX());
    EXPECT_TRUE(face->isFlippedX());
}

TEST_F(ButtonTest, MissingPicturesLeaveAnEmptyButton) {
    LogCapture logs;
    Button* b = Button::create("btn/none.qtex", "btn/pressed.qtex");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(logs.contains("btn/none.qtex"));
    EXPECT_EQ(b->getContentSize(), Size(0, 0));
    b->setPosition(kOutside);
    top->addChild(b);
    int calls = 0;
    b->addTouchEventListener([&](Ref*, TouchEventType) { ++calls; });
    // Edges count as inside, so a 0 x 0 rectangle would still contain its own centre; an empty
    // button has to refuse this exact point all the same.
    input().touchBegan(1, kOutside);
    input().touchEnded(1, kOutside);
    EXPECT_EQ(calls, 0);
}

TEST_F(ButtonTest, ListenerFollowsTheRunningScene) {
    // Holds a reference so that the button outlives its removal and the same object can be added
    // again.
    RefPtr<Button> keep(button);
    const size_t withButton = input().listenerCount();
    button->removeFromParent();
    EXPECT_EQ(input().listenerCount(), withButton - 1);
    input().touchBegan(1, kInside);
    input().touchEnded(1, kInside);
    EXPECT_TRUE(phases.empty());
    top->addChild(button);
    // Back to the old count, not above it: a listener registered twice could report each phase
    // twice.
    EXPECT_EQ(input().listenerCount(), withButton);
    input().touchBegan(1, kInside);
    input().touchEnded(1, kInside);
    EXPECT_EQ(phases, (std::vector<int>{0, 2}));
}

TEST_F(ButtonTest, HandlerMayRemoveItsButton) {
    button->addTouchEventListener([](Ref* sender, TouchEventType t) {
        // This runs while the dispatcher is still delivering the ended touch to the button, so the
        // object has to last until the handler has returned.
        if (t == TouchEventType::ENDED) static_cast<Node*>(sender)->removeFromParent();
    });
    input().touchBegan(1, kInside);
    input().touchEnded(1, kInside);
    ReleasePool::drain();
    // Looked up by tag because the button pointer may dangle after the drain.
    EXPECT_EQ(top->getChildByTag(7), nullptr);
    input().touchBegan(1, kInside);  // nothing left to claim: reaches the layer below
    input().touchEnded(1, kInside);
    EXPECT_EQ(belowBegan, 1);
}

TEST_F(ButtonTest, ReleaseAfterRemovalMidTouchIsSafe) {
    input().touchBegan(1, kInside);
    button->removeFromParent();
    ReleasePool::drain();  // the button is gone
    // The dispatcher still gets the rest of a touch whose claimer no longer exists. It has to drop
    // both events: phases stays at 0 alone, without even a cancel.
    input().touchMoved(1, kInside);
    input().touchEnded(1, kInside);
    EXPECT_EQ(phases, (std::vector<int>{0}));
}

TEST_F(ButtonTest, ImageViewTouchIsOffByDefault) {
    ImageView* v = ImageView::create("btn/normal.qtex");
    ASSERT_NE(v, nullptr);
    // This point misses the button, so only the image can swallow a touch here.
    v->setPosition(kOutside);
    top->addChild(v);
    EXPECT_FALSE(v->isTouchEnabled());
    input().touchBegan(1, kOutside);
    input().touchEnded(1, kOutside);
    EXPECT_EQ(belowBegan, 1);
    v->setTouchEnabled(true);
    input().touchBegan(1, kOutside);
    input().touchEnded(1, kOutside);
    EXPECT_EQ(belowBegan, 1);  // swallowed now
}

// ---- the pressed and disabled looks, decoded after the first frame ----

namespace {

// The headless frame is 1170 x 540 pixels for as many design units, y up.
SDL_Color shownAt(Vec2 design) {
    Director::getInstance()->drawScene();
    return testsupport::pixelAt(Director::getInstance()->getRenderer()->surface(), int(design.x),
                                540 - 1 - int(design.y));
}

::testing::AssertionResult looks(SDL_Color got, SDL_Color want) {
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    if (d(got.r, want.r) <= 3 && d(got.g, want.g) <= 3 && d(got.b, want.b) <= 3) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows (" << int(got.r) << "," << int(got.g) << "," << int(got.b)
                                         << ") instead of (" << int(want.r) << "," << int(want.g) << "," << int(want.b)
                                         << ")";
}

const SDL_Color kNormalLook{200, 0, 0, 255}, kPressedLook{0, 200, 0, 255}, kDisabledLook{90, 90, 90, 255};

}  // namespace

TEST_F(ButtonTest, APressBeforeThePressedPictureIsDecodedShowsItInThatFrame) {
    Texture* pressed = TextureCache::getInstance()->get("btn/pressed.qtex");
    ASSERT_NE(pressed, nullptr);
    // Not decoded when the button was made, but sized from its file.
    EXPECT_TRUE(pressed->isPending());
    EXPECT_FALSE(pressed->isLoaded());
    EXPECT_EQ(pressed->contentSize(), Size(40, 20));
    EXPECT_TRUE(looks(shownAt(kCentre), kNormalLook));
    input().touchBegan(1, kInside);
    EXPECT_TRUE(looks(shownAt(kCentre), kPressedLook));
    EXPECT_TRUE(pressed->isLoaded());
    input().touchEnded(1, kInside);
    EXPECT_TRUE(looks(shownAt(kCentre), kNormalLook));
    button->setBright(false);
    EXPECT_TRUE(looks(shownAt(kCentre), kDisabledLook));
}

TEST_F(ButtonTest, PressedAndDisabledPicturesAreReadyAFewFramesLater) {
    for (int i = 0; i < 3; ++i) Director::getInstance()->step(1.0 / 60);
    for (const char* look : {"btn/pressed.qtex", "btn/disabled.qtex"}) {
        Texture* t = TextureCache::getInstance()->get(look);
        ASSERT_NE(t, nullptr) << look;
        EXPECT_TRUE(t->isLoaded()) << look << ": not decoded and uploaded by the frames after";
        EXPECT_FALSE(t->isPending()) << look;
    }
    input().touchBegan(1, kInside);
    EXPECT_TRUE(looks(shownAt(kCentre), kPressedLook));
    input().touchEnded(1, kInside);
    // A button made disabled shows its disabled picture in its first frame.
    testsupport::savePng(dir.file("btn/other_disabled.qtex"), 40, 20, testsupport::solid({0, 0, 210, 255}));
    Button* off = Button::create("btn/normal.qtex", "btn/pressed.qtex", "btn/other_disabled.qtex");
    ASSERT_NE(off, nullptr);
    off->setPosition(600, 300);
    off->setBright(false);
    top->addChild(off);
    EXPECT_TRUE(looks(shownAt({600, 300}), SDL_Color{0, 0, 210, 255}));
}

TEST_F(ButtonTest, ABadPressedPictureIsLoggedWhenTheButtonIsMade) {
    testsupport::writeText(dir.file("btn/bad.qtex"), "not a picture");
    LogCapture logs;
    Button* b = Button::create("btn/normal.qtex", "btn/bad.qtex");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(logs.contains("btn/bad.qtex"));
    EXPECT_EQ(b->pressedImage(), "");
    b->setPosition(600, 300);
    top->addChild(b);
    input().touchBegan(2, {600, 300});
    EXPECT_EQ(b->imageName(), "btn/normal.qtex");  // the normal look, grown
    EXPECT_TRUE(looks(shownAt({600, 300}), kNormalLook));
    input().touchEnded(2, {600, 300});
}
