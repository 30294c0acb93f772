// Placeholder bodies of the menu overlays: the scenes call them where the layers belong, and they
// add nothing yet.
#include "promo/UIDtBtn.h"
#include "promo/UIPrivcy.h"

void UIDtBtn::PopDating(engine::Scene* scene, int mode) {
    (void)scene;
    (void)mode;
}

void UIPrivcy::PopPriv(engine::Scene* scene, int mode) {
    (void)scene;
    (void)mode;
}
