#pragma once
// Finding the widgets a screen expects in its layout. A missing or mistyped widget is logged with
// the screen, the layout and the tag, and the caller skips it.
#include <string>

#include "engine/base/Log.h"
#include "engine/scene/Node.h"

template <class T>
T* layoutChild(engine::Node* parent, int tag, const char* screen, const char* layout) {
    if (parent == nullptr) return nullptr;
    engine::Node* n = parent->getChildByTag(tag);
    T* widget = dynamic_cast<T*>(n);
    if (widget == nullptr)
        engine::log("%s: layout %s has no %s with tag %d", screen, layout, n ? "widget of the expected kind" : "widget", tag);
    return widget;
}
