// Picture sizes against where they are drawn. Every screen is visited while the player bot plays,
// and each picture, sheet frame, digit atlas and font page shown is measured at the largest size it
// appears: screen pixels per picture pixel. On the largest view the 1x set serves (1400 x 540 units
// at 1080 pixels high, two pixels a unit) none may hold clearly more pixels than that (it would only
// cost memory and decoding). On today's phones (2340 x 1080, 2960 x 1440) with the set their density
// picks (2x, 3x), none may be drawn more than 1.5 times its pixels (it would look soft). The figures
// are printed for bench/picture_report.py.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "app/Autoplay.h"
#include "engine/asset/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"
#include "games/GameScene1.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "GameTestSupport.h"

using namespace engine;

namespace {

struct Shown {
    float x = 0, y = 0;  // largest screen pixels per picture pixel seen, along its width and height
    float most() const { return std::max(x, y); }
};

class PictureSizeTest : public gametest::GameFixture {
protected:
    // A view of w x h pixels; `density` pins the picture set (0: the one the view picks).
    void view(int w, int h, int density = 0) {
        boot(w, h);
        Director::getInstance()->setPictureDensity(density);
        pixelsPerUnit = float(h) / 540.f;
    }

    void record(const std::string& key, const AffineTransform& m, float pictureUnitsPerPixel) {
        // Screen pixels per design unit, times the node's scale, over the picture's pixels a unit.
        const float px = pixelsPerUnit * pictureUnitsPerPixel;
        Shown& w = widest[key];
        w.x = std::max(w.x, std::hypot(m.a, m.b) * px);
        w.y = std::max(w.y, std::hypot(m.c, m.d) * px);
    }

    // Labels load their pages when drawn, which these runs do not do: a page let go of (a resized
    // view) is loaded here as its next frame would, from the set of the running screen.
    static Texture* drawn(Texture* t) {
        if (!t->isLoaded()) t->ensureLoaded();
        return t;
    }

    void measure(Node* n, bool shown) {
        for (Node* c : n->getChildren()) {
            const bool v = shown && c->isVisible() && c->displayedOpacity() > 0;
            if (!v) continue;
            if (auto* s = dynamic_cast<Sprite*>(c); s && s->getTexture()) {
                // A frame's picture may be stored smaller than its design size; a texture of a
                // denser set holds more pixels a unit.
                const float upp = s->getSpriteFrame() ? s->getSpriteFrame()->unitsPerPixel() : 1.f;
                record(s->imageName(), s->nodeToWorldTransform(), upp / s->getTexture()->scale());
            } else if (auto* a = dynamic_cast<ui::TextAtlas*>(c); a && !a->getString().empty()) {
                if (Texture* t = TextureCache::getInstance()->get(a->charMapFile()))
                    record(a->charMapFile(), a->nodeToWorldTransform(), a->fitScale() / drawn(t)->scale());
            } else if (auto* b = dynamic_cast<ui::TextBMFont*>(c); b && b->font() && !b->getString().empty()) {
                if (Texture* t = b->font()->pageTexture(0))
                    record(b->fntFile(), b->nodeToWorldTransform(), 1.f / drawn(t)->scale());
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

    // Every screen: home, the level selection, each level for a whole loop of its animation, the
    // theme screen, then the bot plays the arcade games and their result panels.
    void tour() {
        run(HomeLayer::createScene(0));
        watch(3);
        Director::getInstance()->replaceScene(GkLayer::createScene(0));
        watch(3);
        for (int level = 1; level <= 8; ++level) {
            Director::getInstance()->replaceScene(GameScene1::createScene(level));
            watch(10.5);
        }
        Director::getInstance()->replaceScene(GameThemeLayer::createScene(0));
        watch(3);
        Autoplay bot(7);
        watch(240, &bot);
    }

    // The most magnified picture and its figure, printed as "magnification WxH set Nx: F PICTURE".
    std::pair<std::string, float> largest(const char* size) const {
        std::pair<std::string, float> top{"", 0};
        for (const auto& [picture, shown] : widest)
            if (shown.most() > top.second) top = {picture, shown.most()};
        std::printf("magnification %s set %dx: %.3f %s\n", size, TextureCache::getInstance()->density(),
                    double(top.second), top.first.c_str());
        return top;
    }

    float pixelsPerUnit = 1;
    std::map<std::string, Shown> widest;
};

TEST_F(PictureSizeTest, PicturesHoldNoMorePixelsThanTheLargestViewShows) {
    view(2800, 1080, 1);
    tour();
    ASSERT_FALSE(widest.empty());
    for (const auto& [picture, shown] : widest) {
        // Five per cent for pulses and easing that never quite reach a round scale.
        EXPECT_GE(shown.most(), 0.95f) << picture << " holds more pixels than it ever shows";
    }
}

// Today's phones: a 1080-pixel one takes the 2x set, a 1440-pixel one (2.67 pixels a unit) the 3x
// set, which holds the pictures the game draws enlarged (the result panel's first icon at 1.5
// times, the levels' skies and the astronaut game's scaled to the view) and leaves the rest to the
// 2x set. On both no picture on any screen is drawn more than 1.5 times its pixels. The same views
// with the 1x set are measured beside them, for the report.
TEST_F(PictureSizeTest, PicturesAreSharpOnTodaysPhones) {
    const struct {
        int w, h;
        int density;
    } views[] = {{2340, 1080, 2}, {2960, 1440, 3}};
    for (const auto& v : views) {
        const std::string size = std::to_string(v.w) + "x" + std::to_string(v.h);
        SCOPED_TRACE(size);
        widest.clear();
        view(v.w, v.h, 1);
        tour();
        largest(size.c_str());
        widest.clear();
        view(v.w, v.h);
        EXPECT_EQ(TextureCache::getInstance()->density(), v.density);
        tour();
        ASSERT_FALSE(widest.empty());
        const auto top = largest(size.c_str());
        // A hair over for pulses that land between frames.
        for (const auto& [picture, shown] : widest) EXPECT_LE(shown.most(), 1.5f + 1e-3f) << picture;
    }
}

}  // namespace
