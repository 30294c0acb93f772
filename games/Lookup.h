#pragma once
// Finding the widgets a screen expects in its layout. A missing or mistyped widget is logged with
// the screen, the layout and the tag, and the caller skips it.
#include "state/GameData.h"
#include <string>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/ui/LayoutReader.h"

template <class T>
T* layoutChild(engine::Node* parent, int tag, const char* screen, const char* layout) {
    if (parent == nullptr) return nullptr;
    engine::Node* n = parent->getChildByTag(tag);
    T* widget = dynamic_cast<T*>(n);
    if (widget == nullptr)
        engine::log("%s: layout %s has no %s with tag %d", screen, layout, n ? "widget of the expected kind" : "widget",
                    tag);
    return widget;
}

// Puts a menu layout back where it loads at the current visible size, its root moved right by the
// visible origin's x (the screens' own moves come after). Null is ignored.
// The narrow-view move of a screen's buttons (GameData::get4sPoint: 50 units left on views at most
// 850 wide) given to the panel that holds them, so that the cards, the backdrop's decorations and
// the buttons move as one: each button stays centred on its card and the group keeps its distance
// from the decorations. The buttons' own place in the world is the move's, as before.
// `backdropExtra` (units, 0 or less) moves the backdrop picture that much further than its
// children on such views, where a decoration at its left edge (the sun) would crowd the group.
inline void movePanelWithItsButtons(engine::Node* panel, const engine::Size& visibleSize, float backdropExtra = 0) {
    if (panel == nullptr) return;
    const engine::Vec2 moved = GameData::get4sPoint(panel->getPosition(), visibleSize, 50);
    if (moved == panel->getPosition()) return;  // a view wide enough: nothing moves
    panel->setPosition(engine::Vec2(moved.x + backdropExtra, moved.y));
    // The layout's widgets stay with the buttons; the sprites that draw the panel's own picture
    // are not widgets and go with the backdrop.
    if (backdropExtra != 0)
        for (engine::Node* child : panel->getChildren())
            if (dynamic_cast<engine::ui::Widget*>(child) != nullptr)
                child->setPositionX(child->getPositionX() - backdropExtra);
}

inline void placeMenuLayout(engine::ui::Widget* root) {
    if (root == nullptr) return;
    engine::Director* director = engine::Director::getInstance();
    engine::ui::placeForView(root, director->getVisibleSize().width);
    root->setPositionX(root->getPositionX() + director->getVisibleOrigin().x);
}

// Loads a menu screen's layout and adds its root to `layer` at the default z-order, moved right by
// the visible origin's x. Null, logged with the screen, when the layout cannot be loaded.
inline engine::ui::Widget* addMenuLayout(engine::Node* layer, const char* screen, const char* layout) {
    engine::ui::Widget* root = engine::ui::LayoutReader::widgetFromJsonFile(layout);
    if (root == nullptr) {
        engine::log("%s: layout %s could not be loaded", screen, layout);
        return nullptr;
    }
    layer->addChild(root);
    placeMenuLayout(root);
    return root;
}
