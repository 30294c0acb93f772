/*
 * Builds the shared back button and attaches it to a layer, whose child reference then keeps it
 * alive.
 */
#include "app/BackButton.h"

#include "engine/scene/Director.h"

using namespace engine;

ui::Button* addBackButton(Node* layer, ui::TouchCallback handler) {
    ui::Button* back = ui::Button::create("comm/menu_down1.qtex", "", "");
    if (back == nullptr || layer == nullptr) return nullptr;
    Director* director = Director::getInstance();
    back->setScale(0.7f);
    back->setPosition(Vec2(director->getVisibleOrigin().x + back->getContentSize().width / 2,
                           director->getVisibleSize().height - 45));
    back->addTouchEventListener(std::move(handler));
    // Handlers recognise the button by this tag; handleMiniGameButton runs `leave` for it.
    back->setTag(103);
    layer->addChild(back, 110);
    return back;
}
