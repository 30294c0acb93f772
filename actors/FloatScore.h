#pragma once
// The arcade games' floating score texts: a signed number shows up at a point, rises a little and
// fades out. Finished labels wait in a small pool for reuse.
//
// Ownership: the screen that creates a FloatScore owns it and outlives it; `parentNode` belongs to
// that screen. Labels in `labelPool` are owned (held by RefPtr) here; labels on screen are held by
// `parentNode`, and their end-of-animation callback never runs if the screen goes first.
#include <cstdint>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/ui/Text.h"

class FloatScore : public engine::Ref {
public:
    static constexpr const char* kFontFile = "fonts/FZHuPo-M04S.fnt";

    explicit FloatScore(engine::Node* parent);
    ~FloatScore() override;

    // Shows `text` at `position` (parent's coordinates) in `color` after `delay` seconds: it rises
    // 60 units while fading out over 2.6 s, then returns to the pool.
    void putFloatScore(const char* text, const engine::Vec2& position, const engine::Color3B& color, float delay);
    // End-of-animation callback of a label started by putFloatScore.
    void freeFloatScore(engine::Node* label);
    // Moves the labels on screen, with their rise, by `m` (the parent's coordinates): the view
    // changed size while they rise.
    void remapShown(const engine::AffineTransform& m);

    const std::vector<engine::RefPtr<engine::ui::TextBMFont>>& pool() const { return labelPool; }

    std::vector<engine::RefPtr<engine::ui::TextBMFont>> labelPool;
    engine::Node* parentNode;
    int32_t poolLimit = 10;
    // The labels started and not yet freed (children of parentNode).
    std::vector<engine::ui::TextBMFont*> shown;
};
