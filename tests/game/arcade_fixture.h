#pragma once
// The arcade tests' fixture, on top of the game's test fixture (GameTestSupport.h: headless
// director, built assets, recording audio, desktop host, store in a scratch folder, a virtual
// clock at a fixed epoch, so the games' srand48 seeds, and with them every spawn, repeat).
//
// Everything the game does towards the outside lands in one ordered trace, `events`:
//   "host <method> <argument>"            a call that reached the desktop host
//   "scene <run|replace> <Layer> <transition>"
//   "store <key> <value>"                 a write to the settings store
// and `audioCalls()` holds the audio backend's own call list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset/Animation.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Ref.h"
#include "engine/event/EventDispatcher.h"
#include "engine/jni/JniHelper.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "engine/store/UserDefault.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "host/HostBridge.h"
#include "state/GameData.h"
#include "GameTestSupport.h"

namespace arcade {

inline engine::EventDispatcher* input() { return engine::Director::getInstance()->getEventDispatcher(); }

// The first direct child of `parent` of type T, or null.
template <class T>
T* childOfType(engine::Node* parent) {
    if (parent == nullptr) return nullptr;
    for (engine::Node* n : parent->getChildren())
        if (auto* t = dynamic_cast<T*>(n)) return t;
    return nullptr;
}

// All direct children of `parent` of type T, in draw order.
template <class T>
std::vector<T*> childrenOfType(engine::Node* parent) {
    std::vector<T*> out;
    if (parent == nullptr) return out;
    for (engine::Node* n : parent->getChildren())
        if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
    return out;
}

// The centre of a node's content in world (design) coordinates: where a finger touches it.
inline engine::Vec2 worldCentre(const engine::Node* n) {
    engine::Size s = n->getContentSize();
    return n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

class ArcadeTest : public gametest::GameFixture {
protected:
    void SetUp() override {
        gametest::GameFixture::SetUp();
        audio_ = gametest::audio();
        engine::DesktopHost& host = engine::JniHelper::desktopHost();
        host.onCall = [this](const engine::DesktopHost::Key& k, const std::string& arg, std::optional<int>) {
            hostCalls.push_back(std::get<1>(k) + " " + arg);
            events.push_back("host " + std::get<1>(k) + " " + arg);
        };
        boot(1170, 540);

        GameData* data = GameData::sharedGameData();
        // The sprite sheet and animations are registered once per process; an earlier test of
        // this binary may have run initItem on another asset root.
        if (engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png") == nullptr ||
            engine::AnimationCache::getInstance()->getAnimation("ani_star") == nullptr) {
            data->itemsLoaded = false;
            data->initItem();
        }
        data->astScoreMax = 0;
        data->moonScoreMax = 0;
        data->backGroundMusic = true;
        data->sound = true;
        engine::UserDefault::getInstance()->setObserver(
            [this](const std::string& key, const char*, const std::string& value) {
                events.push_back("store " + key + " " + value);
            });
        audio_->clearCalls();
        events.clear();
    }

    void TearDown() override {
        engine::UserDefault::getInstance()->setObserver(nullptr);
        gametest::GameFixture::TearDown();
        engine::ReleasePool::drain();
    }

    // A fresh director on a view of w x h pixels (the old scene goes with the old director).
    void boot(int w, int h) {
        gametest::GameFixture::boot(w, h);
        engine::Director::getInstance()->setSceneObserver(
            [this](const char* how, engine::Scene* scene, const std::string& transition) {
                auto* t = dynamic_cast<engine::TransitionScene*>(scene);
                engine::Scene* shown = t != nullptr && t->inScene() != nullptr ? t->inScene() : scene;
                events.push_back(std::string("scene ") + how + " " + (shown ? shown->firstLayerName() : "") +
                                 (transition.empty() ? "" : " " + transition));
            });
    }

    // Runs `scene` as the first scene (no frame stepped) and returns its first layer of type T.
    template <class T>
    T* start(engine::Scene* scene) {
        engine::Director::getInstance()->runWithScene(scene);
        T* layer = childOfType<T>(scene);
        EXPECT_NE(layer, nullptr);
        events.clear();
        audio_->clearCalls();
        return layer;
    }

    static void frames(int n) { engine::stepFrames(n); }

    // The first layer of the scene that runs now (during a transition: the incoming one).
    engine::Node* runningLayer() const {
        engine::Scene* s = engine::Director::getInstance()->getTargetScene();
        if (s == nullptr) return nullptr;
        for (engine::Node* n : s->getChildren())
            if (dynamic_cast<engine::Layer*>(n) != nullptr) return n;
        return nullptr;
    }

    // A finger put down and lifted in the same spot, outside any frame.
    static void tapAt(engine::Vec2 p, int id = 1) {
        input()->touchBegan(id, p);
        input()->touchEnded(id, p);
    }
    static void tapButton(const engine::ui::Button* b) { tapAt(worldCentre(b)); }

    const std::vector<std::string>& audioCalls() const { return audio_->calls(); }
    void clearAudio() { audio_->clearCalls(); }
    int countAudio(const std::string& call) const {
        return int(std::count(audioCalls().begin(), audioCalls().end(), call));
    }
    std::vector<std::string> effects() const {
        std::vector<std::string> out;
        for (const std::string& c : audioCalls())
            if (c.rfind("playEffect ", 0) == 0) out.push_back(c.substr(11));
        return out;
    }
    int countEvents(const std::string& prefix) const {
        return int(
            std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    // Index of the first event equal to `e`, or -1.
    int indexOf(const std::string& e) const {
        auto it = std::find(events.begin(), events.end(), e);
        return it == events.end() ? -1 : int(it - events.begin());
    }
    std::vector<std::string> storeWrites() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind("store ", 0) == 0) out.push_back(e.substr(6));
        return out;
    }

    std::vector<std::string> events;

private:
    engine::RecordingAudioBackend* audio_ = nullptr;
};

}  // namespace arcade
