/*
 * Builds the sprite through the engine's createWith helper, counting a null frame name as a failed
 * initialisation.
 */
#include "actors/SpriteModel.h"

#include <string>

SpriteModel::~SpriteModel() = default;

SpriteModel* SpriteModel::createWithFrame(const char* frameName) {
    return engine::createWith(new SpriteModel(), [&](SpriteModel* s) {
        return frameName != nullptr && s->initWithSpriteFrameName(std::string(frameName));
    });
}
