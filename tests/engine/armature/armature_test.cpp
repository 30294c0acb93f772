// Skeletal animation: export parsing, keyframe sampling, the player (loop, once, blend-in), the
// data manager's registration rules and the armature node in a running scene.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/armature/Armature.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Scene.h"

using namespace engine;
using namespace engine::armature;

namespace {

// Bone "b" (set-up y 7) moves along x through every kind of ease; frames == tenths of a second.
const char* kMotion = R"({
  "format": "solar-armature", "version": 1,
  "armatures": [{
    "name": "mover",
    "bones": [
      { "name": "b", "y": 7, "display": "a.png" },
      { "name": "still", "x": 3, "display": "b.png", "z": -1 }
    ],
    "animations": [
      { "name": "ease", "frameRate": 10, "length": 40, "loop": false,
        "timelines": { "b": [
          { "frame": 0,  "x": 0 },
          { "frame": 10, "x": 10, "ease": "step" },
          { "frame": 20, "x": 30, "ease": "cubic", "curve": [0.42, 0, 0.58, 1] },
          { "frame": 30, "x": 0 } ] } },
      { "name": "all", "frameRate": 10, "length": 10,
        "timelines": { "b": [
          { "frame": 0,  "x": 0, "y": 0, "rotation": 0, "scaleX": 1, "scaleY": 1, "opacity": 255 },
          { "frame": 10, "x": 20, "y": 40, "rotation": 90, "scaleX": 3, "scaleY": 0, "opacity": 55 } ] } },
      { "name": "partial", "frameRate": 10, "length": 10,
        "timelines": { "b": [ { "frame": 0, "x": 4 }, { "frame": 10, "x": 8 } ] } },
      { "name": "cycle", "frameRate": 10, "length": 10, "loop": true,
        "timelines": { "b": [ { "frame": 0, "x": 0 }, { "frame": 10, "x": 100 } ] } },
      { "name": "faces", "frameRate": 10, "length": 30,
        "timelines": { "b": [
          { "frame": 0, "display": "a.png" },
          { "frame": 10, "display": "b.png" },
          { "frame": 20, "display": "" } ] } },
      { "name": "away", "frameRate": 10, "length": 10, "blendIn": 0.5,
        "timelines": { "b": [ { "frame": 0, "x": 0 }, { "frame": 10, "x": 50 } ] } },
      { "name": "hold", "frameRate": 10, "length": 10, "loop": true,
        "timelines": { "b": [ { "frame": 0, "x": 100, "rotation": 40 } ] } }
    ]
  }]
})";

// Parent "arm" turned 90 degrees clockwise and scaled 2 carries child "hand".
const char* kHierarchy = R"({
  "format": "solar-armature", "version": 1,
  "armatures": [{
    "name": "limb",
    "bones": [
      { "name": "arm", "x": 10, "y": 0, "rotation": 90, "scaleX": 2, "scaleY": 2 },
      { "name": "hand", "parent": "arm", "x": 5, "y": 0, "rotation": 10, "scaleX": 0.5,
        "display": "a.png", "pivotX": 0, "pivotY": 0 }
    ],
    "animations": []
  }]
})";

class ArmatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        bootHeadless();
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->clear();
        addFrame("a.png", 20, 10);
        addFrame("b.png", 8, 8);
    }
    void TearDown() override {
        Director::reset();
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->clear();
        ReleasePool::drain();
    }
    static void addFrame(const std::string& name, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
        Texture* t = Texture::createWithSurface(s, name);
        SDL_FreeSurface(s);
        ASSERT_NE(t, nullptr);
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(t, name), name);
    }
    static ArmatureDataManager* dm() { return ArmatureDataManager::getInstance(); }
    // A fresh armature of `name`, kept alive for the test.
    Armature* make(const std::string& name) {
        Armature* a = Armature::create(name);
        if (a) keep_.push_back(a);
        return a;
    }
    std::vector<RefPtr<Armature>> keep_;
};

