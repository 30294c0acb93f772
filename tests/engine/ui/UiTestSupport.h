#pragma once
// A running scene over the asset fixture, and the pictures the widget tests use.
#include "engine/asset/AssetTestSupport.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Scene.h"

namespace testsupport {

class UiTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        savePng(dir.file("btn/normal.qtex"), 40, 20, solid({200, 0, 0, 255}));
        savePng(dir.file("btn/pressed.qtex"), 40, 20, solid({0, 200, 0, 255}));
        savePng(dir.file("btn/disabled.qtex"), 40, 20, solid({90, 90, 90, 255}));
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
    }
    engine::EventDispatcher& input() { return *engine::Director::getInstance()->getEventDispatcher(); }
    engine::Scene* scene = nullptr;
};

}  // namespace testsupport
