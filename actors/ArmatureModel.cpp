/*
 * Builds armature actors in two steps, allocation and then init, and returns them autoreleased, so
 * a caller must retain one or add it to a parent to keep it.
 */
#include "actors/ArmatureModel.h"

#include <cstdio>
#include <new>

#include "state/GameData.h"

ArmatureModel* ArmatureModel::create(int index) {
    GameData::sharedGameData()->initArmatByPos(index);
    ArmatureModel* model = new (std::nothrow) ArmatureModel();
    if (!model) return nullptr;
    char name[32];
    // Thirteen letters, at most 11 characters for a 32-bit index and the terminator make 25, so
    // the buffer is large enough.
    std::snprintf(name, sizeof name, "solarsystemyx%i", index);
    if (!model->init(name)) {
        delete model;
        return nullptr;
    }
    model->autorelease();
    return model;
}

ArmatureModel* ArmatureModel::create() {
    ArmatureModel* model = new (std::nothrow) ArmatureModel();
    if (!model) return nullptr;
    if (!model->init("")) {
        delete model;
        return nullptr;
    }
    model->autorelease();
    return model;
}

ArmatureModel::~ArmatureModel() = default;

void ArmatureModel::stopAndPlay(const char* name) {
    getAnimation()->stop();
    getAnimation()->play(name ? name : "", -1, -1);
}