// The pose pointer is not checked, so the bone must exist in the armature. An unknown bone gives
// null and would crash the test instead of failing it.
float boneX(Armature* a, const char* bone = "b") { return a->getBonePose(bone)->x; }

TEST_F(ArmatureTest, KeyframesSampleExactlyAtKeysAndEaseBetween) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    struct Case {
        double seconds;
        float x;
        const char* why;
    };
    const Case cases[] = {
        {0.0, 0, "first key"},
        {0.5, 5, "linear midpoint"},
        {1.0, 10, "exactly at a key"},
        {1.5, 10, "step holds"},
        {1.99, 10, "step holds until the next key"},
        {2.0, 30, "step ends at the next key"},
        {2.2, 30 - 30 * 0.0816599f, "cubic at 0.2"},
        {2.5, 15, "cubic midpoint of a symmetric curve"},
        {2.8, 30 - 30 * 0.9183401f, "cubic at 0.8"},
        {3.0, 0, "last key"},
        {3.7, 0, "holds after the last key"},
    };
    for (const Case& c : cases) {
        Armature* a = make("mover");
        ASSERT_NE(a, nullptr);
        a->getAnimation()->play("ease", 0, 0);
        a->getAnimation()->update(c.seconds);
        EXPECT_NEAR(boneX(a), c.x, 1e-3) << c.why << " at " << c.seconds << " s";
        EXPECT_FLOAT_EQ(a->getBonePose("b")->y, 7) << "absent values keep the set-up pose";
    }
}

// Half a second at 10 frames per second is frame 5 of 10, so each value must be halfway between
// its two keys. Opacity, for example, goes from 255 to 55 and is 155 there.
TEST_F(ArmatureTest, EveryValueInterpolatesAndReachesTheSprite) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* a = make("mover");
    a->getAnimation()->play("all", 0, 0);
    a->getAnimation()->update(0.5);
    const BonePose* p = a->getBonePose("b");
    EXPECT_FLOAT_EQ(p->x, 10);
    EXPECT_FLOAT_EQ(p->y, 20);
    EXPECT_FLOAT_EQ(p->rotation, 45);
    EXPECT_FLOAT_EQ(p->scaleX, 2);
    EXPECT_FLOAT_EQ(p->scaleY, 0.5f);
    EXPECT_FLOAT_EQ(p->opacity, 155);
    // Bone "b" has no parent, so its sprite's transform equals the bone's pose. With a parent the
    // two would differ, as the "hand" bone shows further down.
    Sprite* s = a->getBoneSprite("b");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->getPositionX(), 10);
    EXPECT_FLOAT_EQ(s->getPositionY(), 20);
    EXPECT_FLOAT_EQ(s->getRotation(), 45);
    EXPECT_FLOAT_EQ(s->getScaleX(), 2);
    EXPECT_FLOAT_EQ(s->getScaleY(), 0.5f);
    EXPECT_EQ(s->getOpacity(), 155);
    // The untouched bone stays in its set-up pose.
    EXPECT_FLOAT_EQ(a->getBoneSprite("still")->getPositionX(), 3);

    // A timeline giving only x starts from its own first key, keeping set-up y.
    a->getAnimation()->play("partial", 0, 0);
    // There is no update between play and this check: without a blend, play itself applies the
    // first pose.
    EXPECT_FLOAT_EQ(boneX(a), 4);
    // The previous animation left y at 20. Getting 7 shows that a value without keys returns to
    // the set-up pose and is not carried over from what played before.
    EXPECT_FLOAT_EQ(a->getBonePose("b")->y, 7);
}

