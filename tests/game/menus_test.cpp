// The three menu screens: the table of moves with its page-turn directions, the button handler's
// phases, the back key, the music switch, the pulsing button, the best scores, and the layout on
// 4:3, 16:9 and 19.5:9 views.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/asset/TextureCache.h"
#include "engine/jni/JniHelper.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "games/GameScene1.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;
using namespace gametest;

namespace {

using SceneMaker = std::function<Scene*()>;

struct Screen {
    const char* name;
    SceneMaker make;
};

const Screen kHome{"HomeLayer", [] { return HomeLayer::createScene(0); }};
const Screen kTheme{"GameThemeLayer", [] { return GameThemeLayer::createScene(0); }};
const Screen kLevels{"GkLayer", [] { return GkLayer::createScene(0); }};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

struct Move {
    const Screen* from;
    int tag;
    const char* scene;  // the scene trace of the move
};

// A move names itself in the test's output by its screen, tag and scene line (the default print
// is the struct's bytes, pointers included).
void PrintTo(const Move& m, std::ostream* os) { *os << m.from->name << " tag " << m.tag << ": " << m.scene; }

class MenuMoves : public GameFixture, public ::testing::WithParamInterface<Move> {};

}  // namespace

// Every button move of the menus: the click line and the click sound first, then one page turn
// of 0.8 s in the table's direction, and the new screen runs once the turn is over.
TEST_P(MenuMoves, ButtonLeadsToItsScreen) {
    const Move& m = GetParam();
    run(m.from->make());
    tap(m.tag);
    ASSERT_EQ(scenes.size(), 1u) << m.from->name << " tag " << m.tag;
    EXPECT_EQ(scenes[0], m.scene);
    EXPECT_TRUE(logs.contains(std::string(m.from->name) + ">>>>>>>>>>>>>>>>>> click"));
    ASSERT_FALSE(audio()->calls().empty());
    EXPECT_EQ(audio()->calls()[0], "playEffect snd/btn.mp3");
    // The screen the tap opens stops what played before the tap, not the click itself.
    auto stop = std::find_if(audio()->calls().begin(), audio()->calls().end(),
                             [](const std::string& c) { return c.rfind("stopAllEffects", 0) == 0; });
    ASSERT_NE(stop, audio()->calls().end());
    EXPECT_EQ(*stop, "stopAllEffects but snd/btn.mp3");
    std::string target = m.scene;
    target = target.substr(8, target.find(' ', 8) - 8);
    EXPECT_EQ(screenAfterTurn(), target);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuMoves,
                         ::testing::Values(Move{&kHome, 10, "replace GkLayer pageturn 0.8 forwards"},
                                           Move{&kHome, 11, "replace GameThemeLayer pageturn 0.8 forwards"},
                                           Move{&kTheme, 0, "replace GameMoon pageturn 0.8 forwards"},
                                           Move{&kTheme, 1, "replace GameAstronaut pageturn 0.8 forwards"},
                                           Move{&kTheme, 103, "replace HomeLayer pageturn 0.8 backwards"},
                                           Move{&kLevels, 0, "replace GameScene1 pageturn 0.8 forwards"},
                                           Move{&kLevels, 7, "replace GameScene1 pageturn 0.8 forwards"},
                                           Move{&kLevels, 103, "replace HomeLayer pageturn 0.8 backwards"}));

// The level button with tag t opens level t + 1.
TEST_F(GameFixture, LevelButtonsOpenTheirLevel) {
    for (int tag : {0, 3, 7}) {
        run(kLevels.make());
        tap(tag);
        screenAfterTurn();
        auto* viewer = dynamic_cast<GameScene1*>(firstLayer());
        ASSERT_NE(viewer, nullptr) << tag;
        EXPECT_EQ(viewer->level, tag + 1);
        Director::reset();
        boot();
    }
}

// The back key: home asks the host to exit, theme and level selection turn back home. No click
// sound. Other keys and key presses alone change nothing.
TEST_F(GameFixture, BackKeyOnEachMenu) {
    run(kHome.make());
    backKey();
    EXPECT_TRUE(contains(hostCalls, "backButtonClicked -"));
    EXPECT_TRUE(scenes.empty());
    EXPECT_FALSE(contains(audio()->calls(), "playEffect snd/btn.mp3"));

    for (const Screen* s : {&kTheme, &kLevels}) {
        Director::reset();
        boot();
        run(s->make());
        auto* input = Director::getInstance()->getEventDispatcher();
        input->keyPressed(KeyCode::kBack);
        input->keyPressed(35);
        input->keyReleased(35);
        input->keyReleased(27);
        stepFrames(2);
        EXPECT_TRUE(scenes.empty()) << s->name;
        input->keyReleased(KeyCode::kBack);
        ASSERT_EQ(scenes.size(), 1u) << s->name;
        EXPECT_EQ(scenes[0], "replace HomeLayer pageturn 0.8 backwards");
        EXPECT_TRUE(audio()->calls().empty() || audio()->calls()[0] != "playEffect snd/btn.mp3");
    }
}

