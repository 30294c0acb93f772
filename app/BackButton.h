#pragma once
// The back button that the theme, level selection, level viewer and arcade screens share: the
// picture "comm/menu_down1.qtex" (no pressed or disabled picture) at scale 0.7, in the upper left
// corner at (origin x + unscaled width / 2, visible height - 45), tag 103, added to `layer` at
// z-order 110 with `handler` as its touch handler. Null when the button cannot be made.
#include "engine/ui/Button.h"

engine::ui::Button* addBackButton(engine::Node* layer, engine::ui::TouchCallback handler);

// Puts the back button in its corner for the current visible size (a screen's layout function
// calls it again when the view size changes). Null is ignored.
void placeBackButton(engine::ui::Button* back);
