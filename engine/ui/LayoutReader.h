#pragma once
// Loads our JSON layout format (docs/layout-format.md) into a widget tree.
//
// A malformed layout or widget is logged with the file and the fault, and skipped (a bad widget
// drops with its subtree; the rest loads). A missing or unreadable file gives null.
#include <string>

#include "engine/ui/Widget.h"

namespace engine::ui {

// The width layouts are designed for; a widget's "viewShiftX" moves it by that fraction of the
// visible width beyond this one.
constexpr float kLayoutDesignWidth = 960.0f;

class LayoutReader {
public:
    // Returns an autoreleased root widget, or null.
    static Widget* widgetFromJsonFile(const std::string& path);
    static Widget* widgetFromJsonString(const std::string& json, const std::string& nameForMessages);
};

// Puts every widget of the subtree (root included) that a layout placed back at its layout place
// for a view `visibleWidth` units wide (Widget::layoutPlaceFor): the positions it had when loaded
// at that width. Widgets made in code keep theirs. Screens run it before their own moves when the
// view size changes. The recursion follows the tree's depth (layouts are at most 64 deep).
void placeForView(Node* root, float visibleWidth);

// Depth-first search of the subtree below `root` (not root itself) for a tag; null if absent.
Node* seekByTag(Node* root, int tag);

}  // namespace engine::ui