TEST_F(GameFixture, OtherKeysOnHomeDoNothing) {
    run(kHome.make());
    auto* input = Director::getInstance()->getEventDispatcher();
    input->keyPressed(KeyCode::kBack);
    input->keyReleased(KeyCode::kEnter);
    stepFrames(2);
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_FALSE(Director::getInstance()->isEndPending());
}

// Only the ended phase acts: a touch that is cancelled, or slides off the button before it is
// released, logs nothing, plays nothing and moves nowhere.
TEST_F(GameFixture, CancelledTouchesDoNothing) {
    for (const Screen* s : {&kHome, &kTheme, &kLevels}) {
        Director::reset();
        boot();
        run(s->make());
        auto* input = Director::getInstance()->getEventDispatcher();
        for (int tag : {103, s == &kTheme ? 0 : 10 % (s == &kLevels ? 8 : 11)}) {
            ui::Button* b = findButton(tag);
            ASSERT_NE(b, nullptr) << s->name << " " << tag;
            const Vec2 at = centreOf(b);
            input->touchBegan(0, at);
            stepFrames(1);
            input->touchCancelled(0);
            stepFrames(1);
            input->touchBegan(0, at);
            input->touchMoved(0, Vec2(at.x + 2000, at.y));
            input->touchEnded(0, Vec2(at.x + 2000, at.y));
            stepFrames(1);
        }
        EXPECT_TRUE(scenes.empty()) << s->name;
        EXPECT_TRUE(audio()->calls().empty()) << s->name;
        EXPECT_TRUE(hostCalls.empty()) << s->name;
        for (const std::string& line : logs.lines()) EXPECT_EQ(line.find("click"), std::string::npos) << line;
    }
}

// Exit button: the click sound, then the host's exit method; without it the engine ends.
TEST_F(GameFixture, ExitButtonAsksTheHost) {
    run(kHome.make());
    tap(103);
    EXPECT_EQ(audio()->calls().at(0), "playEffect snd/btn.mp3");
    EXPECT_TRUE(contains(hostCalls, "backButtonClicked -"));
    EXPECT_FALSE(Director::getInstance()->hasEnded());

    JniHelper::desktopHost().remove(host::kActivity, "backButtonClicked", "()V");
    tap(103);
    EXPECT_TRUE(contains(hostCalls, "missing backButtonClicked"));
    EXPECT_TRUE(Director::getInstance()->hasEnded());
}

// The music switch: off stops the track at once and shows the off picture; on sets the volume,
// starts the menu track and shows the on picture. Each toggle saves twice, so the store follows.
TEST_F(GameFixture, HomeMusicSwitch) {
    run(kHome.make());
    auto* home = dynamic_cast<HomeLayer*>(firstLayer());
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->musicButton, nullptr);
    EXPECT_EQ(home->musicButton->imageName(), "comm/musicOn.qtex");
    int sets = 0;
    UserDefault::getInstance()->setObserver([&](const std::string&, const char*, const std::string&) { ++sets; });

    tap(102);
    EXPECT_EQ(audio()->calls(), (std::vector<std::string>{"playEffect snd/btn.mp3", "stopBackgroundMusic"}));
    EXPECT_EQ(home->musicButton->imageName(), "comm/musicOff.qtex");
    EXPECT_FALSE(GameData::sharedGameData()->getBackGroundMusic());
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("backGroundMusic", true));
    EXPECT_EQ(sets, 24);

    audio()->clearCalls();
    tap(102);
    EXPECT_EQ(audio()->calls(), (std::vector<std::string>{"playEffect snd/btn.mp3", "setBackgroundMusicVolume 0.9",
                                                          "playBackgroundMusic snd/bg.mp3 loop"}));
    EXPECT_EQ(home->musicButton->imageName(), "comm/musicOn.qtex");
    EXPECT_TRUE(UserDefault::getInstance()->getBoolForKey("backGroundMusic", false));
    EXPECT_EQ(sets, 48);
    UserDefault::getInstance()->setObserver(nullptr);
}

