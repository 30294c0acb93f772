#include "actors/FloatScore.h"

#include <algorithm>

#include "engine/action/Action.h"

using namespace engine;

FloatScore::FloatScore(Node* parent) : parentNode(parent) {}

FloatScore::~FloatScore() = default;

void FloatScore::putFloatScore(const char* text, const Vec2& position, const Color3B& color, float delay) {
    if (parentNode == nullptr || text == nullptr) return;
    ui::TextBMFont* label = nullptr;
    if (!labelPool.empty()) {
        RefPtr<ui::TextBMFont> reused = std::move(labelPool.back());
        labelPool.pop_back();
        label = reused.get();
        label->setString(text);
        parentNode->addChild(label, 11);  // the parent holds it before `reused` lets go
    } else {
        label = ui::TextBMFont::create(text, kFontFile);
        if (label == nullptr) return;
        parentNode->addChild(label, 11);
    }
    shown.push_back(label);
    label->setPosition(position);
    label->setColor(color);
    label->setOpacity(255);
    label->runAction(Sequence::create({
        FadeTo::create(0.01f, 0),
        FadeTo::create(delay, 1),
        FadeTo::create(0.01f, 255),
        Spawn::create({MoveTo::create(1.3f, Vec2(position.x + 10, position.y + 60)), FadeTo::create(2.6f, 0)}),
        CallFunc::create([this, label]() { freeFloatScore(label); }),
    }));
}

void FloatScore::freeFloatScore(Node* node) {
    auto* label = dynamic_cast<ui::TextBMFont*>(node);
    if (label == nullptr) return;
    label->stopAllActions();
    std::erase(shown, label);
    RefPtr<ui::TextBMFont> held(label);  // alive while it leaves its parent
    label->removeFromParentAndCleanup(true);
    if (static_cast<int32_t>(labelPool.size()) < poolLimit) labelPool.push_back(std::move(held));
}

void FloatScore::remapShown(const AffineTransform& m) {
    for (ui::TextBMFont* label : shown)
        if (label->getParent() == parentNode) label->remapPlace(m);
}
