#pragma once
// The common base type of the three mini-game screens (GameAstronaut, GameMoon, GameScene1). It
// adds nothing to the layer: the screens share the type only.
#include "engine/scene/Scene.h"

class CommonLayer : public engine::Layer {
public:
    std::string typeName() const override { return "CommonLayer"; }

protected:
    CommonLayer() = default;
};