// Built with the switch off: no track, the off picture. The level screen stays silent too; with
// the switch on it starts the menu track at 0.9. The theme screen leaves the track alone.
TEST_F(GameFixture, MenuMusicFollowsTheSwitch) {
    GameData::sharedGameData()->setBackGroundMusic(false);
    Director::getInstance()->runWithScene(kHome.make());
    auto* home = dynamic_cast<HomeLayer*>(firstLayer());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->musicButton->imageName(), "comm/musicOff.qtex");
    EXPECT_EQ(audio()->calls(), std::vector<std::string>{"stopAllEffects"});

    audio()->clearCalls();
    Director::getInstance()->replaceScene(kLevels.make());
    EXPECT_EQ(audio()->calls(), std::vector<std::string>{"stopAllEffects"});

    GameData::sharedGameData()->setBackGroundMusic(true);
    audio()->clearCalls();
    Director::getInstance()->replaceScene(kLevels.make());
    EXPECT_EQ(audio()->calls(), (std::vector<std::string>{"stopAllEffects", "setBackgroundMusicVolume 0.9",
                                                          "playBackgroundMusic snd/bg.mp3 loop"}));

    audio()->clearCalls();
    Director::getInstance()->replaceScene(kTheme.make());
    EXPECT_EQ(audio()->calls(), std::vector<std::string>{"stopAllEffects"});
    EXPECT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Playing);
}

// Hopping between the home and level screens asks for the menu track each time (the trace shows
// it) but the track that is playing goes on: it starts from its beginning only once.
TEST_F(GameFixture, MenuTrackKeepsPlayingAcrossMenuHops) {
    GameData::sharedGameData()->setBackGroundMusic(true);
    Director::getInstance()->runWithScene(kHome.make());
    ASSERT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Playing);
    const unsigned starts = audio()->trackStarts();
    for (int i = 0; i < 3; ++i) {
        audio()->clearCalls();
        Director::getInstance()->replaceScene(i % 2 == 0 ? kLevels.make() : kHome.make());
        EXPECT_TRUE(contains(audio()->calls(), "playBackgroundMusic snd/bg.mp3 loop")) << i;
        EXPECT_EQ(audio()->trackStarts(), starts) << i;
    }
    // Stopped, or another track: the menu track starts again.
    SoundManager::sharedSoundManager()->stopBackgroundMusic();
    Director::getInstance()->replaceScene(kLevels.make());
    EXPECT_EQ(audio()->trackStarts(), starts + 1);
    SoundManager::sharedSoundManager()->playBackgroundMusic("snd/bg2.mp3");
    Director::getInstance()->replaceScene(kHome.make());
    EXPECT_EQ(audio()->trackStarts(), starts + 3);
    EXPECT_EQ(audio()->track(), "snd/bg.mp3");
}

// The screen kind goes to the host while each menu is built; the level screen says so before its
// layout loads.
TEST_F(GameFixture, MenusTellTheHostTheirKind) {
    for (auto [screen, code] : {std::pair{&kHome, 1002}, {&kTheme, 1002}, {&kLevels, 1001}}) {
        hostCalls.clear();
        logs.clear();
        Scene* s = screen->make();
        (void)s;
        // The kind comes first; the overlays' questions to the host follow.
        ASSERT_FALSE(hostCalls.empty()) << screen->name;
        EXPECT_EQ(hostCalls[0], "info " + std::to_string(code)) << screen->name;
        EXPECT_EQ(std::count_if(hostCalls.begin(), hostCalls.end(),
                                [](const std::string& c) { return c.rfind("info ", 0) == 0; }),
                  1)
            << screen->name;
        EXPECT_TRUE(logs.contains("CommonUtils::showAd2 "));
    }
}

// The level screen tells the host its kind before it loads its layout; the home screen after.
// Seen from the host: whether the layout's backdrop is loaded when the call comes.
TEST_F(GameFixture, LevelScreenTellsTheHostBeforeItsLayoutLoads) {
    for (auto [screen, backdrop, before] :
         {std::tuple{&kLevels, "solarsystem/levels_bg.qjpg", true}, {&kHome, "solarsystem/home_bg.qjpg", false}}) {
        Director::reset();
        boot();
        TextureCache::getInstance()->clear();
        std::vector<bool> loadedAtCall;
        JniHelper::desktopHost().onCall = [&, backdrop = backdrop](const DesktopHost::Key& k, const std::string&,
                                                                   std::optional<int>) {
            if (std::get<1>(k) == "info") loadedAtCall.push_back(TextureCache::getInstance()->get(backdrop) != nullptr);
        };
        Director::getInstance()->runWithScene(screen->make());
        JniHelper::desktopHost().onCall = nullptr;
        ASSERT_EQ(loadedAtCall.size(), 1u) << screen->name;
        EXPECT_EQ(loadedAtCall[0], !before) << screen->name;
        EXPECT_NE(TextureCache::getInstance()->get(backdrop), nullptr) << screen->name;
    }
}

