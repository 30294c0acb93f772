#pragma once
// Finding the widgets a screen expects in its layout. A missing or mistyped widget is logged with
// the screen, the layout and the tag, and the caller skips it.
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
        engine::log("%s: layout %s has no %s with tag %d", screen, layout, n ? "widget of the expected kind" : "widget", tag);
    return widget;
}

// Puts a menu layout back where it loads at the current visible size, its root moved right by the
// visible origin's x (the screens' own moves come after). Null is ignored.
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
