// The timed node actions: move, Bezier, rotate, scale, fade, delay.
#include <cmath>
#include <cstring>

#include "engine/action/Action.h"
#include "engine/scene/Node.h"
#include "engine/sched/Timing.h"

namespace engine {

namespace {

template <class T>
T* autoreleased(T* action) {
    action->autorelease();
    return action;
}

// a..b at t, computed in double; exactly b at the end.
float lerp(float a, float b, float t) {
    // The end value is returned as it is, because b - a can round even in double when the two
    // differ greatly in size, and a + (b - a) could then miss b slightly.
    if (t >= 1) return b;
    return float(double(a) + (double(b) - double(a)) * double(t));
}

Vec2 lerp(Vec2 a, Vec2 b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

// The updates in their hot form (ActionInterval::hotForm): values are the start and the end, and
// where a form reads them in double, their difference worked out once (the values' 16 bytes then
// hold a double in their last eight or are two doubles).
void putDouble(float* v, double d) { std::memcpy(v, &d, sizeof d); }
double getDouble(const float* v) {
    double d;
    std::memcpy(&d, v, sizeof d);
    return d;
}

// from x, from y, to x, to y
void movePosition(Node* n, const float* v, float t) { n->setPosition(lerp(Vec2(v[0], v[1]), Vec2(v[2], v[3]), t)); }

// from, to, and (double) to - from: lerp(from, to, t) with the difference ready.
void turn(Node* n, const float* v, float t) {
    if (t >= 1) {
        n->setRotation(v[1]);
        return;
    }
    n->setNewRotation(float(double(v[0]) + getDouble(v + 2) * double(t)));
}
void turnValues(float* v, float from, float to) {
    v[0] = from, v[1] = to;
    putDouble(v + 2, double(to) - double(from));
}

// from x, from y, to x, to y
void scale(Node* n, const float* v, float t) {
    const float x = lerp(v[0], v[2], t), y = lerp(v[1], v[3], t);
    // Equal axes take one setScale call. Going from (1, 2) to (3, 3), halfway gives 2 and 2.5 and
    // sets each axis separately; the end gives 3 and 3 and uses setScale.
    if (x == y) {
        n->setScale(x);
    } else {
        n->setScaleX(x);
        n->setScaleY(y);
    }
}

// (double) from, to - from: whole numbers, 0..255 and their difference.
void fade(Node* n, const float* v, float t) {
    const double from = getDouble(v), change = getDouble(v + 2);
    if (t >= 1) {
        n->setOpacity(uint8_t(from + change));
        return;
    }
    // Rounded half up (as lround for the values in range, without a library call per frame).
    const double x = from + change * double(t);
    if (!(x > 0)) {
        n->setOpacity(0);
        return;
    }
    if (!(x < 255)) {
        n->setOpacity(255);
        return;
    }
    // Half up as int(x) + (its fraction >= 0.5), which int(x + 0.5) is for every x a fade makes:
    // the sum is exact unless x lies within 2^-45 below a half, and x = from + change * t (t a
    // float of at least 2^-9 near a half) is either a half or at least 2^-34 from one.
    n->setOpacity(uint8_t(int(x + 0.5)));
}

// A delay needs a real function that does nothing: a null Apply would mean that it has no hot
// form, and its steps would go through the action.
void wait(Node*, const float*, float) {}

}  // namespace

// ---- MoveTo / MoveBy ----

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    return autoreleased(new MoveTo(timing::seconds(duration), position));
}

// The start position is read here and not in create, so a move later in a Sequence begins where
// the members before it left the node.
void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getPosition();
}

// Valid only after startWithTarget has set from_. The order of the values must match what
// movePosition reads.
ActionInterval::Apply MoveTo::hotForm(float* v) const {
    v[0] = from_.x, v[1] = from_.y, v[2] = to_.x, v[3] = to_.y;
    return movePosition;
}

void MoveTo::update(float t) { applyHot(t); }

void MoveTo::remapPlaces(const AffineTransform& m) {
    coolDown();  // the manager may be stepping a copy of the old places
    from_ = m.apply(from_);
    to_ = m.apply(to_);
}

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    return autoreleased(new MoveBy(timing::seconds(duration), delta));
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getPosition();
}

