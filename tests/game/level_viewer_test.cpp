// The level viewer: arrows with wrap-around and the one-tap guard, the soundtrack and the music
// switch, the actor's placement and scale on two view widths, the way back.
//
// The viewer runs on a small asset root written by the test: one armature export per level (each
// with an animation "go"), the arrow and back pictures.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actors/ArmatureModel.h"
#include "app/GameBoot.h"
#include "app/ScreenPictures.h"
#include "engine/boot/Boot.h"
#include "engine/armature/Armature.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/jni/JniHelper.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Transition.h"
#include "engine/ui/Button.h"
#include "games/GameScene1.h"
#include "host/HostBridge.h"
#include "state/GameData.h"

using namespace engine;

namespace {

namespace fs = std::filesystem;

// Writes an opaque, single-colour picture of w by h pixels. The data is PNG whatever the file is
// called, so the .qtex names below hold PNG bytes, and the tests depend on the size alone. The
// parent folder is made first because IMG_SavePNG does not create one.
void savePng(const fs::path& file, int w, int h) {
    fs::create_directories(file.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 120, 40, 255));
    IMG_SavePNG(s, file.string().c_str());
    SDL_FreeSurface(s);
}

// The stream is a temporary, so it is flushed and closed when the statement ends, and the file is
// complete before the caller goes on.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Together with levelStem() this spells the path under which the game looks for a level: level 5
// gives "picOrbs/ani/solarsystemyx5/solarsystemyx5.ExportJson". A path that differs from the
// game's would leave the actor without data.
std::string levelDir(int n) { return "picOrbs/ani/solarsystemyx" + std::to_string(n) + "/"; }
std::string levelStem(int n) { return "solarsystemyx" + std::to_string(n); }

// One asset root per test process: the data registered from it lasts as long as the process.
const fs::path& assetRoot() {
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("level_viewer_test_" + std::to_string(::getpid()));
        fs::remove_all(r);
        for (int n = 1; n <= 8; ++n) {
            const std::string dir = levelDir(n), stem = levelStem(n);
            const std::string frame = "level" + std::to_string(n) + ".png";
            savePng(r / (dir + stem + "0.qtex"), 64, 32);
            writeText(r / (dir + stem + "0.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                      "<key>frames</key><dict><key>" +
                          frame +
                          "</key><dict>"
                          "<key>frame</key><string>{{0,0},{64,32}}</string>"
                          "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                          "<key>sourceSize</key><string>{64,32}</string></dict></dict></dict></plist>");
            // A level's second sheet, its sky, as the game's levels have.
            savePng(r / (dir + stem + "1.qtex"), 32, 16);
            writeText(r / (dir + stem + "1.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                      "<key>frames</key><dict><key>sky" +
                          std::to_string(n) +
                          ".png</key><dict>"
                          "<key>frame</key><string>{{0,0},{32,16}}</string>"
                          "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                          "<key>sourceSize</key><string>{32,16}</string></dict></dict></dict></plist>");
            writeText(r / (dir + stem + ".ExportJson"),
                      R"({"format": "solar-armature", "version": 1, "armatures": [{"name": ")" + stem +
                          R"(", "bones": [{"name": "body", "display": ")" + frame +
                          R"("}], "animations": [{"name": "go", "frameRate": 24, "length": 24,
                          "loop": true, "timelines": {"body": [{"frame": 0, "rotation": 0},
                          {"frame": 24, "rotation": 360}]}}]}]})");
        }
        savePng(r / "picOrbs/sjan0.qtex", 40, 60);
        savePng(r / "comm/menu_down1.qtex", 80, 40);
        return r;
    }();
    return root;
}

// One report of the director's scene observer: how the scene came ("replace"), the transition's
// description ("pageturn 0.8 forwards") and the first layer of the scene being shown.
struct SceneChange {
    std::string how, transition, layer;
};

class LevelViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        writable_ =
            assetRoot() / ("writable_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(writable_);
        // The game's boot, on this test's own asset root and writable folder.
        BootConfig config = app::gameBootConfig();
        config.assetRoot = assetRoot().string();
        config.writableDir = writable_.string();
        config.audio = std::make_unique<RecordingAudioBackend>();
        config.softwareRenderer = true;
        engine::boot(std::move(config));
        // Pictures are cached by path: drop those other tests of this process loaded elsewhere.
        TextureCache::getInstance()->clear();
        boot(1170, 540);
        forgetArmatures();
        GameData::sharedGameData()->setBackGroundMusic(true);
    }
    void TearDown() override {
        engine::shutdown();
        ReleasePool::drain();
        forgetArmatures();
        fs::remove_all(writable_);
    }
    // Starts and leaves the armature data as a fresh process has it, so the exports come from this
    // test's asset root whatever other tests of the process registered.
    static void forgetArmatures() {
        armature::ArmatureDataManager::destroyInstance();
        for (bool& loaded : GameData::sharedGameData()->armatureLoaded) loaded = false;
    }
    void boot(int w, int h) {
        bootHeadless(w, h);
        changes_.clear();
        Director::getInstance()->setSceneObserver([this](const char* how, Scene* scene, const std::string& transition) {
            auto* t = dynamic_cast<TransitionScene*>(scene);
            Scene* shown = t && t->inScene() ? t->inScene() : scene;
            changes_.push_back({how, transition, shown ? shown->firstLayerName() : ""});
        });
    }
    static RecordingAudioBackend* audio() { return static_cast<RecordingAudioBackend*>(SimpleAudioEngine::backend()); }
    // Runs the viewer of `level` as the first scene and lets one frame pass.
    GameScene1* open(int level) {
        Director::getInstance()->runWithScene(GameScene1::createScene(level));
        stepFrames(1);
        return viewer();
    }
    // The viewer layer of the running scene, or null.
    static GameScene1* viewer() {
        Scene* s = Director::getInstance()->getRunningScene();
        if (!s || s->getChildrenCount() == 0) return nullptr;
        return dynamic_cast<GameScene1*>(s->getChildren().front());
    }
    static ui::Button* button(GameScene1* layer, int tag) {
        return dynamic_cast<ui::Button*>(layer->getChildByTag(tag));
    }
    // A finger put down and lifted on the button's centre.
    static void tap(ui::Button* b) {
        Vec2 p = b->getParent()->convertToWorldSpace(b->getPosition());
        EventDispatcher* d = Director::getInstance()->getEventDispatcher();
        d->touchBegan(1, p);
        d->touchEnded(1, p);
    }
    static void finishTurn() { stepSeconds(1.0); }
    static bool called(const std::string& call) {
        const auto& c = audio()->calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    fs::path writable_;
    std::vector<SceneChange> changes_;
};

TEST_F(LevelViewerTest, ArrowsStepAndWrapAroundWithAForwardTurn) {
    struct Case {
        int from;
        int tag;
        int to;
    };
    const Case cases[] = {{8, 11, 1}, {1, 10, 8}, {4, 10, 3}, {4, 11, 5}};
    for (const Case& c : cases) {
        boot(1170, 540);
        GameScene1* layer = open(c.from);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->level, c.from);
        ui::Button* arrow = button(layer, c.tag);
        ASSERT_NE(arrow, nullptr);
        LogCapture log;
        tap(arrow);
        EXPECT_TRUE(log.contains("GameScene1>>>>>>>>>>>>>>>>>> click"));
        ASSERT_EQ(changes_.size(), 2u) << "from " << c.from << " tag " << c.tag;
        EXPECT_EQ(changes_[1].how, "replace");
        EXPECT_EQ(changes_[1].transition, "pageturn 0.8 forwards");
        EXPECT_EQ(changes_[1].layer, "GameScene1");
        finishTurn();
        ASSERT_NE(viewer(), nullptr);
        EXPECT_EQ(viewer()->level, c.to) << "from " << c.from << " tag " << c.tag;
        EXPECT_FALSE(viewer()->navigating);
    }
}

TEST_F(LevelViewerTest, OnlyTheFirstArrowTapActs) {
    GameScene1* layer = open(4);
    ASSERT_NE(layer, nullptr);
    ui::Button* next = button(layer, 11);
    ui::Button* previous = button(layer, 10);
    ASSERT_TRUE(next && previous);

    // A cancelled touch does nothing.
    layer->BtnClickCallBack(next, ui::TouchEventType::CANCELED);
    // Neither a cancelled touch nor a finger going down raises the guard; the single change
    // counted here is the scene run by open().
    layer->BtnClickCallBack(next, ui::TouchEventType::BEGAN);
    EXPECT_FALSE(layer->navigating);
    EXPECT_EQ(changes_.size(), 1u);

    layer->BtnClickCallBack(next, ui::TouchEventType::ENDED);
    EXPECT_TRUE(layer->navigating);
    // The handler is called directly, so the guard alone has to stop these taps. Unguarded, the
    // two would cancel out, 5 to 4 and back to 5, which is why the number of scene changes is
    // checked as well as the level.
    layer->BtnClickCallBack(previous, ui::TouchEventType::ENDED);
    layer->BtnClickCallBack(next, ui::TouchEventType::ENDED);
    EXPECT_EQ(layer->level, 5);
    EXPECT_EQ(changes_.size(), 2u) << "later taps start no other move";
    finishTurn();
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(viewer()->level, 5);
}

