#pragma once
// The astronaut game: the player steers an astronaut with a finger; star icons and stones fall
// from above the top edge. A star icon scores 10 points; a stone breaks one of three hearts; the
// third broken heart ends the game and lays the result panel over it. A starry background scrolls
// down all the time.
//
// The layout root sits at the layer's origin, so layout positions (the hero, the hearts) and
// layer positions (falling objects, heart halves, floating texts) are compared directly.
#include <array>
#include <cstdint>

#include "actors/BallPool.h"
#include "app/CommonLayer.h"
#include "engine/base/Types.h"
#include "engine/event/Event.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"

class FloatScore;

class GameAstronaut : public CommonLayer {
public:
    static constexpr int kPoolSize = int(std::tuple_size_v<BallPool>);

    static engine::Scene* createScene(int arg);
    static GameAstronaut* create(int arg);
    ~GameAstronaut() override;
    std::string typeName() const override { return "GameAstronaut"; }

    using CommonLayer::init;  // the layer's own set-up, which this one runs first
    bool init(int arg);

    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onKeyReleased(int keyCode) override;
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);

    void moveHero(const engine::Vec2& target);
    void moveBg(float);
    void goHome(float);
    void ShowBtnMusic();
    void setFloatScore(int delta, const engine::Vec2& point);
    void setFloatScore(int delta, const engine::Vec2& point, float delay);

    void newBalls(float);
    // A pool object made ready to show `kind`; null when all pool entries are in play.
    SpriteModel* getOrCreateBall(int kind);
    void monstersCollision();
    void bindCurrentScore(int delta);
    void heartAction(const engine::Vec2& point);
    void heartOver();
    void GameOver();
    // Places what keeps its place from the visible size (the score bar, the hearts, the
    // backgrounds' width, the buttons, the spawn range): at the end of init, and again when the
    // view size changes, giving what init gives at that size.
    void layoutForView();
    // A change of the view size: layoutForView, then the hero, the falling objects (with their
    // falls) and the rising score texts are mapped into the new play area, x scaled by the ratio
    // of the widths; score, hearts and the game's state go on untouched.
    void onVisibleSizeChanged(const engine::Size& size) override;

    engine::ui::Widget* layoutRoot = nullptr;
    std::array<engine::Sprite*, 2> backgrounds{};
    float bgTopY = 0;
    float bgBottomY = 0;
    engine::ui::ImageView* hero = nullptr;
    BallPool balls{};
    bool gameOver = false;
    int32_t tickCount = 0;
    float spawnY = 0;
    float despawnY = -100;
    int32_t spawnWidth = 0;
    int32_t lives = 3;
    std::array<engine::ui::ImageView*, 3> heartIcons{};
    std::array<engine::Sprite*, 2> heartHalves{};
    int32_t score = 0;
    engine::ui::TextAtlas* scoreLabel = nullptr;
    engine::ui::TextAtlas* bestLabel = nullptr;
    engine::Size visibleSize;
    engine::ui::Button* musicButton = nullptr;
    engine::RefPtr<FloatScore> floatScore;  // owned
    int32_t bgPass = 0;
    engine::ui::Widget* backButton = nullptr;  // child of this layer, or null

protected:
    GameAstronaut() = default;
};