// The end is fixed relative to the start: from x = 10 with a delta of 5 it is 15. Each update
// writes an absolute position, so two MoveBy running together on one node overwrite each other
// instead of adding up. Under RepeatForever each pass reads the position again and moves on by
// another delta.
ActionInterval::Apply MoveBy::hotForm(float* v) const {
    const Vec2 to = from_ + delta_;
    v[0] = from_.x, v[1] = from_.y, v[2] = to.x, v[3] = to.y;
    return movePosition;
}

void MoveBy::update(float t) { applyHot(t); }

void MoveBy::remapPlaces(const AffineTransform& m) {
    coolDown();
    from_ = m.apply(from_);
    delta_ = m.applyToVector(delta_);
}

// ---- BezierTo ----

BezierTo* BezierTo::create(float duration, const BezierConfig& config) {
    return autoreleased(new BezierTo(timing::seconds(duration), config));
}

void BezierTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getPosition();
}

void BezierTo::remapPlaces(const AffineTransform& m) {
    coolDown();
    from_ = m.apply(from_);
    config_.controlPoint_1 = m.apply(config_.controlPoint_1);
    config_.controlPoint_2 = m.apply(config_.controlPoint_2);
    config_.endPosition = m.apply(config_.endPosition);
}

void BezierTo::update(float t) {
    if (!target_) return;
    if (t >= 1) {
        target_->setPosition(config_.endPosition);
        return;
    }
    // B(t) = (1-t)^3 P0 + 3(1-t)^2 t C1 + 3(1-t) t^2 C2 + t^3 P3
    double s = t, u = 1 - s;
    double w0 = u * u * u, w1 = 3 * u * u * s, w2 = 3 * u * s * s, w3 = s * s * s;
    auto at = [&](double p0, double c1, double c2, double p3) { return float(w0 * p0 + w1 * c1 + w2 * c2 + w3 * p3); };
    target_->setPosition(Vec2(at(from_.x, config_.controlPoint_1.x, config_.controlPoint_2.x, config_.endPosition.x),
                              at(from_.y, config_.controlPoint_1.y, config_.controlPoint_2.y, config_.endPosition.y)));
}

// ---- RotateTo / RotateBy ----

RotateTo* RotateTo::create(float duration, float degrees) {
    return autoreleased(new RotateTo(timing::seconds(duration), degrees));
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getRotation();
}

ActionInterval::Apply RotateTo::hotForm(float* v) const {
    turnValues(v, from_, to_);
    return turn;
}

void RotateTo::update(float t) { applyHot(t); }

RotateBy* RotateBy::create(float duration, float deltaDegrees) {
    return autoreleased(new RotateBy(timing::seconds(duration), deltaDegrees));
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getRotation();
}

ActionInterval::Apply RotateBy::hotForm(float* v) const {
    turnValues(v, from_, from_ + delta_);
    return turn;
}

void RotateBy::update(float t) { applyHot(t); }

// ---- ScaleTo ----

ScaleTo* ScaleTo::create(float duration, float s) { return create(duration, s, s); }

ScaleTo* ScaleTo::create(float duration, float sx, float sy) {
    return autoreleased(new ScaleTo(timing::seconds(duration), sx, sy));
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) {
        fromX_ = target->getScaleX();
        fromY_ = target->getScaleY();
    }
}

ActionInterval::Apply ScaleTo::hotForm(float* v) const {
    v[0] = fromX_, v[1] = fromY_, v[2] = toX_, v[3] = toY_;
    return scale;
}

void ScaleTo::update(float t) { applyHot(t); }

// ---- FadeTo / FadeOut / FadeIn ----

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    return autoreleased(new FadeTo(timing::seconds(duration), opacity));
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getOpacity();
}

ActionInterval::Apply FadeTo::hotForm(float* v) const {
    putDouble(v, double(from_));
    putDouble(v + 2, double(to_) - double(from_));
    return fade;
}

void FadeTo::update(float t) { applyHot(t); }

FadeOut* FadeOut::create(float duration) { return autoreleased(new FadeOut(timing::seconds(duration), uint8_t(0))); }

FadeIn* FadeIn::create(float duration) { return autoreleased(new FadeIn(timing::seconds(duration), uint8_t(255))); }

// ---- DelayTime ----

DelayTime* DelayTime::create(float duration) { return autoreleased(new DelayTime(timing::seconds(duration))); }

// The values stay unfilled, which is fine because wait reads none of them.
ActionInterval::Apply DelayTime::hotForm(float*) const { return wait; }

}  // namespace engine
