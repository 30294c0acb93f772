// The engine's per-frame cost for many animated sprites, beside a plain loop doing the same work.
//
// Engine: N sprites on one texture, each running RepeatForever(Sequence(move, rotate, fade, move
// back, rotate back, fade back)) from its own phase of the cycle; one frame is Director::step:
// actions, the scene walk, the transforms and the batched vertices, on the software target with
// rasterising off.
// Plain: the same sprites as flat structs, the same piecewise-linear animation and transform
// arithmetic, writing the same SDL_Vertex/index arrays for SDL_RenderGeometry, and the same number
// of calls (none rasterised unless the _Raster variant is run, which rasterises both).
//
// Read BM_Ratio first: it runs both in turns in one benchmark and reports ratio (engine over plain
// per frame; the goal is 1.5 at most) and draw_calls per frame (the goal: one per texture run).
// The update_batch rows give each alone; actions_only and batch_only split the engine's frame into
// its two halves; Teardown removes a whole animated scene. Wall times on shared machines are
// noisy: for CPU cost compare callgrind counts per measured frame (the warm-up frames are not
// counted; divide by the calls of the function):
//   valgrind --tool=callgrind --toggle-collect='*engineFrame*' bench_engine --benchmark_filter=update_batch/10000
//   valgrind --tool=callgrind --toggle-collect='*plainFrame*' bench_engine --benchmark_filter=update_batch/10000
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"
#include "engine/boot/HeadlessBoot.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60;
constexpr float kSide = 16;
// The animation: three steps out and three back, 0.5 s each.
constexpr float kStep = 0.5f;
const Vec2 kMove(40, 25);
constexpr float kTurn = 90;
constexpr uint8_t kFadeLow = 80;
constexpr double kCycle = 6 * double(kStep);

// Deterministic start positions and phases. The phases spread the sprites over the whole cycle, so
// every frame has about as many sprites moving, turning and fading (a frame is a fair sample).
struct Lcg {
    uint32_t s = 12345;
    float next() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24);
    }
};

RefPtr<Texture> makeTexture() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, int(kSide), int(kSide), 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 200, 40, 255));
    RefPtr<Texture> t(Texture::createWithSurface(s, "bench"));
    SDL_FreeSurface(s);
    return t;
}

Action* animation() {
    return RepeatForever::create(Sequence::create({
        MoveBy::create(kStep, kMove), RotateBy::create(kStep, kTurn), FadeTo::create(kStep, kFadeLow),
        MoveBy::create(kStep, kMove * -1), RotateBy::create(kStep, -kTurn), FadeTo::create(kStep, 255)}));
}

enum class Part { All, ActionsOnly, DrawOnly };

// One measured frame of the engine (out of line so callgrind can count the timed frames alone:
// --toggle-collect='*engineFrame*'; the warm-up frames go through Director::step directly).
__attribute__((noinline)) void engineFrame(Director* d) { d->step(kDt); }

// A booted director running n animated sprites, three frames in. Director::reset() ends it.
Director* startEngine(int n, bool raster, Part part) {
    bootHeadless();
    Director* d = Director::getInstance();
    d->getRenderer()->setRasterize(raster);
    d->setRenderEnabled(part != Part::ActionsOnly);
    RefPtr<Texture> tex = makeTexture();
    Scene* scene = Scene::create();
    d->runWithScene(scene);
    Lcg rng;
    for (int i = 0; i < n; ++i) {
        Sprite* s = Sprite::createWithTexture(tex.get());
        s->setPosition(rng.next() * 1100, rng.next() * 500);
        const double phase = rng.next() * kCycle;
        scene->addChild(s);
        if (part != Part::DrawOnly) s->runAction(animation())->step(phase);
    }
    stepFrames(3);
    return d;
}

