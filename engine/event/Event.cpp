/*
 * Tracks a touch's positions and creates listeners, which are returned autoreleased: whoever keeps
 * one must hold a reference.
 */
#include "engine/event/Event.h"

namespace engine {

void Touch::setTouchInfo(int id, Vec2 location, bool start) {
    id_ = id;
    if (start) {
        start_ = previous_ = location_ = location;
    } else {
        // Saved before the overwrite, since getDelta subtracts the two.
        previous_ = location_;
        location_ = location;
    }
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* l = new EventListenerTouchOneByOne();
    l->autorelease();
    return l;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* l = new EventListenerKeyboard();
    l->autorelease();
    return l;
}

}  // namespace engine
