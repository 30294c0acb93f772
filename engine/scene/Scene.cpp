#include "engine/scene/Scene.h"

#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"

namespace engine {

Scene::Scene() {
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(Director::getInstance()->getVisibleSize());
}

Scene* Scene::create() {
    return createWith(new Scene(), [](Scene*) { return true; });
}

// Children come in draw order, so arrival numbers are compared: a layer added first at z 5 beats
// one added later at z 0.
std::string Scene::firstLayerName() const {
    const Layer* first = nullptr;
    for (const Node* c : getChildren()) {
        auto* l = dynamic_cast<const Layer*>(c);
        if (l && (!first || l->orderOfArrival() < first->orderOfArrival())) first = l;
    }
    return first ? first->typeName() : "Scene";
}

void Scene::onVisibleSizeChanged(const Size& visibleSize) {
    setContentSize(visibleSize);
    Node::onVisibleSizeChanged(visibleSize);
}

void Layer::onVisibleSizeChanged(const Size& visibleSize) {
    setContentSize(visibleSize);
    Node::onVisibleSizeChanged(visibleSize);
}

Layer::Layer() {
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(Director::getInstance()->getVisibleSize());
}

bool Layer::init() {
    setContentSize(Director::getInstance()->getVisibleSize());
    return true;
}

void Layer::listenForKeyReleases() {
    auto* keys = EventListenerKeyboard::create();
    // The callback holds a plain pointer, so the listener must be bound to this same layer.
    keys->onKeyReleased = [this](int code, Event*) { onKeyReleased(code); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
}

Layer* Layer::create() {
    return createWith(new Layer(), [](Layer* l) { return l->init(); });
}

}  // namespace engine