void BM_EngineFrame(benchmark::State& state, bool raster, Part part) {
    const int n = int(state.range(0));
    Director* d = startEngine(n, raster, part);
    for (auto _ : state) engineFrame(d);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draw_calls"] = d->getRenderer()->drawCalls();
    state.counters["quads"] = d->getRenderer()->quadCount();
    Director::reset();
}

// ---- the plain loop ----

struct PlainSprite {
    float x, y, rotation;
    uint8_t opacity;
    // Sequence state: which step and the values at its start, time into it.
    int stepIndex = 0;
    double stepTime = 0;
    float fromX, fromY, fromRotation;
    uint8_t fromOpacity;
};

void startStep(PlainSprite& s) {
    s.fromX = s.x;
    s.fromY = s.y;
    s.fromRotation = s.rotation;
    s.fromOpacity = s.opacity;
}

void advance(PlainSprite& s, double dt) {
    double left = dt;
    while (true) {
        double t = s.stepTime + left;
        double used = t >= kStep ? kStep - s.stepTime : left;
        s.stepTime += used;
        left -= used;
        float k = float(s.stepTime / kStep);
        if (k > 1) k = 1;
        switch (s.stepIndex) {
            case 0: s.x = s.fromX + kMove.x * k; s.y = s.fromY + kMove.y * k; break;
            case 1: s.rotation = s.fromRotation + kTurn * k; break;
            case 2: s.opacity = uint8_t(float(s.fromOpacity) + (float(kFadeLow) - float(s.fromOpacity)) * k); break;
            case 3: s.x = s.fromX - kMove.x * k; s.y = s.fromY - kMove.y * k; break;
            case 4: s.rotation = s.fromRotation - kTurn * k; break;
            case 5: s.opacity = uint8_t(float(s.fromOpacity) + (255.f - float(s.fromOpacity)) * k); break;
        }
        if (s.stepTime < kStep) break;
        s.stepIndex = (s.stepIndex + 1) % 6;
        s.stepTime = 0;
        startStep(s);
        if (left <= 0) break;
    }
}

