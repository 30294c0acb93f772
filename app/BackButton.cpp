#include "app/BackButton.h"

#include "engine/scene/Director.h"

using namespace engine;

ui::Button* addBackButton(Node* layer, ui::TouchCallback handler) {
    ui::Button* back = ui::Button::create("comm/menu_down1.qtex", "", "");
    if (back == nullptr || layer == nullptr) return nullptr;
    back->setScale(0.7f);
    placeBackButton(back);
    back->addTouchEventListener(std::move(handler));
    back->setTag(103);
    layer->addChild(back, 110);
    return back;
}

void placeBackButton(ui::Button* back) {
    if (back == nullptr) return;
    Director* director = Director::getInstance();
    back->setPosition(Vec2(director->getVisibleOrigin().x + back->getContentSize().width / 2,
                           director->getVisibleSize().height - 45));
}
