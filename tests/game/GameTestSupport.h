#pragma once
// A headless game for the game's tests, booted as the game boots (app::gameBootConfig): the
// director on the software renderer, the recording audio backend, the desktop host with every host
// method, the settings store in a temporary folder of this process, the built asset root, a
// virtual clock, and the log captured. Each test ends with the one shutdown.
//
// GameData is a process singleton: it is made from the store of the first test that asks for it.
// Tests that need a fresh process (first run, restarts) run the built `solarsystem` binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/GameBoot.h"
#include "engine/asset/FileUtils.h"
#include "engine/boot/Boot.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/jni/JniHelper.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/Application.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/scene/Transition.h"
#include "engine/store/UserDefault.h"
#include "engine/ui/Button.h"
#include "host/HostBridge.h"
#include "state/GameData.h"

namespace gametest {

namespace fs = std::filesystem;

inline std::string binaryDir() {
    const char* d = std::getenv("SOLAR_BINARY_DIR");
    return d ? d : ".";
}

inline std::string builtAssets() { return binaryDir() + "/assets"; }

// The shell command that runs the built `solarsystem` (quoted): under the emulator a cross build's
// tests run under, when there is one (SOLAR_RUN_PREFIX).
inline std::string runnerCommand() {
    const std::string binary = "'" + binaryDir() + "/solarsystem'";
    const char* prefix = std::getenv("SOLAR_RUN_PREFIX");
    return prefix && *prefix ? std::string(prefix) + " " + binary : binary;
}

// One scratch folder per test process, removed at exit.
inline const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("solar_game_test_" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solar_game_test_" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    return dir;
}

inline engine::RecordingAudioBackend* audio() {
    return static_cast<engine::RecordingAudioBackend*>(engine::SimpleAudioEngine::backend());
}

// The topmost visible button with the tag in the scene that is (or is about to be) running.
inline engine::ui::Button* findButton(int tag) {
    engine::ui::Button* found = nullptr;
    engine::Scene* s = engine::Director::getInstance()->getTargetScene();
    if (!s) return nullptr;
    std::function<void(engine::Node*, bool)> walk = [&](engine::Node* n, bool shown) {
        for (engine::Node* c : n->getChildren()) {
            const bool v = shown && c->isVisible();
            if (auto* b = dynamic_cast<engine::ui::Button*>(c))
                if (v && b->getTag() == tag) found = b;
            walk(c, v);
        }
    };
    walk(s, s->isVisible());
    return found;
}

inline engine::Vec2 centreOf(engine::Node* n) {
    const engine::Size sz = n->getContentSize();
    return n->convertToWorldSpace(engine::Vec2(sz.width / 2, sz.height / 2));
}

class GameFixture : public ::testing::Test {
protected:
    // A fresh director of this pixel size; the visible width is 540 * w / h.
    void boot(int w = 1170, int h = 540) {
        engine::bootHeadless(w, h);
        engine::Director::getInstance()->setDesignResolutionSize(app::kDesignWidth, app::kDesignHeight,
                                                                 engine::ResolutionPolicy::FixedHeight);
        engine::GLView* view = engine::GLView::create("test");
        view->setFrameSize(float(w), float(h));
        engine::Director::getInstance()->setOpenGLView(view);
        engine::Director::getInstance()->setSceneObserver(
            [this](const char* how, engine::Scene* scene, const std::string& transition) {
                scenes.push_back(std::string(how) + " " + scene->firstLayerName() +
                                 (transition.empty() ? "" : " " + transition));
            });
    }

    void SetUp() override {
        engine::BootConfig config = app::gameBootConfig();
        config.virtualClockStart = 1767225600;
        config.assetRoot = builtAssets();
        config.writableDir = scratch().string();
        config.storeFile = (scratch() / "UserDefault.sqlite").string();
        config.audio = std::make_unique<engine::RecordingAudioBackend>();
        config.softwareRenderer = true;
        config.parentalGate = withParentalGate;
        engine::boot(std::move(config));
        engine::DesktopHost& host = engine::JniHelper::desktopHost();
        host.onCall = [this](const engine::DesktopHost::Key& k, const std::string& arg, std::optional<int> r) {
            hostCalls.push_back(std::get<1>(k) + " " + arg + (r ? " = " + std::to_string(*r) : ""));
        };
        host.onMissing = [this](const engine::DesktopHost::Key& k) {
            hostCalls.push_back("missing " + std::get<1>(k));
        };
        boot();
        GameData* data = GameData::sharedGameData();
        data->setBackGroundMusic(true);
        data->setSound(true);
        audio()->clearCalls();
        logs.clear();
    }

    void TearDown() override {
        engine::Director::getInstance()->setSceneObserver(nullptr);
        engine::shutdown();
    }

    // Runs a screen as the first scene and lets one frame pass.
    void run(engine::Scene* scene) {
        engine::Director::getInstance()->runWithScene(scene);
        engine::stepFrames(1);
        audio()->clearCalls();
        logs.clear();
        scenes.clear();
        hostCalls.clear();
    }

    // A finger down and up at the button's centre, a frame after each.
    void tap(int tag) {
        engine::ui::Button* b = findButton(tag);
        ASSERT_NE(b, nullptr) << "no button " << tag;
        const engine::Vec2 at = centreOf(b);
        auto* input = engine::Director::getInstance()->getEventDispatcher();
        input->touchBegan(0, at);
        engine::stepFrames(1);
        input->touchEnded(0, at);
        engine::stepFrames(1);
    }

    void backKey() {
        auto* input = engine::Director::getInstance()->getEventDispatcher();
        input->keyPressed(engine::KeyCode::kBack);
        input->keyReleased(engine::KeyCode::kBack);
    }

    // The class of the first layer of the running scene once any page turn is over.
    std::string screenAfterTurn() {
        engine::stepSeconds(1);
        engine::Scene* s = engine::Director::getInstance()->getRunningScene();
        return s ? s->firstLayerName() : "none";
    }

    engine::Layer* firstLayer() {
        engine::Scene* s = engine::Director::getInstance()->getTargetScene();
        if (!s) return nullptr;
        for (engine::Node* c : s->getChildren())
            if (auto* l = dynamic_cast<engine::Layer*>(c)) return l;
        return nullptr;
    }

    // Set by a fixture's constructor: the boot turns the grown-ups' gate on.
    bool withParentalGate = false;
    engine::LogCapture logs;
    std::vector<std::string> scenes;
    std::vector<std::string> hostCalls;
};

}  // namespace gametest
