#pragma once
// The skeletal-animation actor of the moon game (the astronaut) and of the level viewer (the level
// animation): the engine's armature plus two factories and a restart-the-animation call.
#include "engine/armature/Armature.h"

class ArmatureModel : public engine::armature::Armature {
public:
    // The level viewer's actor: registers armature set `index` once per process, then builds the
    // armature "solarsystemyx<index>". Null when that armature is unknown.
    static ArmatureModel* create(int index);
    // An empty armature without a name; the owner initialises it by name afterwards.
    static ArmatureModel* create();
    ~ArmatureModel() override;
    std::string typeName() const override { return "ArmatureModel"; }

    // Stops the running animation, then plays `name` with the transition time and loop setting
    // the export gives it.
    void stopAndPlay(const char* name);

protected:
    ArmatureModel() = default;
};