TEST_F(ArmatureTest, LoopWrapsAndOnceHoldsTheLastPoseAndStops) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* a = make("mover");
    ArmatureAnimation* anim = a->getAnimation();

    anim->play("cycle", -1, -1);  // the export loops it
    EXPECT_TRUE(anim->isLooping());
    anim->update(1.25);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_NEAR(boneX(a), 25, 1e-3);
    anim->update(1.0);
    EXPECT_NEAR(boneX(a), 25, 1e-3) << "one whole period later";

    anim->play("cycle", -1, 0);  // forced once
    anim->update(1.25);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_FLOAT_EQ(boneX(a), 100);
    EXPECT_DOUBLE_EQ(anim->currentFrame(), 10);
    anim->update(0.5);
    EXPECT_FLOAT_EQ(boneX(a), 100) << "a finished animation holds its last pose";

    anim->play("all", -1, -1);  // the export's once
    EXPECT_FALSE(anim->isLooping());
    anim->play("all", -1, 1);  // forced loop
    anim->update(1.5);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_NEAR(boneX(a), 10, 1e-3);
}

TEST_F(ArmatureTest, DisplaysStepAndAnEmptyDisplayHidesTheBone) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* a = make("mover");
    Sprite* s = a->getBoneSprite("b");
    SpriteFrame* fa = SpriteFrameCache::getInstance()->getSpriteFrameByName("a.png");
    SpriteFrame* fb = SpriteFrameCache::getInstance()->getSpriteFrameByName("b.png");
    a->getAnimation()->play("faces", 0, 0);
    struct Case {
        double step;
        const char* display;
        SpriteFrame* frame;
    };
    const Case cases[] = {{0, "a.png", fa},   {0.95, "a.png", fa}, {0.1, "b.png", fb},
                          {0.5, "b.png", fb}, {0.5, "", nullptr},  {5, "", nullptr}};
    double t = 0;
    for (const Case& c : cases) {
        a->getAnimation()->update(c.step);
        t += c.step;
        EXPECT_EQ(a->getBoneDisplay("b"), c.display) << "at " << t << " s";
        if (c.frame) {
            EXPECT_TRUE(s->isVisible());
            EXPECT_EQ(s->getSpriteFrame(), c.frame);
        } else {
            EXPECT_FALSE(s->isVisible());
        }
    }
}

TEST_F(ArmatureTest, BlendInMovesFromThePreviousPoseToTheFirstPose) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* a = make("mover");
    ArmatureAnimation* anim = a->getAnimation();
    // "hold" has a single key, so it gives a fixed pose of x 100 and rotation 40 for the blend to
    // start from.
    anim->play("hold", 0, -1);
    anim->update(0.1);
    ASSERT_FLOAT_EQ(boneX(a), 100);

    anim->play("away", -1, -1);  // the export's 0.5 s blend
    EXPECT_TRUE(anim->isBlending());
    EXPECT_FLOAT_EQ(boneX(a), 100) << "the blend starts where the pose was";
    EXPECT_FLOAT_EQ(a->getBonePose("b")->rotation, 40);
    // Half of the 0.5 s blend has passed, so x is halfway from 100 to 0. "away" has no rotation
    // keys, so rotation blends towards the set-up value 0 and is 20 here.
    anim->update(0.25);
    EXPECT_NEAR(boneX(a), 50, 1e-3);
    EXPECT_NEAR(a->getBonePose("b")->rotation, 20, 1e-3);
    EXPECT_DOUBLE_EQ(anim->currentFrame(), 0) << "the animation waits for the blend";
    // This step ends the blend exactly, with no time left over, so the pose is the first pose of
    // "away" and the animation is still at frame 0.
    anim->update(0.25);
    EXPECT_FALSE(anim->isBlending());
    EXPECT_NEAR(boneX(a), 0, 1e-3);
    EXPECT_NEAR(a->getBonePose("b")->rotation, 0, 1e-3);
    // Frame 5 of 10 on the way from 0 to 50.
    anim->update(0.5);
    EXPECT_NEAR(boneX(a), 25, 1e-3) << "then runs from its start";

    // Time left over when the blend ends goes into the animation; 0 overrides the export.
    anim->play("hold", 0, -1);
    anim->play("away", -1, -1);
    // The blend uses 0.5 s, and the other 0.25 s puts the animation at frame 2.5, a quarter of the
    // way to 50. Dropping the remainder would leave x at 0.
    anim->update(0.75);
    EXPECT_NEAR(boneX(a), 12.5, 1e-3);
    anim->play("hold", 0, -1);
    anim->play("away", 0, -1);
    EXPECT_FALSE(anim->isBlending());
    EXPECT_FLOAT_EQ(boneX(a), 0);
}

