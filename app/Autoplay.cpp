#include "app/Autoplay.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "actors/ArmatureModel.h"
#include "actors/SpriteModel.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "games/GameAstronaut.h"
#include "games/GameMoon.h"
#include "games/GameScene1.h"
#include "menus/Tags.h"

using namespace engine;

namespace {

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

bool visibleUpTo(const Node* n) {
    for (; n != nullptr; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// The last-drawn visible button with the tag under `root` (draw order: the topmost wins).
void findButton(Node* root, int tag, ui::Button*& found) {
    for (Node* child : root->getChildren()) {
        if (auto* b = dynamic_cast<ui::Button*>(child))
            if (b->getTag() == tag && visibleUpTo(b)) found = b;
        findButton(child, tag, found);
    }
}

Node* firstLayer(Scene* scene) {
    for (Node* child : scene->getChildren())
        if (dynamic_cast<Layer*>(child) != nullptr) return child;
    return nullptr;
}

bool hasResultPanel(Node* gameLayer) {
    for (Node* child : gameLayer->getChildren())
        if (child->typeName() == "GameOverLayer") return true;
    return false;
}

}  // namespace

Autoplay::Autoplay(uint32_t seed) : rng_(seed ? seed : 1) {}

float Autoplay::random01() {
    rng_ = rng_ * 1664525u + 1013904223u;
    return float(rng_ >> 8) / float(1u << 24);
}

std::string Autoplay::summary() const {
    char text[64];
    snprintf(text, sizeof text, "%d games, %d levels", gamesPlayed_, levelsViewed_);
    return text;
}

void Autoplay::fingerDown(Vec2 p) {
    dispatcher()->touchBegan(kFinger, p);
    fingerDown_ = true;
    fingerAt_ = p;
}

void Autoplay::fingerMove(Vec2 p) {
    if (!fingerDown_) return fingerDown(p);
    dispatcher()->touchMoved(kFinger, p);
    fingerAt_ = p;
}

void Autoplay::fingerUp(Vec2 p) {
    if (!fingerDown_) return;
    dispatcher()->touchEnded(kFinger, p);
    fingerDown_ = false;
}

void Autoplay::liftFinger() { fingerUp(fingerAt_); }

bool Autoplay::tap(Scene* scene, int tag) {
    ui::Button* button = nullptr;
    findButton(scene, tag, button);
    if (button == nullptr) return false;
    Size s = button->getContentSize();
    Vec2 centre = button->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
    fingerDown(centre);
    pendingUp_ = 1;
    pendingUpAt_ = centre;
    return true;
}

void Autoplay::update(double dt) {
    Director* director = Director::getInstance();
    if (pendingUp_ > 0 && --pendingUp_ == 0) {
        fingerUp(pendingUpAt_);
        return;
    }
    if (director->isInTransition()) {
        fingerDown_ = false;  // the dispatcher cancels touches while input is off
        return;
    }
    Scene* scene = director->getRunningScene();
    if (scene == nullptr) return;
    Node* layer = firstLayer(scene);
    if (layer == nullptr) return;
    std::string screen = layer->typeName();
    if (layer != lastLayer_) {
        liftFinger();
        lastLayer_ = layer;
        // A new game layer may take the address of one counted before: forget that one.
        countedPanel_ = nullptr;
        lastSeen_.clear();
        screenTime_ = 0;
        moonPhase_ = 0;
        onScreen(screen, layer);
        lastScreen_ = screen;
        wait_ = 1.0 + random01();  // a child looks before touching
    }
    screenTime_ += dt;

    if (screen == "GameAstronaut" || screen == "GameMoon") {
        if (hasResultPanel(layer)) {
            if (countedPanel_ != layer) {
                countedPanel_ = layer;
                ++gamesPlayed_;
                ++gamesThisVisit_;
                liftFinger();
                wait_ = 2.0;
                return;
            }
            if ((wait_ -= dt) > 0) return;
            // Replay once in a while, otherwise back to the games.
            tap(scene, random01() < 0.3f ? kResultAgainButton : kResultGamesButton);
            wait_ = 2.0;
            return;
        }
        if (screen == "GameAstronaut")
            playAstronaut(static_cast<GameAstronaut*>(layer), dt);
        else
            playMoon(static_cast<GameMoon*>(layer), dt);
        return;
    }

    if ((wait_ -= dt) > 0) return;
    wait_ = 1.5;
    if (screen == "HomeLayer") {
        wentToLevelsLast_ = !wentToLevelsLast_;
        tap(scene, wentToLevelsLast_ ? kHomeLevelsButton : kHomeGamesButton);
    } else if (screen == "GameThemeLayer") {
        if (gamesThisVisit_ == 0)
            tap(scene, kThemeAstronautButton);
        else if (gamesThisVisit_ == 1)
            tap(scene, kThemeMoonButton);
        else
            tap(scene, kBackButton);
    } else if (screen == "GkLayer") {
        if (levelsThisVisit_ < 2)
            tap(scene, kLevelButton0 + int(random01() * kLevelButtonCount) % kLevelButtonCount);
        else
            tap(scene, kBackButton);
    } else if (screen == "GameScene1") {
        if (screenTime_ < 4.0) return;
        if (arrowsThisLevel_ < 1 && random01() < 0.5f) {
            ++arrowsThisLevel_;
            tap(scene, random01() < 0.5f ? kViewerPreviousArrow : kViewerNextArrow);
        } else {
            tap(scene, kBackButton);
        }
    }
}

void Autoplay::onScreen(const std::string& screen, Node*) {
    if (screen == "GameThemeLayer" && lastScreen_ == "HomeLayer") gamesThisVisit_ = 0;
    if (screen == "GkLayer" && lastScreen_ == "HomeLayer") levelsThisVisit_ = 0;
    if (screen == "GameAstronaut") attention_ = 5 + 40 * random01();
    if (screen == "GameScene1") {
        ++levelsViewed_;
        if (lastScreen_ == "GkLayer") {
            ++levelsThisVisit_;
            arrowsThisLevel_ = 0;
        }
    }
}

void Autoplay::playAstronaut(GameAstronaut* game, double dt) {
    if (game->hero == nullptr || game->gameOver) return;
    // Falling objects move in straight lines: each one's velocity comes from where it was last
    // frame (a fresh one is taken to fall straight down at the game's 150 units per second).
    struct Falling {
        Vec2 p, v;
        bool stone;
        float half;
    };
    std::vector<Falling> falling;
    std::map<const SpriteModel*, Vec2> now;
    for (SpriteModel* ball : game->balls) {
        if (ball == nullptr) break;
        if (ball->state != 1 || !ball->isVisible()) continue;
        Vec2 p = ball->getPosition();
        auto it = lastSeen_.find(ball);
        Vec2 v = it != lastSeen_.end() && dt > 0 ? (p - it->second) * float(1 / dt) : Vec2(0, -150);
        if (v.length() > 400) v = Vec2(0, -150);  // taken again at the top since last frame
        Rect box = ball->getBoundingBox();
        falling.push_back({p, v, ball->kind == 0, std::fmax(box.size.width, box.size.height) / 2});
        now[ball] = p;
    }
    lastSeen_ = std::move(now);
    if ((wait_ -= dt) > 0) return;
    wait_ = 0.1;  // it rethinks ten times a second

    const Vec2 hero = game->hero->getPosition();
    const Rect heroBox = game->hero->getBoundingBox();
    const float hw = heroBox.size.width / 2, hh = heroBox.size.height / 2;
    const float width = game->visibleSize.width;
    const float rowY = std::fmax(hh + 20, 140.0f);  // the hero keeps low: more time to see what falls
    constexpr float kSpeed = 360, kHorizon = 1.6f, kStep = 0.05f, kMargin = 18;
    // Like a child, it tires: after its spell of attention it only chases star icons, so games
    // end with scores of every band.
    const bool dodging = screenTime_ < attention_;

    // Each candidate spot on the row: the hero's straight path there at 360 units per second,
    // checked against every object's path over the next 1.6 s. A stone on the way rules the spot
    // out (the sooner the worse); star icons on the way count for it (the sooner the better).
    float bestX = hero.x, bestScore = -1e30f;
    for (float x = 60; x <= width - 60; x += 20) {
        const Vec2 target(x, rowY);
        const float travel = hero.distance(target) / kSpeed;
        float score = -std::fabs(x - hero.x) * 0.02f;
        bool caughtStar = false;
        for (const Falling& f : falling) {
            for (float t = 0; t <= kHorizon; t += kStep) {
                const float k = travel > 0 ? std::fmin(1.0f, t / travel) : 1.0f;
                const Vec2 h = hero + (target - hero) * k;
                const Vec2 o = f.p + f.v * t;
                const float dx = std::fabs(h.x - o.x), dy = std::fabs(h.y - o.y);
                if (f.stone && dodging && dx < hw + f.half + kMargin && dy < hh + f.half + kMargin) {
                    score -= 1000 * (kHorizon + 1 - t);
                    break;
                }
                if (!f.stone && dx < hw + f.half - 6 && dy < hh + f.half - 6) {
                    score += 100 / (1 + t);
                    caughtStar = true;
                    break;
                }
            }
        }
        if (!caughtStar) score -= std::fabs(x - width / 2) * 0.01f;  // idle near the middle
        if (score > bestScore) bestScore = score, bestX = x;
    }
    const Vec2 target(bestX, rowY);
    if (!fingerDown_ || target.distance(fingerAt_) > 4) fingerMove(target);
}

void Autoplay::playMoon(GameMoon* game, double dt) {
    if (game->astronaut == nullptr || game->paused) return;
    Vec2 hero = game->astronaut->getPosition();
    // Estimated velocity of each flying object from the previous frame.
    struct Seen {
        Vec2 p, v;
        int kind;
    };
    std::vector<Seen> flying;
    std::map<const SpriteModel*, Vec2> now;
    for (SpriteModel* ball : game->balls) {
        if (ball == nullptr) break;
        if (ball->state != 1) continue;
        Vec2 p = ball->getPosition();
        auto it = lastSeen_.find(ball);
        Vec2 v = it != lastSeen_.end() && dt > 0 ? (p - it->second) * float(1 / dt) : Vec2(200, 0);
        flying.push_back({p, v, ball->kind});
        now[ball] = p;
    }
    lastSeen_ = std::move(now);

    if (moonPhase_ == 1) {
        // Drag sideways towards the chosen spot, then let go to jump.
        float x = fingerAt_.x + std::fmax(-30.0f, std::fmin(30.0f, moonTargetX_ - fingerAt_.x));
        fingerMove(Vec2(x, fingerAt_.y));
        if (std::fabs(x - moonTargetX_) < 1) {
            fingerUp(fingerAt_);
            moonPhase_ = 0;
            wait_ = 0.5;
        }
        return;
    }
    if (!game->canJump) return;
    if ((wait_ -= dt) > 0) return;
    // A star that will be above the astronaut's reach about 0.55 s from now, away from stones.
    const float lead = 0.55f;
    for (const Seen& s : flying) {
        if (s.kind != 1) continue;
        float x = s.p.x + s.v.x * lead;
        if (x < 40 || x > game->visibleSize.width - 40) continue;
        bool stoneNear = false;
        for (const Seen& o : flying)
            if (o.kind == 0 && std::fabs(o.p.x + o.v.x * lead - x) < 110) stoneNear = true;
        if (stoneNear || std::fabs(x - hero.x) > 260) continue;
        moonTargetX_ = x;
        Rect box = game->astronaut->getBoundingBox();
        fingerDown(Vec2(box.midX(), box.midY()));
        moonPhase_ = 1;
        return;
    }
}