TEST_F(LevelViewerTest, SoundtrackFollowsTheMusicSwitch) {
    GameData::sharedGameData()->setBackGroundMusic(false);
    audio()->playBackgroundMusic("snd/bg.mp3", true);  // the menu music of the screen before
    audio()->clearCalls();
    open(3);
    EXPECT_TRUE(called("stopBackgroundMusic")) << "entering stops the menu music";
    for (const std::string& c : audio()->calls()) EXPECT_EQ(c.find("playBackgroundMusic"), std::string::npos) << c;
    EXPECT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Stopped);

    boot(1170, 540);
    GameData::sharedGameData()->setBackGroundMusic(true);
    audio()->clearCalls();
    open(6);
    EXPECT_TRUE(called("playBackgroundMusic snd/lumen/6.mp3 loop"));
    EXPECT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Playing);
    EXPECT_EQ(audio()->track(), "snd/lumen/6.mp3");
    EXPECT_TRUE(audio()->loop());
}

// The level's art (drawn for 960 x 540, the first sun reaching 6 units higher) is fitted whole
// into the view: by the width on narrow views, by the height on wide ones.
TEST_F(LevelViewerTest, ActorIsCentredAndFittedToTheView) {
    struct Case {
        int w, h;
        float scale;
    };
    const float byHeight = 540.0f / 552;
    const Case cases[] = {{960, 540, byHeight}, {1280, 540, byHeight}, {720, 540, 0.75f}, {2340, 1080, byHeight}};
    for (const Case& c : cases) {
        boot(c.w, c.h);
        GameScene1* layer = open(2);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->visibleSize, Size(float(c.w) * 540 / float(c.h), 540));
        ArmatureModel* actor = layer->actor;
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->typeName(), "ArmatureModel");
        EXPECT_EQ(actor->armatureName(), "solarsystemyx2");
        EXPECT_FLOAT_EQ(actor->getScale(), c.scale) << c.w;
        EXPECT_EQ(actor->getPosition(), Vec2(layer->visibleSize.width / 2, 270));
        EXPECT_EQ(actor->getLocalZOrder(), 109);
        EXPECT_EQ(actor->getAnimation()->currentName(), "go");
        EXPECT_TRUE(actor->getAnimation()->isPlaying());
        stepSeconds(0.5);
        EXPECT_NEAR(actor->getBonePose("body")->rotation, 180, 7.5) << "the level animation runs";

        ui::Button* left = button(layer, 10);
        ui::Button* right = button(layer, 11);
        ui::Button* back = button(layer, 103);
        ASSERT_TRUE(left && right && back);
        EXPECT_EQ(left->getPosition(), Vec2(50, 270));
        EXPECT_EQ(right->getPosition(), Vec2(layer->visibleSize.width - 50, 270));
        EXPECT_FALSE(left->isFlippedX());
        EXPECT_TRUE(right->isFlippedX());
        EXPECT_FLOAT_EQ(left->getScale(), 0.8f);
        EXPECT_EQ(back->getContentSize().width, 80);
        EXPECT_EQ(back->getPosition(), Vec2(40, 495)) << "half the picture's unscaled width in";
        EXPECT_FLOAT_EQ(back->getScale(), 0.7f);
        for (ui::Button* b : {left, right, back}) EXPECT_EQ(b->getLocalZOrder(), 110);
    }
}