// One frame of the plain loop.
__attribute__((always_inline)) inline int plainBody(std::vector<PlainSprite>& sprites, std::vector<SDL_Vertex>& verts,
                                         std::vector<int>& idx, SDL_Renderer* raster, SDL_Texture* handle) {
    for (PlainSprite& s : sprites) advance(s, kDt);
    verts.clear();
    idx.clear();
    const float half = kSide / 2, h = 540;
    for (const PlainSprite& s : sprites) {
        const double rad = double(s.rotation) * M_PI / 180;
        const float c = float(std::cos(rad)), sn = float(std::sin(rad));
        const float a = c, b = -sn, cc = sn, dd = c;
        const float tx = s.x - (a * half + cc * half), ty = s.y - (b * half + dd * half);
        const SDL_Color col{255, 255, 255, s.opacity};
        const float px[4] = {0, kSide, 0, kSide}, py[4] = {0, 0, kSide, kSide};
        const float u[4] = {0, 1, 0, 1}, v[4] = {1, 1, 0, 0};
        const int base = int(verts.size());
        for (int k = 0; k < 4; ++k) {
            SDL_Vertex vx;
            vx.position.x = a * px[k] + cc * py[k] + tx;
            vx.position.y = h - (b * px[k] + dd * py[k] + ty);
            vx.color = col;
            vx.tex_coord.x = u[k];
            vx.tex_coord.y = v[k];
            verts.push_back(vx);
        }
        for (int k : {0, 1, 2, 2, 1, 3}) idx.push_back(base + k);
    }
    if (raster) {
        SDL_SetRenderDrawColor(raster, 0, 0, 0, 255);
        SDL_RenderClear(raster);
        SDL_RenderGeometry(raster, handle, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
        SDL_RenderFlush(raster);
    }
    return 1;
}

// Out of line so callgrind can count the timed frames alone (--toggle-collect='*plainFrame*'); the
// warm-up frame that grows the arrays goes through the body directly.
__attribute__((noinline)) int plainFrame(std::vector<PlainSprite>& sprites, std::vector<SDL_Vertex>& verts,
                                         std::vector<int>& idx, SDL_Renderer* raster, SDL_Texture* handle) {
    return plainBody(sprites, verts, idx, raster, handle);
}

// The plain loop's sprites (the same start as startEngine's), three frames in.
struct PlainScene {
    std::vector<PlainSprite> sprites;
    std::vector<SDL_Vertex> verts;
    std::vector<int> idx;

    explicit PlainScene(int n) : sprites(size_t(n)) {
        Lcg rng;
        for (PlainSprite& s : sprites) {
            s.x = rng.next() * 1100;
            s.y = rng.next() * 500;
            s.rotation = 0;
            s.opacity = 255;
            const double phase = rng.next() * kCycle;
            startStep(s);
            advance(s, phase);
        }
        for (int f = 0; f < 2; ++f)
            for (PlainSprite& s : sprites) advance(s, kDt);
        plainBody(sprites, verts, idx, nullptr, nullptr);  // the third warm-up frame sizes the arrays
    }
    int frame(SDL_Renderer* raster, SDL_Texture* handle) {
        int calls = plainFrame(sprites, verts, idx, raster, handle);
        benchmark::DoNotOptimize(verts.data());
        benchmark::ClobberMemory();
        return calls;
    }
};

void BM_PlainFrame(benchmark::State& state, bool raster) {
    const int n = int(state.range(0));
    std::unique_ptr<Renderer> r(Renderer::createSoftware(1170, 540));
    Renderer::setCurrent(r.get());
    RefPtr<Texture> tex = makeTexture();
    SDL_Texture* handle = tex->handleFor(r.get());
    PlainScene plain(n);
    int calls = 0;
    for (auto _ : state) {
        calls = plain.frame(raster ? r->sdl() : nullptr, handle);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draw_calls"] = calls;
    state.counters["quads"] = double(plain.sprites.size());
    tex.reset();
    Renderer::setCurrent(nullptr);
    ReleasePool::drain();
}

// The engine beside the plain loop in one benchmark: blocks of frames of each in turn, so that both
// see the same load on a shared machine. ratio: engine time over plain time per frame, the median
// over the pairs of blocks (the goal is 1.5 at most); engine_us and plain_us: the median block's
// time per frame.
void BM_Ratio(benchmark::State& state) {
    constexpr int kBlock = 8;
    const int n = int(state.range(0));
    Director* d = startEngine(n, false, Part::All);
    PlainScene plain(n);
    std::vector<double> engine, base, ratio;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBlock; ++k) engineFrame(d);
        const auto t1 = Clock::now();
        for (int k = 0; k < kBlock; ++k) plain.frame(nullptr, nullptr);
        const auto t2 = Clock::now();
        engine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kBlock);
        base.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / kBlock);
        ratio.push_back(engine.back() / base.back());
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratio);
    state.counters["engine_us"] = median(engine);
    state.counters["plain_us"] = median(base);
    state.counters["draw_calls"] = d->getRenderer()->drawCalls();
    state.SetLabel("engine/plain per frame, goal <= 1.5");
    Director::reset();
}

// Removing every sprite of the scene (with cleanup: each stops its actions) — linear in the sprites.
void BM_Teardown(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Scene* scene = startEngine(n, false, Part::All)->getRunningScene();
        state.ResumeTiming();
        scene->removeAllChildren();
        state.PauseTiming();
        Director::reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Ratio)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFrame, update_batch, false, Part::All)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, update_batch, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
// Where the engine's time goes: the actions alone, the scene walk and batching alone.
BENCHMARK_CAPTURE(BM_EngineFrame, actions_only, false, Part::ActionsOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, batch_only, false, Part::DrawOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, raster, true, Part::All)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, raster, true)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Teardown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
