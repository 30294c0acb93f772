#include "engine/scene/Transition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

bool TransitionScene::initWithDuration(float duration, Scene* in) {
    if (!in) {
        log("Transition: no incoming scene");
        return false;
    }
    duration_ = duration > 0 ? duration : 0;
    in_ = in;
    return true;
}

float TransitionScene::progress() const {
    if (duration_ <= 0) return 1;
    return float(std::clamp(elapsed_ / duration_, 0.0, 1.0));
}

std::string TransitionScene::describe() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "transition %g", double(duration_));
    return buf;
}

TransitionPageTurn* TransitionPageTurn::create(float duration, Scene* scene, bool backwards) {
    return createWith(new TransitionPageTurn(), [&](TransitionPageTurn* t) {
        t->backwards_ = backwards;
        return t->initWithDuration(duration, scene);
    });
}

std::string TransitionPageTurn::describe() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "pageturn %g %s", double(duration_), backwards_ ? "backwards" : "forwards");
    return buf;
}

namespace {
constexpr int kColumns = 40;
constexpr int kRows = 16;
constexpr float kTiltRadians = 0.26f;  // the fold leans, so the top right corner lifts first
}  // namespace

void TransitionPageTurn::buildCurl(Size size, float amount, std::vector<QuadVertex>& front,
                                   std::vector<QuadVertex>& back, std::vector<QuadVertex>* shadow) {
    front.clear();
    back.clear();
    if (shadow) shadow->clear();
    const float w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;
    amount = std::clamp(amount, 0.f, 1.f);
    // The page rolls around a cylinder of radius r whose axis (the fold) moves against the
    // normal n. A point at distance d beyond the fold is wound onto the cylinder (d < pi r) or lies
    // flat, upside down, on top of the page beyond it.
    const float r = h * 0.09f;
    const float pi = float(M_PI);
    const Vec2 n(std::cos(kTiltRadians), std::sin(kTiltRadians));
    auto dotn = [&](Vec2 p) { return p.x * n.x + p.y * n.y; };
    const float maxDot = std::max({dotn({0, 0}), dotn({w, 0}), dotn({0, h}), dotn({w, h})});
    const float minDot = std::min({dotn({0, 0}), dotn({w, 0}), dotn({0, h}), dotn({w, h})});
    const float eased = amount * amount * (3 - 2 * amount);
    const float c = maxDot + (minDot - r - maxDot) * eased;

    if (shadow) {
        // A soft shadow the roll casts on the still page, along the fold just past the roll.
        const Vec2 along(-n.y, n.x);
        const float reach = 2 * (w + h), width = r * 1.2f;
        const Vec2 base = n * (c + r);
        const uint8_t alpha = uint8_t(110 * std::min(1.f, 4 * (1 - amount)) * std::min(1.f, 8 * amount));
        const Color4B dark{0, 0, 0, alpha}, clear{0, 0, 0, 0};
        const QuadVertex q[4] = {{base - along * reach, {}, dark},
                                 {base + along * reach, {}, dark},
                                 {base + n * width - along * reach, {}, clear},
                                 {base + n * width + along * reach, {}, clear}};
        for (int k : {0, 1, 3, 0, 3, 2}) shadow->push_back(q[k]);
    }

    struct GridPoint {
        Vec2 pos, uv;
        float angle;  // how far round the cylinder, radians; 0 on the flat page
    };
    std::vector<GridPoint> grid((kColumns + 1) * (kRows + 1));
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kColumns; ++i) {
            Vec2 p(w * float(i) / kColumns, h * float(j) / kRows);
            GridPoint& g = grid[size_t(j * (kColumns + 1) + i)];
            g.uv = Vec2(p.x / w, 1 - p.y / h);
            const float d = dotn(p) - c;
            if (d <= 0) {
                g.pos = p;
                g.angle = 0;
            } else if (d < pi * r) {
                const float a = d / r;
                g.pos = p + n * (r * std::sin(a) - d);
                g.angle = a;
            } else {
                g.pos = p + n * (pi * r - 2 * d);
                g.angle = pi;
            }
        }
    }
    auto shade = [&](float angle, bool backSide) -> Color4B {
        if (!backSide) {
            const float b = 0.6f + 0.4f * std::cos(std::min(angle, pi / 2));
            const uint8_t v = uint8_t(255 * b);
            return {v, v, v, 255};
        }
        // The back of the paper: darker near the top of the roll, lighter lying flat.
        const float b = 0.7f + 0.25f * std::min(1.f, (angle - pi / 2) / (pi / 2));
        return {uint8_t(240 * b), uint8_t(236 * b), uint8_t(226 * b), 255};
    };
    // Columns run left to right: the further along the page, the higher it lies when curled, so
    // this order draws the upper layers last.
    for (int i = 0; i < kColumns; ++i) {
        for (int j = 0; j < kRows; ++j) {
            const auto at = [](int column, int row) { return size_t(row * (kColumns + 1) + column); };
            const GridPoint* q[4] = {&grid[at(i, j)], &grid[at(i + 1, j)], &grid[at(i, j + 1)],
                                     &grid[at(i + 1, j + 1)]};
            const float mid = (q[0]->angle + q[1]->angle + q[2]->angle + q[3]->angle) / 4;
            const bool backSide = mid > pi / 2;
            std::vector<QuadVertex>& out = backSide ? back : front;
            // Split along the rising diagonal: SDL's software renderer copies a pair split the other
            // way as a rectangle, rounding its edges, which leaves seams between the cells.
            const int order[6] = {0, 1, 3, 0, 3, 2};
            for (int k : order) out.push_back({q[k]->pos, q[k]->uv, shade(q[k]->angle, backSide)});
        }
    }
}

void TransitionPageTurn::visit(Renderer& renderer, const AffineTransform& parentToWorld, uint8_t parentOpacity) {
    if (!visible_) return;
    Scene* still = backwards_ ? out_.get() : in_.get();
    Scene* turning = backwards_ ? in_.get() : out_.get();
    const float p = progress();
    const float amount = backwards_ ? 1 - p : p;
    if (still) still->visit(renderer, parentToWorld, parentOpacity);
    if (!turning || amount >= 1) return;
    renderer.beginOffscreen();
    turning->visit(renderer, parentToWorld, parentOpacity);
    SDL_Texture* page = renderer.endOffscreen();
    if (renderer.rasterize() && !page) {
        // No offscreen target on this renderer: show the page flat rather than nothing.
        turning->visit(renderer, parentToWorld, parentOpacity);
        return;
    }
    const float scale = renderer.designScale();
    const Size size(float(renderer.pixelWidth()) / scale, float(renderer.pixelHeight()) / scale);
    buildCurl(size, amount, front_, back_, &shadow_);
    renderer.drawTrianglesRaw(nullptr, shadow_);
    renderer.drawTrianglesRaw(page, front_);
    renderer.drawTrianglesRaw(nullptr, back_);
}

}  // namespace engine