TEST_F(LevelViewerTest, BackKeyAndBackButtonStopTheMusicAndTurnBackToLevels) {
    for (bool byKey : {true, false}) {
        boot(1170, 540);
        GameScene1* layer = open(5);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(audio()->track(), "snd/lumen/5.mp3");
        EventDispatcher* d = Director::getInstance()->getEventDispatcher();
        d->keyReleased(35);
        d->keyPressed(6);
        EXPECT_EQ(changes_.size(), 1u) << "other keys and key presses do nothing";

        audio()->clearCalls();
        std::vector<std::string> told;
        host::defineDesktopMethods(JniHelper::desktopHost());
        JniHelper::desktopHost().onCall = [&](const DesktopHost::Key& k, const std::string& arg, std::optional<int>) {
            told.push_back(std::get<1>(k) + " " + arg);
        };
        if (byKey)
            d->keyReleased(6);
        else
            tap(button(layer, 103));
        JniHelper::desktopHost().onCall = nullptr;
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), "info 1") << "the host hears that a mini-game was left";
        ASSERT_FALSE(audio()->calls().empty());
        EXPECT_EQ(audio()->calls().front(), "stopBackgroundMusic") << "the soundtrack stops first";
        EXPECT_TRUE(called("playBackgroundMusic snd/bg.mp3 loop"))
            << "the level selection screen starts the menu music again";
        ASSERT_EQ(changes_.size(), 2u);
        EXPECT_EQ(changes_[1].transition, "pageturn 0.8 backwards");
        EXPECT_EQ(changes_[1].layer, "GkLayer");
        finishTurn();
        Scene* s = Director::getInstance()->getRunningScene();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->firstLayerName(), "GkLayer");
    }
}

// A finger down on a level's card starts parsing its animation on a worker; the level shows the
// same animation, and logs the same, whether the parse had finished, was still going or was never
// asked for.
TEST_F(LevelViewerTest, LevelAnimatesWhetherOrNotItsExportWasParsedAhead) {
    enum class Ahead { None, StillGoing, Finished };
    const Ahead cases[] = {Ahead::None, Ahead::StillGoing, Ahead::Finished};
    auto* dm = armature::ArmatureDataManager::getInstance();
    std::vector<std::string> firstLines;
    for (Ahead ahead : cases) {
        const int c = int(ahead);
        forgetArmatures();
        dm = armature::ArmatureDataManager::getInstance();
        LogCapture log;
        if (ahead != Ahead::None) {
            screenpictures::expect("GameScene1", 5);
            EXPECT_EQ(dm->pendingExports(), 1u) << c;
            screenpictures::expect("GameScene1", 5);
            EXPECT_EQ(dm->pendingExports(), 1u) << c << ": asked for twice, parsed once";
            EXPECT_FALSE(dm->isExportRegistered(levelDir(5) + levelStem(5) + ".ExportJson"))
                << c << ": nothing is registered before the level takes it";
        }
        if (ahead == Ahead::Finished) dm->finishPrefetches();
        GameScene1* layer = open(5);
        ASSERT_NE(layer, nullptr) << c;
        EXPECT_EQ(dm->pendingExports(), 0u) << c;
        EXPECT_EQ(dm->exportCount(), 1u) << c;
        ArmatureModel* actor = layer->actor;
        ASSERT_NE(actor, nullptr) << c;
        EXPECT_EQ(actor->armatureName(), "solarsystemyx5") << c;
        EXPECT_TRUE(actor->getAnimation()->isPlaying()) << c;
        ASSERT_NE(actor->getBoneSprite("body"), nullptr) << c;
        EXPECT_TRUE(actor->getBoneSprite("body")->isVisible()) << c;
        stepSeconds(0.5);
        EXPECT_NEAR(actor->getBonePose("body")->rotation, 180, 7.5) << c << ": the level animation runs";
        std::vector<std::string> lines;  // what is said about the animation
        for (const std::string& l : log.lines())
            if (l.find("rmature") != std::string::npos) lines.push_back(l);
        if (ahead == Ahead::None)
            firstLines = lines;
        else
            EXPECT_EQ(lines, firstLines) << c;
        engine::shutdown();
        SetUp();
    }
}