// The pulse swings the chosen button between its scale and 1.1 times it, 0.9 s each way, on
// every menu.
TEST_F(GameFixture, PulsesSwingToElevenTenths) {
    for (auto [screen, tags] :
         {std::pair{&kHome, std::vector<int>{10, 11}}, {&kTheme, {0, 1}}, {&kLevels, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
        Director::reset();
        boot();
        Director::getInstance()->runWithScene(screen->make());
        ui::Button* pulsing = nullptr;
        for (int tag : tags)
            if (ui::Button* b = findButton(tag); b != nullptr && b->getNumberOfRunningActions() > 0) pulsing = b;
        ASSERT_NE(pulsing, nullptr) << screen->name;
        const float s = pulsing->getScaleX();
        stepSeconds(0.9);
        EXPECT_NEAR(pulsing->getScaleX(), s * 1.1f, 0.002f) << screen->name;
        EXPECT_NEAR(pulsing->getScaleY(), pulsing->getScaleX(), 1e-4f) << screen->name;
        stepSeconds(0.9);
        EXPECT_NEAR(pulsing->getScaleX(), s, 0.002f) << screen->name;
    }
}

// One pulsing button per build; the choice follows the clock's seconds, and over many builds each
// button is chosen.
TEST_F(GameFixture, ExactlyOneButtonPulses) {
    struct Case {
        const Screen* screen;
        std::vector<int> tags;
    };
    for (const Case& c : {Case{&kHome, {10, 11}}, Case{&kTheme, {0, 1}}, Case{&kLevels, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
        std::vector<int> chosen(c.tags.size(), 0);
        for (int build = 0; build < 64; ++build) {
            Clock::setVirtual(1767225600 + build * 7);
            Director::reset();
            boot();
            Director::getInstance()->runWithScene(c.screen->make());
            int pulsing = 0;
            for (size_t i = 0; i < c.tags.size(); ++i) {
                ui::Button* b = findButton(c.tags[i]);
                ASSERT_NE(b, nullptr);
                if (b->getNumberOfRunningActions() > 0) {
                    ++pulsing;
                    ++chosen[i];
                }
            }
            EXPECT_EQ(pulsing, 1) << c.screen->name;
        }
        for (size_t i = 0; i < chosen.size(); ++i) EXPECT_GT(chosen[i], 0) << c.screen->name << " " << c.tags[i];
    }
}

// The theme cards show the stored best scores as plain integers.
TEST_F(GameFixture, ThemeShowsBestScores) {
    GameData* data = GameData::sharedGameData();
    const int moon = data->moonScoreMax, ast = data->astScoreMax;
    data->moonScoreMax = 120;
    data->astScoreMax = 7;
    run(kTheme.make());
    auto* theme = dynamic_cast<GameThemeLayer*>(firstLayer());
    ASSERT_NE(theme, nullptr);
    ASSERT_NE(theme->bestScoreLabels[0], nullptr);
    ASSERT_NE(theme->bestScoreLabels[1], nullptr);
    EXPECT_EQ(theme->bestScoreLabels[0]->getString(), "120");
    EXPECT_EQ(theme->bestScoreLabels[1]->getString(), "7");
    data->moonScoreMax = moon;
    data->astScoreMax = ast;
}

namespace {

// Where the layout puts a child of the 906 panel.
Vec2 layoutPosition(const char* layout, int tag) {
    RefPtr<ui::Widget> root(ui::LayoutReader::widgetFromJsonFile(layout));
    if (!root) return Vec2(-9999, -9999);
    Node* panel = root->getChildByTag(906);
    Node* n = panel ? panel->getChildByTag(tag) : nullptr;
    return n ? n->getPosition() : Vec2(-9999, -9999);
}

struct View {
    int w, h;
    float centre;  // AddNodeX: (visible width - 960) / 2
    float edge;    // get4sPoint: -50 on views at most 850 wide
};

}  // namespace

// Layouts on 4:3 (720 wide), 16:9 (960) and 19.5:9 (1170): centred by AddNodeX, buttons kept off
// the edge by get4sPoint on narrow views; the level buttons only by get4sPoint; the corner
// buttons stay at their own places. The narrow views' move is the panel's, so the cards, the
// trophies and the title move with the buttons they belong with. Places are on the view.
TEST_F(GameFixture, LayoutsFollowTheViewWidth) {
    // 1136x640 is 958.5 units wide: AddNodeX moves by -0.75 there (float arithmetic).
    for (const View& v :
         {View{720, 540, -120, -50}, View{960, 540, 0, 0}, View{1170, 540, 105, 0}, View{1136, 640, -0.75f, 0}}) {
        SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h));
        struct Expect {
            const Screen* screen;
            const char* layout;
            int tag;
            float dx;
        };
        const std::vector<Expect> expects = {
            {&kHome, "solarsystem/solarsystem_bt.json", 10, v.centre + v.edge},
            {&kHome, "solarsystem/solarsystem_bt.json", 11, v.centre + v.edge},
            {&kHome, "solarsystem/solarsystem_bt.json", 951, v.centre},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 0, v.centre + v.edge},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 1, v.centre + v.edge},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 11, v.centre + v.edge},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 12, v.centre + v.edge},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 1005, v.centre + v.edge},
            {&kTheme, "solarsystem/solarsystem_gamegk.json", 1007, v.centre + v.edge},
            {&kLevels, "solarsystem/solarsystem_gk.json", 0, v.edge},
            {&kLevels, "solarsystem/solarsystem_gk.json", 7, v.edge},
        };
        for (const Expect& e : expects) {
            Director::reset();
            boot(v.w, v.h);
            Director::getInstance()->runWithScene(e.screen->make());
            Node* layer = firstLayer();
            ASSERT_NE(layer, nullptr);
            Node* panel = ui::seekByTag(layer, 906);
            ASSERT_NE(panel, nullptr);
            Node* n = panel->getChildByTag(e.tag);
            ASSERT_NE(n, nullptr) << e.screen->name << " " << e.tag;
            const Vec2 base = layoutPosition(e.layout, e.tag);
            // The panel's own place before any move, on the view.
            auto* panelWidget = dynamic_cast<ui::Widget*>(panel);
            ASSERT_NE(panelWidget, nullptr);
            const Vec2 panelAt =
                panel->getParent()->convertToWorldSpace(panelWidget->layoutPlaceFor(float(v.w) * 540 / float(v.h)));
            const Vec2 at = panel->convertToWorldSpace(n->getPosition());
            EXPECT_NEAR(at.x, panelAt.x + base.x + e.dx, 0.01f) << e.screen->name << " " << e.tag;
            EXPECT_NEAR(at.y, panelAt.y + base.y, 0.01f) << e.screen->name << " " << e.tag;

            ui::Button* corner = findButton(103);
            ASSERT_NE(corner, nullptr);
            if (e.screen == &kHome) {
                EXPECT_EQ(corner->getPosition(), Vec2(50, 50));
                EXPECT_FLOAT_EQ(corner->getScale(), 0.5f);
                ui::Button* music = findButton(102);
                ASSERT_NE(music, nullptr);
                EXPECT_EQ(music->getPosition(), Vec2(music->getContentSize().width / 2, 540 - 50));
                EXPECT_FLOAT_EQ(music->getScale(), 0.7f);
                EXPECT_EQ(music->getLocalZOrder(), 110);
            } else {
                EXPECT_EQ(corner->getPosition(), Vec2(corner->getContentSize().width / 2, 540 - 45));
                EXPECT_FLOAT_EQ(corner->getScale(), 0.7f);
                EXPECT_EQ(corner->normalImage(), "comm/menu_down1.qtex");
            }
            EXPECT_EQ(corner->getLocalZOrder(), 110);
        }
    }
}

