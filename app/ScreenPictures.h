#pragma once
// What each screen shows and where it leads, for the texture cache's prefetch: while the player
// looks at a screen, the pictures of the screens one tap away are decoded on the worker thread,
// so opening them does not decode inside the tap. A picture missing from these lists is still
// loaded when its screen takes it, only not ahead of time.
#include <string>
#include <vector>

namespace engine {
class Scene;
}

namespace screenpictures {

// The pictures the screens reachable from the running scene take (its own included: the back key
// leads to the same screen's pictures again after a page turn). Empty for a scene it does not know.
std::vector<std::string> followersOf(engine::Scene* running);
// The pictures the screen whose first layer is `screen` takes ("HomeLayer", "GameThemeLayer",
// "GkLayer", "GameMoon", "GameAstronaut", "GameOverLayer", "GameScene1" with `level` 1 to 8, and
// the more-games panel "UIDating"). Layout pictures are read from the layout files once per process.
std::vector<std::string> picturesOf(const std::string& screen, int level = 0);
// Installs followersOf as the prefetch made whenever a scene has settled.
void install();
// A finger went down on a button leading to `screen` (see picturesOf): its pictures start decoding
// now, while the finger is still down, besides those already expected; for a level, its
// animation's export starts parsing on a worker too.
void expect(const std::string& screen, int level = 0);

}  // namespace screenpictures