// The worker's messages about a faulty export reach the log when the export is taken, on the
// taking thread, as a parse there would log them; a file it cannot read is read again there.
TEST_F(LevelViewerTest, PrefetchedExportFaultsAreLoggedWhenTaken) {
    // The export is valid JSON with two faults, a repeated bone name and a bone without a name. It
    // is still registered, so the count is 1 although at least two messages are logged.
    const fs::path dir = writable_ / "exports";
    writeText(dir / "bad.ExportJson",
              R"({"format": "solar-armature", "version": 1, "armatures": [{"name": "bad",
              "bones": [{"name": "a"}, {"name": "a"}, {"x": 1}], "animations": []}]})");
    // Loads the file into a new manager, with or without a prefetch, and returns the log lines
    // with the number of registered exports. Comparing two results thus checks the messages, their
    // order and the outcome at once.
    auto logOf = [&](bool ahead, const std::string& file) {
        forgetArmatures();
        auto* dm = armature::ArmatureDataManager::getInstance();
        LogCapture log;
        if (ahead) {
            dm->prefetchExport(file);
            dm->finishPrefetches();
            EXPECT_TRUE(log.lines().empty()) << file << ": nothing logged before it is taken";
        }
        dm->addArmatureFileInfo("", "", file);
        return std::make_pair(log.lines(), dm->exportCount());
    };
    const std::string bad = (dir / "bad.ExportJson").string();
    const auto inline_ = logOf(false, bad);
    EXPECT_EQ(inline_.second, 1u);
    ASSERT_GE(inline_.first.size(), 2u);
    EXPECT_EQ(logOf(true, bad), inline_);

    const std::string absent = (dir / "absent.ExportJson").string();
    const auto missing = logOf(false, absent);
    EXPECT_EQ(missing.second, 0u);
    ASSERT_FALSE(missing.first.empty());
    EXPECT_EQ(logOf(true, absent), missing);

    const std::string folder = dir.string();  // a folder: the worker cannot read it either
    // The order in which the two calls run does not matter, as each starts from a new manager and
    // its own log capture.
    EXPECT_EQ(logOf(true, folder), logOf(false, folder));
}

// Shutting down, or forgetting the exports, while parses are under way waits for them and drops
// their results (the sanitizer build checks nothing leaks or races).
TEST_F(LevelViewerTest, ShutdownWithExportsParsingIsClean) {
    for (int n = 1; n <= 8; ++n) screenpictures::expect("GameScene1", n);
    // An export counts as pending until it is taken, even if its parse is done, so eight is right
    // however fast the workers are.
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->pendingExports(), 8u);
    engine::shutdown();
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->pendingExports(), 0u);
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->exportCount(), 0u);
    // Boots again for the second half, which destroys the manager directly, and so that TearDown()
    // has a running engine.
    SetUp();
    for (int n = 1; n <= 8; ++n) screenpictures::expect("GameScene1", n);
    forgetArmatures();  // destroys the manager with the parses going
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->pendingExports(), 0u);
}

using ArmatureModelTest = LevelViewerTest;

TEST_F(ArmatureModelTest, ActorsOfOneLevelShareTheExportAndAnimateIndependently) {
    RefPtr<ArmatureModel> one(ArmatureModel::create(7));
    RefPtr<ArmatureModel> two(ArmatureModel::create(7));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(GameData::sharedGameData()->armatureLoaded[7]);
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->exportCount(), 1u) << "the export is registered once";
    EXPECT_EQ(one->data(), two->data());

    Scene* scene = Scene::create();
    scene->addChild(one.get());
    scene->addChild(two.get());
    Director::getInstance()->runWithScene(scene);
    one->stopAndPlay("go");
    stepSeconds(0.25);
    two->stopAndPlay("go");
    stepSeconds(0.25);
    EXPECT_NEAR(one->getBonePose("body")->rotation, 180, 1e-2);
    EXPECT_NEAR(two->getBonePose("body")->rotation, 90, 1e-2);

    // Playing again starts over; an unknown name stops the actor and plays nothing.
    one->stopAndPlay("go");
    EXPECT_NEAR(one->getBonePose("body")->rotation, 0, 1e-2);
    LogCapture log;
    two->stopAndPlay("fly");
    EXPECT_TRUE(log.contains("fly"));
    EXPECT_FALSE(two->getAnimation()->isPlaying());
    stepSeconds(0.25);
    EXPECT_NEAR(two->getBonePose("body")->rotation, 90, 1e-2);
}

TEST_F(ArmatureModelTest, EmptyActorIsNamedLaterAndUnknownLevelsGiveNull) {
    RefPtr<ArmatureModel> actor(ArmatureModel::create());
    ASSERT_NE(actor.get(), nullptr);
    EXPECT_EQ(actor->armatureName(), "");
    EXPECT_EQ(actor->typeName(), "ArmatureModel");
    // A failed init() leaves the actor usable: the same call succeeds once initArmatByPos(3) has
    // registered the export.
    EXPECT_FALSE(actor->init("solarsystemyx3")) << "not registered yet";
    GameData::sharedGameData()->initArmatByPos(3);
    EXPECT_TRUE(actor->init("solarsystemyx3"));
    actor->stopAndPlay("go");
    EXPECT_TRUE(actor->getAnimation()->isPlaying());

    LogCapture log;
    EXPECT_EQ(ArmatureModel::create(30), nullptr) << "set 30 has no pieces and no export";
    EXPECT_TRUE(log.contains("solarsystemyx30"));
}

}  // namespace