TEST_F(ArmatureTest, UnknownNamesAreLoggedAndChangeNothing) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    LogCapture log;
    EXPECT_EQ(Armature::create("nobody"), nullptr);
    EXPECT_TRUE(log.contains("nobody"));

    Armature* a = make("mover");
    // init has to look the name up before it touches the current bones. If it cleared them first,
    // the name and pose checks below would fail.
    EXPECT_FALSE(a->init("nobody"));
    EXPECT_EQ(a->armatureName(), "mover") << "a failed init keeps the armature as it was";
    ASSERT_NE(a->getBonePose("b"), nullptr);

    log.clear();
    a->getAnimation()->play("nothing", -1, -1);
    EXPECT_TRUE(log.contains("nothing"));
    EXPECT_FALSE(a->getAnimation()->isPlaying());
    // With nothing playing an update must leave the pose alone, so x is still the set-up 0.
    a->getAnimation()->update(1);
    EXPECT_FLOAT_EQ(boneX(a), 0);

    // An empty name is not an unknown name: create succeeds and gives an armature without bones,
    // where "nobody" gave null.
    Armature* empty = make("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildrenCount(), 0u);
    empty->getAnimation()->play("ease", -1, -1);
    EXPECT_FALSE(empty->getAnimation()->isPlaying());
    EXPECT_TRUE(empty->init("mover")) << "an empty armature can be initialised by name later";
    // One child for each bone that has a picture, and both bones of "mover" have one.
    EXPECT_EQ(empty->getChildrenCount(), 2u);
    empty->getAnimation()->play("ease", 0, 0);
    EXPECT_TRUE(empty->getAnimation()->isPlaying());
}