namespace {

// An asset root that is the built one except for the three menu layouts, given as text (empty:
// no file).
fs::path assetsWithLayouts(const std::string& name, const std::string& home, const std::string& theme,
                           const std::string& levels) {
    const fs::path root = scratch() / name;
    fs::remove_all(root);
    fs::create_directories(root / "solarsystem");
    for (const fs::directory_entry& e : fs::directory_iterator(builtAssets())) {
        if (e.path().filename() == "solarsystem") continue;
        fs::create_directory_symlink(e.path(), root / e.path().filename());
    }
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(builtAssets()) / "solarsystem"))
        if (e.path().extension() != ".json") fs::create_symlink(e.path(), root / "solarsystem" / e.path().filename());
    auto write = [&](const char* file, const std::string& text) {
        if (!text.empty()) std::ofstream(root / "solarsystem" / file) << text;
    };
    write("solarsystem_bt.json", home);
    write("solarsystem_gamegk.json", theme);
    write("solarsystem_gk.json", levels);
    return root;
}

std::string layout(const std::string& panelChildren, int panelTag = 906) {
    return R"({"format": "solar-layout", "root": {"type": "Widget", "width": 960, "height": 540, "children": [)"
           R"({"type": "ImageView", "tag": )" +
           std::to_string(panelTag) + R"(, "anchorX": 0, "anchorY": 0, "children": [)" + panelChildren + "]}]}}";
}

