#pragma once
#include "engine/scene/Node.h"

namespace engine {

// The root of a tree the director runs. Content size is the visible size; anchor ignored.
class Scene : public Node {
public:
    static Scene* create();
    std::string typeName() const override { return "Scene"; }
    // Class name of the first child layer (for traces: "scene run HomeLayer"), or "Scene".
    std::string firstLayerName() const;
    // Takes the new visible size as its content size.
    void onVisibleSizeChanged(const Size& visibleSize) override;

protected:
    Scene();
};

// A full-screen node that receives input. Content size is the visible size; anchor ignored.
// Subclasses override onKeyReleased (the key-release hook), which does nothing by default; a layer
// that wants it registers a keyboard listener itself (see EventListenerKeyboard).
class Layer : public Node {
public:
    static Layer* create();
    std::string typeName() const override { return "Layer"; }
    virtual bool init();
    // Key-release hook: code 6 is the back key.
    virtual void onKeyReleased(int keyCode) { (void)keyCode; }
    virtual void onKeyPressed(int keyCode) { (void)keyCode; }
    // Registers a keyboard listener bound to this layer (scene-graph priority) that forwards every
    // key release to onKeyReleased. Presses are not forwarded. The listener goes with the layer.
    void listenForKeyReleases();
    // Takes the new visible size as its content size. Screens override it to lay themselves out
    // again (and call this).
    void onVisibleSizeChanged(const Size& visibleSize) override;

protected:
    Layer();
};

}  // namespace engine