TEST_F(ArmatureTest, MalformedExportsAreLoggedAndKeepTheirGoodParts) {
    struct Case {
        const char* text;
        const char* logged;
        bool registers;
    };
    const Case cases[] = {
        {"{ not json", "bad.ExportJson", false},
        {"[1, 2]", "not a JSON object", false},
        {R"({"format": "other", "armatures": []})", "format", false},
        {R"({"format": "solar-armature", "version": 2, "armatures": []})", "version", false},
        {R"({"format": "solar-armature"})", "armatures", false},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [
            {"name": "ok"}, {"name": "orphan", "parent": "ghost"}, {"name": 5},
            {"name": "typed", "x": "far"}]}]})",
         "ghost", true},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [{"name": "ok"}],
            "animations": [{"name": "go", "timelines": {"ghost": [{"frame": 0}]}}]}]})",
         "ghost", true},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [{"name": "ok"}],
            "animations": [{"name": "go", "timelines": {"ok": [{"frame": 0, "x": "1"},
            {"frame": 1, "ease": "bounce"}, {"frame": 2, "ease": "cubic"}, {"x": 1},
            {"frame": 3, "x": 9}]}}]}]})",
         "bounce", true},
        // Numbers beyond the float range, a bone that is its own parent, parents listed later.
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [
            {"name": "ok"}, {"name": "typed", "x": 1e308}, {"name": "orphan", "parent": "orphan"},
            {"name": "late", "parent": "later"}, {"name": "later"}]}]})",
         "bone 'typed' has a bad 'x'", true},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [{"name": "ok"},
            {"name": "typed", "scaleY": -3.5e38}]}]})",
         "bad 'scaleY'", true},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [{"name": "ok"}],
            "animations": [{"name": "go", "timelines": {"ok": [
            {"frame": 1, "ease": "cubic", "curve": [0, 1e300, 1, 1]}, {"frame": 2, "y": -1e39}]}}]}]})",
         "curve", true},
        {R"({"format": "solar-armature", "armatures": [{"name": "x", "bones": [{"name": "ok"}],
            "animations": [{"name": "go", "frameRate": 0}, {"name": "neg", "length": -3}]}]})",
         "frameRate", true},
    };
    for (const Case& c : cases) {
        ArmatureDataManager::destroyInstance();
        LogCapture log;
        bool ok = dm()->addExportFromText(c.text, "bad.ExportJson");
        EXPECT_EQ(ok, c.registers) << c.text;
        EXPECT_TRUE(log.contains(c.logged)) << c.text;
        EXPECT_TRUE(log.contains("bad.ExportJson")) << "messages name the file: " << c.text;
        EXPECT_EQ(dm()->exportCount(), c.registers ? 1u : 0u);
        if (!c.registers) continue;
        Armature* a = make("x");
        ASSERT_NE(a, nullptr) << c.text;
        EXPECT_NE(a->getBonePose("ok"), nullptr);
        EXPECT_EQ(a->getBonePose("orphan"), nullptr);
        EXPECT_EQ(a->getBonePose("typed"), nullptr);
    }
    // The bad keyframes were dropped; the good one remains and the rest still plays.
    const ArmatureData* d = dm()->getArmatureData("x");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->animation("go"), nullptr);
    EXPECT_EQ(d->animation("neg"), nullptr);
    ArmatureDataManager::destroyInstance();
    LogCapture quiet;
    dm()->addExportFromText(cases[7].text, "bad.ExportJson");  // the bad keyframes
    const AnimationData* go = dm()->getArmatureData("x")->animation("go");
    ASSERT_NE(go, nullptr);
    ASSERT_EQ(go->timelines.size(), 1u);
    ASSERT_EQ(go->timelines[0].keys.size(), 1u);
    EXPECT_FLOAT_EQ(go->timelines[0].keys[0].pose.x, 9);
}

