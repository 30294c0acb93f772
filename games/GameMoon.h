#pragma once
// The moon game: an astronaut stands on the moon, is dragged sideways and jumps; star icons and
// stones fly across the sky from left to right on curved paths. A star icon hit in the air gives
// 10 points, a stone takes 20; a 60-second countdown (after a 3.4 s opening tip) ends the game
// and lays the result panel over it.
//
// `stagePanel` is placed so that its coordinates coincide with the layer's: touch locations, the
// astronaut and the flying objects are compared directly.
#include <array>
#include <cstdint>

#include "actors/BallPool.h"
#include "app/CommonLayer.h"
#include "engine/base/Types.h"
#include "engine/event/Event.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"

class ArmatureModel;
class FloatScore;

class GameMoon : public CommonLayer {
public:
    static constexpr int kPoolSize = int(std::tuple_size_v<BallPool>);
    static constexpr int kDifficultyRows = 12;
    // Jump: time to rise and time to fall (s), by difficulty row.
    static const float kJumpTime[kDifficultyRows];
    // Flight time across the screen (s), by difficulty row.
    static const float kFlightTime[kDifficultyRows];

    // difficulty: the row of the difficulty table, 0 to 11 (every screen passes 0).
    static engine::Scene* createScene(int difficulty);
    static GameMoon* create(int difficulty);
    ~GameMoon() override;
    std::string typeName() const override { return "GameMoon"; }

    using CommonLayer::init;  // the layer's own set-up, which this one runs first
    bool init(int difficulty);
    void tipsOver();

    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onTouchCancelled(engine::Touch* touch, engine::Event* event);
    void onKeyReleased(int keyCode) override;
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);

    void Jump(float);
    void JumpII(float);
    void JumpOver();
    void goHome(float);
    void ShowBtnMusic();
    void setFloatScore(int delta, const engine::Vec2& point);
    void setFloatScore(int delta, const engine::Vec2& point, float delay);

    void newBalls(float);
    // A pool object made ready to show `kind`; null when all pool entries are in use.
    SpriteModel* getOrCreateBall(int kind);
    void checkPengzhuang(float);
    void bindCurrentScore();
    void gameOver();

    int32_t difficulty = 0;
    engine::ui::Widget* layoutRoot = nullptr;
    engine::ui::ImageView* stagePanel = nullptr;
    ArmatureModel* astronaut = nullptr;
    engine::Vec2 groundPos;
    bool canJump = true;
    BallPool balls{};
    int32_t tickCount = 0;
    int32_t score = 0;
    int32_t timeLeft = 60;
    engine::ui::TextAtlas* scoreLabel = nullptr;
    engine::ui::TextAtlas* bestLabel = nullptr;
    engine::ui::TextAtlas* timeLabel = nullptr;
    bool paused = false;
    // Set by gameOver and never cleared: from then on nothing scores, so the score bar, the
    // result panel and the stored best all show the same number.
    bool ended = false;
    engine::Size visibleSize;
    engine::ui::Button* musicButton = nullptr;
    engine::ui::Widget* backButton = nullptr;  // child of this layer, or null
    engine::ui::Widget* tipBanner = nullptr;   // child of stagePanel, or null
    // Places what keeps its place from the visible size (the score bar, the clock, the ground
    // marker and groundPos, the buttons): at the end of init, and again when the view size
    // changes, giving what init gives at that size.
    void layoutForView();
    // A change of the view size: layoutForView, then what moves is mapped into the new play
    // area: the astronaut, the tip banner and the rising score texts with x scaled by the ratio
    // of the widths; the flying objects (with their curves) so that the left edge's entry at -20
    // and the exit at width + 20 stay where they are. Score, clock and jump go on untouched.
    void onVisibleSizeChanged(const engine::Size& size) override;
    engine::RefPtr<FloatScore> floatScore;  // owned

protected:
    GameMoon() = default;
};
