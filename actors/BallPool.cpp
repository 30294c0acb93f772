#include "actors/BallPool.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/action/Action.h"
#include "engine/asset/Animation.h"

using namespace engine;

namespace {
// A random value below n from the C library's 48-bit generator, which the screens seed.
long randomBelow(long n) { return lrand48() % n; }
}  // namespace

SpriteModel* takeBall(BallPool& pool, Node* layer, int kind) {
    SpriteModel* ball = nullptr;
    size_t firstEmpty = pool.size();
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i] == nullptr) {
            firstEmpty = i;
            break;
        }
        if (pool[i]->state == 0) {
            ball = pool[i];
            break;
        }
    }
    if (ball == nullptr) {
        if (firstEmpty == pool.size()) return nullptr;
        ball = SpriteModel::createWithFrame("x1.png");
        if (ball == nullptr) return nullptr;
        ball->setVisible(false);
        layer->addChild(ball, 2);
        pool[firstEmpty] = ball;
    }
    ball->stopAllActions();
    ball->kind = kind;
    ball->state = 1;
    ball->setRotation(0);
    char frame[32];
    if (kind == 0) {
        long i = randomBelow(3);
        ball->setRotation(float(randomBelow(360)));
        float seconds = float(randomBelow(5) + 5);
        ball->runAction(RotateTo::create(seconds, ball->getRotation() + 180));
        snprintf(frame, sizeof frame, "stone%li.png", i);
        ball->setSpriteFrame(std::string(frame));
        ball->setScale(1.0f);
    } else {
        snprintf(frame, sizeof frame, "x%i.png", 1);
        ball->setSpriteFrame(std::string(frame));
        if (Animation* star = AnimationCache::getInstance()->getAnimation("ani_star"))
            ball->runAction(Animate::create(star));
        ball->setScale(0.3f);
    }
    ball->setVisible(true);
    ball->setOpacity(255);
    return ball;
}
