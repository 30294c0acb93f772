#pragma once
// The pool of falling or flying objects that both arcade games keep: 80 entries filled from the
// front (the first empty entry ends the pool), objects never removed from the pool or the layer.
#include <array>

#include "actors/SpriteModel.h"
#include "engine/scene/Node.h"

using BallPool = std::array<SpriteModel*, 80>;

// A pool object made ready to show `kind` (0 a stone, 1 a star icon): the first free one (state 0),
// or a new one from the frame "x1.png", hidden and added to `layer` at z-order 2 in the first
// empty entry. Then its actions stop, `kind` is set, `state` becomes 1, and it gets the stone's
// random frame, angle and slow turn or the star's twinkle, its scale, full opacity and visibility.
// Null when every entry holds an object in use: the caller skips that spawn, so no object on the
// layer escapes the pool.
SpriteModel* takeBall(BallPool& pool, engine::Node* layer, int kind);
