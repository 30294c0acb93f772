#include "engine/ui/Widget.h"

#include "engine/ui/LayoutReader.h"

#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"

namespace engine::ui {

Widget::Widget() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

Widget::~Widget() {
    // A widget only dies after it left the running scene (onExit removed the listener); this is
    // the safety net for a listener registered by other means.
    unregisterListener();
}

void Widget::setLayoutPlace(Vec2 place, float viewShiftX) {
    hasLayoutPlace_ = true;
    layoutPlace_ = place;
    layoutShiftX_ = viewShiftX;
}

Vec2 Widget::layoutPlaceFor(float visibleWidth) const {
    if (!hasLayoutPlace_) return getPosition();
    Vec2 p = layoutPlace_;
    if (layoutShiftX_ != 0) p.x += layoutShiftX_ * (visibleWidth - kLayoutDesignWidth);
    return p;
}

Widget* Widget::create() {
    return createWith(new Widget(), [](Widget*) { return true; });
}

void Widget::setTouchEnabled(bool on) {
    if (on == touchEnabled_) return;
    touchEnabled_ = on;
    if (!on) {
        if (highlighted_) {
            highlighted_ = false;
            onPressStateChanged();
        }
        unregisterListener();
    } else if (isRunning()) {
        registerListener();
    }
}

void Widget::setBright(bool b) {
    if (bright_ == b) return;
    bright_ = b;
    onPressStateChanged();
}

bool Widget::isShownInTree() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

bool Widget::hitTest(const Vec2& worldPoint) const {
    const Size& size = getContentSize();
    if (size.width <= 0 || size.height <= 0) return false;  // empty: nothing to hit
    AffineTransform t = nodeToWorldTransform();
    if (t.a * t.d - t.b * t.c == 0) return false;  // scaled to nothing: no area to hit
    Vec2 local = t.inverted().apply(worldPoint);
    return Rect(Vec2(), size).containsPoint(local);
}

void Widget::dispatchTouchEvent(TouchEventType type) {
    // The handler may remove this widget from the tree (and so release it) or replace itself.
    RefPtr<Widget> keep(this);
    TouchCallback cb = callback_;
    if (cb) cb(this, type);
}

void Widget::registerListener() {
    if (listener_ && listener_->isRegistered()) return;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (!dispatcher) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    // The callbacks capture `this`: the listener is removed in onExit, before the widget can go.
    listener_->onTouchBegan = [this](Touch* touch, Event*) {
        if (!touchEnabled_ || !isShownInTree() || !hitTest(touch->getLocation())) return false;
        highlighted_ = true;
        onPressStateChanged();
        dispatchTouchEvent(TouchEventType::BEGAN);
        return true;
    };
    listener_->onTouchMoved = [this](Touch* touch, Event*) {
        bool inside = hitTest(touch->getLocation());
        if (inside != highlighted_) {
            highlighted_ = inside;
            onPressStateChanged();
        }
        dispatchTouchEvent(TouchEventType::MOVED);
    };
    listener_->onTouchEnded = [this](Touch* touch, Event*) {
        bool inside = hitTest(touch->getLocation());
        if (highlighted_) {
            highlighted_ = false;
            onPressStateChanged();
        }
        dispatchTouchEvent(inside ? TouchEventType::ENDED : TouchEventType::CANCELED);
    };
    listener_->onTouchCancelled = [this](Touch*, Event*) {
        if (highlighted_) {
            highlighted_ = false;
            onPressStateChanged();
        }
        dispatchTouchEvent(TouchEventType::CANCELED);
    };
    dispatcher->addEventListenerWithSceneGraphPriority(listener_.get(), this);
}

void Widget::unregisterListener() {
    if (!listener_) return;
    RefPtr<EventListenerTouchOneByOne> l = std::move(listener_);
    if (l->isRegistered())
        if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher())
            dispatcher->removeEventListener(l.get());
    // A dispatcher may still hold the listener in a snapshot: make it inert (no-ops rather than
    // empty functions, which a caller might invoke unchecked).
    l->onTouchBegan = [](Touch*, Event*) { return false; };
    l->onTouchMoved = [](Touch*, Event*) {};
    l->onTouchEnded = [](Touch*, Event*) {};
    l->onTouchCancelled = [](Touch*, Event*) {};
}

void Widget::onEnter() {
    Node::onEnter();
    if (touchEnabled_) registerListener();
}

void Widget::onExit() {
    if (highlighted_) {
        highlighted_ = false;
        onPressStateChanged();
    }
    unregisterListener();
    Node::onExit();
}

}  // namespace engine::ui
