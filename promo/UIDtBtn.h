#pragma once
// The more buttons over the menu scenes: kind 0, the promotion button; kind 1, the more-games
// button. Their layer is added to a scene at z-order 100 from the host's open day on.
//
// For now PopDating adds nothing: the buttons themselves come with the promotion screens.
namespace engine {
class Scene;
}

class UIDtBtn {
public:
    static void PopDating(engine::Scene* scene, int mode);
    static void PopDating(engine::Scene* scene) { PopDating(scene, 0); }
};
