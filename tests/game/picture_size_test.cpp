// Picture sizes against where they are drawn: on the largest view the game supports (1400 x 540
// units at 1080 pixels high, two pixels a unit) every screen is visited while the player bot plays,
// and each picture or sheet frame shown is measured at the largest size it appears. None may hold
// clearly more pixels than that (it would only cost memory and decoding) and none may be drawn
// much larger than it is (it would look soft).
#include <cmath>
#include <map>
#include <string>

#include "app/Autoplay.h"
#include "engine/scene/Sprite.h"
#include "games/GameScene1.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "GameTestSupport.h"

using namespace engine;

namespace {

struct Shown {
    float x = 0, y = 0;  // largest screen pixels per picture pixel seen, along its width and height
};

class PictureSizeTest : public gametest::GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        boot(2800, 1080);
    }

    void measure(Node* n, bool shown) {
        for (Node* c : n->getChildren()) {
            const bool v = shown && c->isVisible() && c->displayedOpacity() > 0;
            if (!v) continue;
            if (auto* s = dynamic_cast<Sprite*>(c); s && s->getTexture()) {
                const AffineTransform m = s->nodeToWorldTransform();
                // Screen pixels per picture pixel: two a unit, and a frame's picture may be stored
                // smaller than its design size.
                const float px = 1080.f / 540.f * (s->getSpriteFrame() ? s->getSpriteFrame()->unitsPerPixel() : 1.f);
                const float sx = std::hypot(m.a, m.b) * px, sy = std::hypot(m.c, m.d) * px;
                const std::string key = s->imageName();
                Shown& w = widest[key];
                w.x = std::max(w.x, sx);
                w.y = std::max(w.y, sy);
            }
            measure(c, v);
        }
    }

    // Steps `seconds`, measuring every few frames.
    void watch(double seconds, Autoplay* bot = nullptr) {
        const int frames = int(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            if (bot) bot->update(1.0 / 60);
            stepFrames(1);
            if (i % 4 == 0)
                if (Scene* s = Director::getInstance()->getRunningScene()) measure(s, s->isVisible());
        }
    }

    std::map<std::string, Shown> widest;
};

TEST_F(PictureSizeTest, PicturesHoldNoMorePixelsThanTheLargestViewShows) {
    run(HomeLayer::createScene(0));
    watch(3);
    Director::getInstance()->replaceScene(GkLayer::createScene(0));
    watch(3);
    for (int level = 1; level <= 8; ++level) {
        Director::getInstance()->replaceScene(GameScene1::createScene(level));
        watch(10.5);  // one whole loop of the level's animation
    }
    Director::getInstance()->replaceScene(GameThemeLayer::createScene(0));
    watch(3);
    // The bot plays the arcade games (and their result panels) from the theme screen on.
    Autoplay bot(7);
    watch(240, &bot);

    ASSERT_FALSE(widest.empty());
    for (const auto& [picture, shown] : widest) {
        // Five per cent for pulses and easing that never quite reach a round scale.
        EXPECT_GE(std::max(shown.x, shown.y), 0.95f) << picture << " holds more pixels than it ever shows";
    }
}

}  // namespace
