#pragma once
// The home scene's privacy and user-agreement buttons, added to the scene at z-order 100.
//
// For now PopPriv adds nothing: the buttons themselves come with the promotion screens.
namespace engine {
class Scene;
}

class UIPrivcy {
public:
    static void PopPriv(engine::Scene* scene, int mode);
};
