#pragma once
// Test support, not part of any product library (the tests, benchmarks and fuzz targets link it as
// solar_test_support). The director alone for the engine's own tests: fresh director, software renderer of the given
// pixel size, a design resolution of 1170 x 540 with the fixed-height policy (the engine tests'
// own choice), drawing off (draw a frame with Director::drawScene when a picture is needed).
// Frames are then stepped by hand, through engine::stepFrame like every frame loop. The game and
// its tests boot through engine::boot (Boot.h) with the game's own design.
namespace engine {

void bootHeadless(int pixelW = 1170, int pixelH = 540);
// n frames of dt seconds each.
void stepFrames(int n, double dt = 1.0 / 60);
// round(s * 60) frames of 1/60 s.
void stepSeconds(double s);

}  // namespace engine
