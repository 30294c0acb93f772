#pragma once
// The grown-ups' gate: when the boot turns it on (`BootConfig::parentalGate`), every tap that
// hands the game over to the host (the promotion button, a more-games icon, the privacy and
// agreement buttons, the exit button) first shows a sum of two numbers and three answers; only
// the right answer goes on to the host. A young child who cannot yet add two-digit numbers stays
// in the game: a wrong answer or the close button closes the gate and nothing is handed over.
// Off (the default), the hand-over happens at once, as it always has.
#include <array>
#include <functional>

#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

class ParentalGate : public engine::Layer {
public:
    // Runs `handOver` now when the gate is off; otherwise opens a gate over the running scene and
    // runs it once a grown-up has answered. While a gate is open, a second hand-over is ignored.
    static void guard(std::function<void()> handOver);
    // Whether this boot asked for the gate.
    static bool enabled();
    // The gate open over the running scene, or null.
    static ParentalGate* openGate();

    static ParentalGate* create(std::function<void()> handOver);
    std::string typeName() const override { return "ParentalGate"; }
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);

    // Tags of the three answer buttons and the close button.
    static constexpr int kFirstAnswer = 201;
    static constexpr int kClose = 204;
    // The sum asked for and the three answers, in button order (one of them is `answer`).
    int first = 0, second = 0, answer = 0;
    std::array<int, 3> choices{};

protected:
    ParentalGate() = default;
    using Layer::init;
    bool init(std::function<void()> handOver);

private:
    void close();
    std::function<void()> handOver_;
};