std::string button(int tag, int x) {
    return R"({"type": "Button", "tag": )" + std::to_string(tag) + R"(, "x": )" + std::to_string(x) +
           R"(, "y": 200, "normal": "solarsystem/btn_start.qtex"})";
}

}  // namespace

// Layouts that lack widgets, hold one of another kind, or are missing or broken: the screen logs
// the widget it skips and the rest still works.
TEST_F(GameFixture, MenusSkipMissingWidgets) {
    const fs::path root = assetsWithLayouts(
        "partial-assets", layout(button(10, 300)),
        layout(R"({"type": "ImageView", "tag": 11, "x": 300, "y": 300, "children": [{"type": "TextAtlas", "tag": 21,)"
               R"( "charMap": "solarsystem/num_yellow.qtex", "itemWidth": 30, "itemHeight": 40}]},)" +
               button(12, 600) + "," + button(0, 300)),
        "");
    FileUtils::setAssetRoot(root.string());

    logs.clear();
    Director::getInstance()->runWithScene(kHome.make());
    EXPECT_TRUE(logs.contains("HomeLayer: layout solarsystem/solarsystem_bt.json has no widget with tag 11"));
    EXPECT_TRUE(logs.contains("HomeLayer: layout solarsystem/solarsystem_bt.json has no widget with tag 951"));
    stepFrames(1);
    scenes.clear();
    tap(10);
    EXPECT_EQ(scenes, std::vector<std::string>{"replace GkLayer pageturn 0.8 forwards"});

    // The level layout is missing: only its back button, which still leads home.
    stepSeconds(1);
    EXPECT_TRUE(logs.contains("GkLayer: layout solarsystem/solarsystem_gk.json could not be loaded"));
    scenes.clear();
    tap(103);
    EXPECT_EQ(scenes, std::vector<std::string>{"replace HomeLayer pageturn 0.8 backwards"});

    // The theme layout has a button where the astronaut card belongs and no astronaut start button.
    Director::reset();
    boot();
    logs.clear();
    Director::getInstance()->runWithScene(kTheme.make());
    EXPECT_TRUE(
        logs.contains("GameThemeLayer: layout solarsystem/solarsystem_gamegk.json has no widget of the "
                      "expected kind with tag 12"));
    EXPECT_TRUE(logs.contains("GameThemeLayer: layout solarsystem/solarsystem_gamegk.json has no widget with tag 1"));
    auto* theme = dynamic_cast<GameThemeLayer*>(firstLayer());
    ASSERT_NE(theme, nullptr);
    ASSERT_NE(theme->bestScoreLabels[0], nullptr);
    EXPECT_EQ(theme->bestScoreLabels[1], nullptr);
    stepFrames(1);
    scenes.clear();
    tap(0);
    EXPECT_EQ(scenes, std::vector<std::string>{"replace GameMoon pageturn 0.8 forwards"});

    // Not a layout at all, and a layout without the panel: the corner buttons remain.
    const fs::path broken = assetsWithLayouts("broken-assets", "{not json", layout(button(0, 300), 905), "[]");
    FileUtils::setAssetRoot(broken.string());
    for (const Screen* s : {&kHome, &kTheme, &kLevels}) {
        Director::reset();
        boot();
        Director::getInstance()->runWithScene(s->make());
        EXPECT_NE(firstLayer(), nullptr) << s->name;
        EXPECT_NE(findButton(103), nullptr) << s->name;
    }
    EXPECT_TRUE(logs.contains("GameThemeLayer: layout solarsystem/solarsystem_gamegk.json has no widget with tag 906"));
    FileUtils::setAssetRoot(builtAssets());
}
