#pragma once
// Widgets: nodes with an optional touch handler.
//
// A touch-enabled widget registers a swallowing one-by-one touch listener bound to itself when it
// enters the running scene. A touch begins on it when the point lies inside its transformed
// content rectangle (hit test) and every ancestor is visible; the handler gets the phases
// Began (0), Moved (1), Ended (2: released inside) and Canceled (3: released outside, or the
// system cancelled the touch).
#include <functional>
#include <string>

#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace engine {

class EventListenerTouchOneByOne;

namespace ui {

enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
using TouchCallback = std::function<void(Ref* sender, TouchEventType type)>;

enum class TextureResType { LOCAL = 0, PLIST = 1 };

class Widget : public Node {
public:
    static Widget* create();
    ~Widget() override;
    std::string typeName() const override { return "Widget"; }

    void setTouchEnabled(bool on);
    bool isTouchEnabled() const { return touchEnabled_; }
    void addTouchEventListener(TouchCallback cb) { callback_ = std::move(cb); }
    // Point in world coordinates inside the transformed content rectangle.
    bool hitTest(const Vec2& worldPoint) const;
    // Pressed look while a touch is held inside (buttons swap pictures); false otherwise.
    bool isHighlighted() const { return highlighted_; }
    // False shows the disabled look (buttons with a disabled picture); touches still work.
    void setBright(bool b);
    bool isBright() const { return bright_; }

    void onEnter() override;
    void onExit() override;

    // Where a layout file placed this widget: its "x", "y" and "viewShiftX" (set by the layout
    // reader; a widget made in code has none).
    void setLayoutPlace(Vec2 place, float viewShiftX);
    bool hasLayoutPlace() const { return hasLayoutPlace_; }
    // The layout's place on a view `visibleWidth` units wide: x moved by viewShiftX times the
    // width beyond the 960-unit design. The position itself when the widget has no layout place.
    Vec2 layoutPlaceFor(float visibleWidth) const;

protected:
    Widget();
    // Called when the highlighted or bright state changes; widgets update their look.
    virtual void onPressStateChanged() {}
    void dispatchTouchEvent(TouchEventType t);
    void registerListener();
    void unregisterListener();
    // This widget and every ancestor visible.
    bool isShownInTree() const;
    bool touchEnabled_ = false;
    bool highlighted_ = false;
    bool bright_ = true;
    bool hasLayoutPlace_ = false;
    Vec2 layoutPlace_;
    float layoutShiftX_ = 0;
    TouchCallback callback_;
    RefPtr<EventListenerTouchOneByOne> listener_;
};

}  // namespace ui
}  // namespace engine
