#pragma once
// Boots the director for tests and the headless runner: fresh director, software renderer of the
// given pixel size, design resolution 1170 x 540 with the fixed-height policy, drawing off (draw a
// frame with Director::drawScene when a picture is needed). Frames are then stepped by hand.
namespace engine {

void bootHeadless(int pixelW = 1170, int pixelH = 540);
// n frames of dt seconds each; each frame pumps the HTTP client, then steps the director.
void stepFrames(int n, double dt = 1.0 / 60);
// round(s * 60) frames of 1/60 s.
void stepSeconds(double s);

}  // namespace engine