TEST_F(ArmatureTest, BonesFollowTheirParentsAndTheBoxIsInParentSpace) {
    ASSERT_TRUE(dm()->addExportFromText(kHierarchy, "limb.ExportJson"));
    // Both exports are registered side by side, and their armatures are found by name alone.
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* a = make("limb");
    Sprite* hand = a->getBoneSprite("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(a->getBoneSprite("arm"), nullptr) << "a bone without pictures has no sprite";
    // (5, 0) scaled by 2 and turned 90 degrees clockwise is (0, -10), then moved by (10, 0).
    EXPECT_NEAR(hand->getPositionX(), 10, 1e-4);
    EXPECT_NEAR(hand->getPositionY(), -10, 1e-4);
    // Rotations add up along the chain, 90 + 10 = 100, and scales multiply, 2 * 0.5 = 1 for x and
    // 2 * 1 = 2 for y.
    EXPECT_FLOAT_EQ(hand->getRotation(), 100);
    EXPECT_FLOAT_EQ(hand->getScaleX(), 1);
    EXPECT_FLOAT_EQ(hand->getScaleY(), 2);

    Armature* b = make("mover");
    ASSERT_NE(b, nullptr);
    // Bone "b" shows a 20 x 10 picture centred on (0, 7); "still" an 8 x 8 one on (3, 0).
    b->setPosition(100, 50);
    b->setScale(2);
    // Before scaling, "b" covers x -10 to 10 and y 2 to 12, and "still" covers x -1 to 7 and y -4
    // to 4. Together that is -10 to 10 by -4 to 12, which is then doubled and moved by (100, 50).
    Rect box = b->getBoundingBox();
    EXPECT_NEAR(box.minX(), 100 - 20, 1e-3);
    EXPECT_NEAR(box.maxX(), 100 + 20, 1e-3);
    EXPECT_NEAR(box.minY(), 50 - 8, 1e-3);   // "still" reaches 4 below the origin
    EXPECT_NEAR(box.maxY(), 50 + 24, 1e-3);  // "b" reaches 12 above it
    b->getAnimation()->play("faces", 0, 0);
    // Frame 25 is past the key that empties the display. A hidden bone does not count towards the
    // box, so only "still" remains, with its right edge at 7 * 2 = 14 and its top at 4 * 2 = 8.
    b->getAnimation()->update(2.5);  // "b" shows nothing now
    box = b->getBoundingBox();
    EXPECT_NEAR(box.maxX(), 100 + 14, 1e-3);
    EXPECT_NEAR(box.maxY(), 50 + 8, 1e-3);

    Armature* empty = make("");
    empty->setPosition(7, 8);
    // Without pictures the box has no size but still sits at the armature's position.
    EXPECT_EQ(empty->getBoundingBox(), Rect(7, 8, 0, 0));
}

TEST_F(ArmatureTest, InstancesShareDataAndAnimateIndependentlyOnlyWhileRunning) {
    ASSERT_TRUE(dm()->addExportFromText(kMotion, "motion.ExportJson"));
    Armature* one = make("mover");
    Armature* two = make("mover");
    Armature* offstage = make("mover");
    // The same pointer, so the parsed data exists once and each armature keeps only its own
    // playback state and poses.
    EXPECT_EQ(one->data(), two->data());
    Scene* scene = Scene::create();
    scene->addChild(one);
    scene->addChild(two);
    Director::getInstance()->runWithScene(scene);
    one->getAnimation()->play("cycle", 0, -1);
    two->getAnimation()->play("ease", 0, 0);
    offstage->getAnimation()->play("cycle", 0, -1);
    // Frames are a sixtieth of a second each. Half a second is animation frame 5, giving 50 on
    // "cycle" and 5 on "ease".
    stepFrames(30);  // half a second
    EXPECT_NEAR(boneX(one), 50, 1e-2);
    EXPECT_NEAR(boneX(two), 5, 1e-2);
    EXPECT_FLOAT_EQ(boneX(offstage), 0) << "an armature outside the running scene does not advance";
    two->getAnimation()->stop();
    // A further quarter second takes "cycle" to frame 7.5. "ease" would have reached 7.5 too had
    // it not been stopped.
    stepFrames(15);
    EXPECT_NEAR(boneX(one), 75, 1e-2);
    EXPECT_NEAR(boneX(two), 5, 1e-2) << "a stopped animation keeps its pose";

    // Drawn: bone "b" of `two` (a 20 x 10 red picture centred 7 above the origin at x 5).
    two->setPosition(100, 100);
    Director::getInstance()->drawScene();
    SDL_Surface* frame = Director::getInstance()->getRenderer()->surface();
    ASSERT_NE(frame, nullptr);
    // Reads one pixel by surface column and row. It copies as many bytes as the surface format
    // uses, so it does not assume four per pixel, and the loose limits allow small colour
    // differences from drawing.
    auto red = [&](int x, int y) {
        Uint32 px = 0;
        SDL_LockSurface(frame);
        const auto* row = static_cast<const Uint8*>(frame->pixels) + y * frame->pitch;
        std::memcpy(&px, row + x * frame->format->BytesPerPixel, frame->format->BytesPerPixel);
        SDL_UnlockSurface(frame);
        Uint8 r, g, b, a;
        SDL_GetRGBA(px, frame->format, &r, &g, &b, &a);
        return r > 200 && g < 50 && b < 50;
    };
    // Scene y grows upwards while surface rows count down from the top, hence 540 minus y. The
    // point (105, 107) is the centre of the picture of "b". The picture of "still", also red, ends
    // at y 104, so it cannot make this pass.
    EXPECT_TRUE(red(105, 540 - 107));
    // The picture of "b" ends at y 112, so a point at y 120 lies above it.
    EXPECT_FALSE(red(105, 540 - 120));

    // Re-entering the scene schedules the update again.
    RefPtr<Armature> hold(one);
    one->removeFromParent();
    scene->addChild(one);
    stepFrames(10);
    // 30 + 15 + 10 steps make 55 sixtieths of a second, or 11/12 of the one-second cycle. An
    // update that was not scheduled again would leave x at 75, and one scheduled twice would wrap
    // round to about 8.3. The drawScene call above adds no animation time.
    EXPECT_NEAR(boneX(one), 100 * 11.0 / 12, 1e-2);
}

// Writes a picture, its frame list and an export under a fresh temporary directory.
class ArmatureFilesTest : public ArmatureTest {
protected:
    void SetUp() override {
        ArmatureTest::SetUp();
        SpriteFrameCache::getInstance()->clear();
        dir_ =
            std::filesystem::temp_directory_path() / ("armature_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_EQ(IMG_SavePNG(s, path("sheet.qtex").c_str()), 0);
        SDL_FreeSurface(s);
        write("sheet.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict>
<key>a.png</key><dict><key>frame</key><string>{{0,0},{20,10}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{20,10}</string></dict>
<key>b.png</key><dict><key>frame</key><string>{{20,0},{8,8}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{8,8}</string></dict>
</dict></dict></plist>)");
        write("mover.ExportJson", kMotion);
    }
    void TearDown() override {
        ArmatureTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    std::filesystem::path dir_;
};

TEST_F(ArmatureFilesTest, RegisteringTheSameExportTwiceKeepsOneCopy) {
    dm()->addArmatureFileInfo(path("sheet.qtex"), path("sheet.plist"), path("mover.ExportJson"));
    ASSERT_EQ(dm()->exportCount(), 1u);
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("a.png"), nullptr);
    const ArmatureData* first = dm()->getArmatureData("mover");
    ASSERT_NE(first, nullptr);

    // The file changes, but a second registration of the same export keeps the first copy.
    write("mover.ExportJson", R"({"format": "solar-armature", "armatures": [{"name": "other"}]})");
    dm()->addArmatureFileInfo(path("sheet.qtex"), path("sheet.plist"), path("mover.ExportJson"));
    EXPECT_EQ(dm()->exportCount(), 1u);
    EXPECT_EQ(dm()->getArmatureData("mover"), first);
    EXPECT_EQ(dm()->getArmatureData("other"), nullptr);

    Armature* a = make("mover");
    ASSERT_NE(a, nullptr);
    Sprite* s = a->getBoneSprite("b");
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->getContentSize(), Size(20, 10));
}

TEST_F(ArmatureFilesTest, MissingFilesAndFramesAreLogged) {
    LogCapture log;
    dm()->addArmatureFileInfo(path("sheet.qtex"), path("sheet.plist"), path("absent.ExportJson"));
    EXPECT_EQ(dm()->exportCount(), 0u);
    EXPECT_TRUE(log.contains("absent.ExportJson"));

    // Frames not registered: the armature builds, the bones show nothing, the frame is named once.
    log.clear();
    SpriteFrameCache::getInstance()->clear();
    dm()->addArmatureFileInfo("", "", path("mover.ExportJson"));
    Armature* a = make("mover");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->getBoneSprite("b")->isVisible());
    EXPECT_TRUE(log.contains("a.png"));
    size_t lines = log.lines().size();
    a->getAnimation()->play("ease", 0, 0);
    a->getAnimation()->update(0.1);
    EXPECT_EQ(log.lines().size(), lines) << "a missing frame is logged once";
    // Once the frame list is there the bone shows its picture.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path("sheet.plist"), path("sheet.qtex"));
    a->getAnimation()->update(0.1);
    EXPECT_TRUE(a->getBoneSprite("b")->isVisible());
}

}  // namespace
