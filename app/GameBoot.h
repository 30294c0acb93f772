#pragma once
// This game's facts and its boot of the engine: the 1170 x 540 design resolution, the window
// title, the desktop host's table of the host methods with the exit method, and the host's sound
// entry. The desktop executable, the headless runner, the native library and the tests start
// from this config and add their own roots, audio backend and clock.
#include "engine/boot/Boot.h"

namespace app {

constexpr float kDesignWidth = 1170;
constexpr float kDesignHeight = 540;
constexpr const char* kWindowTitle = "Solar System";

engine::BootConfig gameBootConfig();

}  // namespace app
