// The engine's per-frame cost for many animated sprites, beside a plain loop doing the same work.
// bench/README.md says how each row is read and which figure each goal is about.
//
// Engine: N sprites on one texture, each running RepeatForever(Sequence(move, rotate, fade, move
// back, rotate back, fade back)) from its own phase of the cycle; one frame is Director::step:
// actions, the scene walk, the transforms and the batched vertices, on the software target with
// rasterising off.
// Plain: the same sprites as one flat array of structs (see PlainSprite for what it does and why
// that is exactly the engine's work).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"
#include "support/HeadlessBoot.h"
#include "engine/base/SmallPool.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/sched/Timing.h"

// ---- the counting allocator ----
// Every operator new of the process goes through here: the number of allocations and the bytes
// live (as malloc hands them out: its usable size, without its own bookkeeping). SDL's own mallocs
// (surfaces, texture pixels) are not counted.
namespace {
std::atomic<uint64_t> gAllocations{0};
std::atomic<int64_t> gLiveBytes{0};

void* countedAlloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
// Aligned requests (nodes start on a cache line) through the same count.
void* countedAlignedAlloc(size_t n, std::align_val_t a) {
    const size_t align = std::max(size_t(a), sizeof(void*));
    void* p = nullptr;
    if (posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void countedFree(void* p) {
    if (!p) return;
    gLiveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

// Nodes and actions come from the small-object pool, which takes its blocks through the counted
// operator new above. What the engine holds is the heap's live bytes with the pool's blocks
// counted by what it has handed out of them (its free cells wait for the next objects, like the
// heap's own free chunks, which are not counted either); what it allocates is the heap's
// allocations and the pool's.
int64_t liveBytes() {
    const engine::small_pool::Usage u = engine::small_pool::usage();
    return gLiveBytes.load() - int64_t(u.held) + int64_t(u.inUse);
}
uint64_t allocations() { return gAllocations.load() + engine::small_pool::usage().allocations; }
}  // namespace

void* operator new(size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new(size_t n, std::align_val_t a) {
    if (void* p = countedAlignedAlloc(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) {
    if (void* p = countedAlignedAlloc(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlignedAlloc(n, a); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlignedAlloc(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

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

// The simplest animated sprite: one repeat-forever action of one step (a planet turning).
Action* spin() { return RepeatForever::create(RotateBy::create(2, 360)); }

enum class Part { All, ActionsOnly, DrawOnly };

// One measured frame of the engine (out of line so callgrind can count the timed frames alone:
// --toggle-collect='*engineFrame*'; the warm-up frames go through Director::step directly).
__attribute__((noinline)) void engineFrame(Director* d) { d->step(kDt); }

// Fills the running scene of a booted director with n sprites (animated unless DrawOnly).
void addSprites(Director* d, Texture* tex, int n, Part part, Action* (*animate)() = animation) {
    Scene* scene = d->getRunningScene();
    Lcg rng;
    for (int i = 0; i < n; ++i) {
        Sprite* s = Sprite::createWithTexture(tex);
        s->setPosition(rng.next() * 1100, rng.next() * 500);
        const double phase = rng.next() * kCycle;
        scene->addChild(s);
        if (part != Part::DrawOnly) s->runAction(animate())->step(phase);
    }
}

// A booted director running n animated sprites, three frames in. Director::reset() ends it.
Director* startEngine(int n, bool raster, Part part) {
    bootHeadless();
    Director* d = Director::getInstance();
    d->getRenderer()->setRasterize(raster);
    d->setRenderEnabled(part != Part::ActionsOnly);
    RefPtr<Texture> tex = makeTexture();
    d->runWithScene(Scene::create());
    addSprites(d, tex.get(), n, part);
    stepFrames(3);
    return d;
}

void BM_EngineFrame(benchmark::State& state, bool raster, Part part) {
    const int n = int(state.range(0));
    Director* d = startEngine(n, raster, part);
    const uint64_t allocs = allocations();
    for (auto _ : state) engineFrame(d);
    state.counters["allocs_per_frame"] = double(allocations() - allocs) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draw_calls"] = d->getRenderer()->drawCalls();
    state.counters["quads"] = d->getRenderer()->quadCount();
    Director::reset();
}

// ---- the plain loop ----
//
// What a frame of the engine has to do for these sprites, written by hand over one flat array,
// no more and no less:
// - the animation: each sprite's place in the six steps and the time into it (double, compared
//   with the same due time the engine uses, timing::dueTime); the step's progress as a float; the
//   same interpolation in double, the fade rounded half up; time left over at the end of a step
//   carried into the next one;
// - the transform: scale and rotation about the anchor, then the position, with cos and sin
//   worked out again only when the rotation changed since the last frame (as the node caches
//   them); then the design-to-pixel mapping (scale, visible origin, y flipped), read from the
//   renderer at run time as the engine reads it;
// - the quad: a fully transparent sprite is skipped; four corners written straight into a vertex
//   array sized once for all sprites, with the sprite's texture coordinates and colour; the index
//   array (0 1 2, 2 1 3 per quad) is built once, not every frame;
// - one draw call for the whole array (rasterised only in the _Raster rows).
// What it leaves out is what only the engine's generality costs: the tree (a parent's transform
// and opacity applied to each child), virtual calls, the action objects, the renderer's batching
// by texture. That is the overhead the ratio rows measure.

constexpr double kStepDuration = double(kStep);  // timing::seconds(0.5f) is 0.5 exactly

struct PlainSprite {
    // The node's state.
    float x = 0, y = 0, rotation = 0;
    float scaleX = 1, scaleY = 1;
    uint8_t opacity = 255;
    float cachedRotation = 0, cosR = 1, sinR = 0;
    // The animation's state: the step, the time into it, the values at its start.
    int stepIndex = 0;
    double elapsed = 0;
    float fromX = 0, fromY = 0, fromRotation = 0;
    uint8_t fromOpacity = 255;
};

void startStep(PlainSprite& s) {
    s.fromX = s.x;
    s.fromY = s.y;
    s.fromRotation = s.rotation;
    s.fromOpacity = s.opacity;
}

// The engine's interpolation: in double, exactly the end value at t = 1.
inline float lerp(float a, float b, float t) {
    if (t >= 1) return b;
    return float(double(a) + (double(b) - double(a)) * double(t));
}

inline uint8_t fade(uint8_t from, uint8_t to, float t) {
    if (t >= 1) return to;
    const double x = double(from) + (double(to) - double(from)) * double(t);
    if (!(x > 0)) return 0;
    if (!(x < 255)) return 255;
    const int whole = int(x);
    return uint8_t(whole + (x - whole >= 0.5 ? 1 : 0));
}

inline void apply(PlainSprite& s, float t) {
    switch (s.stepIndex) {
        case 0: s.x = lerp(s.fromX, s.fromX + kMove.x, t); s.y = lerp(s.fromY, s.fromY + kMove.y, t); break;
        case 1: s.rotation = lerp(s.fromRotation, s.fromRotation + kTurn, t); break;
        case 2: s.opacity = fade(s.fromOpacity, kFadeLow, t); break;
        case 3: s.x = lerp(s.fromX, s.fromX - kMove.x, t); s.y = lerp(s.fromY, s.fromY - kMove.y, t); break;
        case 4: s.rotation = lerp(s.fromRotation, s.fromRotation - kTurn, t); break;
        default: s.opacity = fade(s.fromOpacity, 255, t); break;
    }
}

inline void advance(PlainSprite& s, double dt, double due) {
    double left = dt;
    while (true) {
        s.elapsed += left;
        if (s.elapsed < due) {
            apply(s, float(s.elapsed / kStepDuration));
            return;
        }
        apply(s, 1.0f);
        left = s.elapsed - kStepDuration;
        s.stepIndex = s.stepIndex == 5 ? 0 : s.stepIndex + 1;
        s.elapsed = 0;
        startStep(s);
        if (!(left > 0)) return;
    }
}

struct PlainScene {
    std::vector<PlainSprite> sprites;
    std::vector<SDL_Vertex> verts;  // 4 a sprite, sized once
    std::vector<int> idx;           // 6 a sprite, built once
    // The renderer's design mapping and the step's due time, read at run time.
    float scale = 1, originX = 0, originY = 0, pixelH = 540;
    double due = 0;
    int quads = 0;

    explicit PlainScene(int n, const Renderer* r);
};

// One frame of the plain loop. Returns the draw calls made.
__attribute__((always_inline)) inline int plainBody(PlainScene& p, SDL_Renderer* raster, SDL_Texture* handle) {
    for (PlainSprite& s : p.sprites) advance(s, kDt, p.due);
    const float half = kSide / 2, sc = p.scale, ox = p.originX, oy = p.originY, ph = p.pixelH;
    const SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    SDL_Vertex* out = p.verts.data();
    int quads = 0;
    for (PlainSprite& s : p.sprites) {
        if (s.opacity == 0) continue;
        if (s.rotation != s.cachedRotation) {
            const double rad = double(s.rotation) * M_PI / 180;
            s.cosR = float(std::cos(rad));
            s.sinR = float(std::sin(rad));
            s.cachedRotation = s.rotation;
        }
        // Node to parent: scale and rotate about the anchor (the middle), then place it.
        const float a = s.cosR * s.scaleX, b = -s.sinR * s.scaleX, c = s.sinR * s.scaleY, d = s.cosR * s.scaleY;
        const float tx = s.x - (a * half + c * half), ty = s.y - (b * half + d * half);
        // To pixels.
        const float pa = a * sc, pb = -b * sc, pc = c * sc, pd = -d * sc;
        const float ptx = (tx - ox) * sc, pty = ph - (ty - oy) * sc;
        const float exx = pa * kSide, exy = pb * kSide, eyx = pc * kSide, eyy = pd * kSide;
        const SDL_Color col{255, 255, 255, s.opacity};
        const float px[4] = {ptx, ptx + exx, ptx + eyx, ptx + exx + eyx};
        const float py[4] = {pty, pty + exy, pty + eyy, pty + exy + eyy};
        for (int k = 0; k < 4; ++k) {
            out[k].position.x = px[k];
            out[k].position.y = py[k];
            out[k].color = col;
            out[k].tex_coord = uv[k];
        }
        out += 4;
        ++quads;
    }
    p.quads = quads;
    if (raster) {
        SDL_SetRenderDrawColor(raster, 0, 0, 0, 255);
        SDL_RenderClear(raster);
        SDL_RenderGeometry(raster, handle, p.verts.data(), 4 * quads, p.idx.data(), 6 * quads);
        SDL_RenderFlush(raster);
    }
    return 1;
}

// Out of line so callgrind can count the timed frames alone (--toggle-collect='*plainFrame*'); the
// warm-up frames go through the body directly.
__attribute__((noinline)) int plainFrame(PlainScene& p, SDL_Renderer* raster, SDL_Texture* handle) {
    return plainBody(p, raster, handle);
}

// The plain loop's sprites (the same start as the engine's), three frames in.
PlainScene::PlainScene(int n, const Renderer* r)
    : sprites(size_t(n)), verts(size_t(n) * 4), idx(size_t(n) * 6), due(timing::dueTime(kStepDuration)) {
    if (r) {
        scale = r->designScale();
        pixelH = float(r->pixelHeight());
    }
    for (int q = 0; q < n; ++q) {
        int* o = idx.data() + size_t(q) * 6;
        const int base = q * 4;
        o[0] = base; o[1] = base + 1; o[2] = base + 2; o[3] = base + 2; o[4] = base + 1; o[5] = base + 3;
    }
    Lcg rng;
    for (PlainSprite& s : sprites) {
        s.x = rng.next() * 1100;
        s.y = rng.next() * 500;
        const double phase = rng.next() * kCycle;
        startStep(s);
        advance(s, phase, due);
    }
    for (int f = 0; f < 3; ++f) plainBody(*this, nullptr, nullptr);
}

// A timed frame of the ratio rows.
int runPlain(PlainScene& p) {
    int calls = plainFrame(p, nullptr, nullptr);
    benchmark::DoNotOptimize(p.verts.data());
    benchmark::ClobberMemory();
    return calls;
}

void BM_PlainFrame(benchmark::State& state, bool raster) {
    const int n = int(state.range(0));
    std::unique_ptr<Renderer> r(Renderer::createSoftware(1170, 540));
    Renderer::setCurrent(r.get());
    RefPtr<Texture> tex = makeTexture();
    SDL_Texture* handle = tex->handleFor(r.get());
    PlainScene plain(n, r.get());
    int calls = 0;
    for (auto _ : state) {
        calls = plainFrame(plain, raster ? r->sdl() : nullptr, handle);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draw_calls"] = calls;
    state.counters["quads"] = plain.quads;
    tex.reset();
    Renderer::setCurrent(nullptr);
    ReleasePool::drain();
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Frames in a block of the ratio rows: enough to take about a millisecond of each.
int blockFrames(int n) { return std::max(2, 200000 / std::max(1, n)); }

// The engine beside the plain loop in one benchmark: blocks of frames of each in turn, so that both
// see the same load on a shared machine.
void BM_Ratio(benchmark::State& state) {
    const int n = int(state.range(0));
    const int block = blockFrames(n);
    Director* d = startEngine(n, false, Part::All);
    PlainScene plain(n, d->getRenderer());
    std::vector<double> engine, base, ratio;
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t a0 = allocations();
        const auto t0 = Clock::now();
        for (int k = 0; k < block; ++k) engineFrame(d);
        const auto t1 = Clock::now();
        allocs += allocations() - a0;
        frames += uint64_t(block);
        for (int k = 0; k < block; ++k) runPlain(plain);
        const auto t2 = Clock::now();
        engine.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / block / n);
        base.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / block / n);
        ratio.push_back(engine.back() / base.back());
    }
    state.counters["ratio"] = median(ratio);
    state.counters["engine_ns"] = median(engine);
    state.counters["plain_ns"] = median(base);
    state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0;
    state.counters["draw_calls"] = d->getRenderer()->drawCalls();
    state.SetLabel("wall, engine/plain per frame; goal <= 1.5");
    Director::reset();
}

// Wall time per sprite as the scene grows: blocks of engine frames at 1,000 sprites and at
// 100,000 in turn (each scene built afresh for its block, so that both see the same load).
void BM_Scale(benchmark::State& state) {
    constexpr int kSmall = 1000, kLarge = 100000;
    std::vector<double> small, large, ratio;
    for (auto _ : state) {
        double perSprite[2];
        for (int which = 0; which < 2; ++which) {
            const int n = which ? kLarge : kSmall;
            const int frames = 10 * blockFrames(n);
            Director* d = startEngine(n, false, Part::All);
            const auto t0 = Clock::now();
            for (int k = 0; k < frames; ++k) engineFrame(d);
            perSprite[which] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / frames / n;
            Director::reset();
        }
        small.push_back(perSprite[0]);
        large.push_back(perSprite[1]);
        ratio.push_back(perSprite[1] / perSprite[0]);
    }
    state.counters["ns_1k"] = median(small);
    state.counters["ns_100k"] = median(large);
    state.counters["ratio"] = median(ratio);
    state.SetLabel("wall per sprite, 100k/1k; goal <= 1.5");
}

// Heap per animated sprite: bytes live after the scene is built and three frames are drawn,
// less the bytes live before its sprites were added, over the sprites; the plain loop's the same
// way (its array of sprites and its two arrays of vertices and indices). spin: each sprite runs
// RepeatForever(RotateBy), the budget's animated sprite; six_steps: the frame rows' animation
// (eight action objects a sprite).
void BM_Heap(benchmark::State& state, Action* (*animate)()) {
    const int n = int(state.range(0));
    double engine = 0, plain = 0;
    for (auto _ : state) {
        bootHeadless();
        Director* d = Director::getInstance();
        d->getRenderer()->setRasterize(false);
        d->setRenderEnabled(true);
        RefPtr<Texture> tex = makeTexture();
        d->runWithScene(Scene::create());
        stepFrames(3);
        const int64_t before = liveBytes();
        addSprites(d, tex.get(), n, Part::All, animate);
        stepFrames(3);
        engine = double(liveBytes() - before) / n;
        {
            const int64_t b = liveBytes();
            PlainScene p(n, d->getRenderer());
            plain = double(liveBytes() - b) / n;
        }
        tex.reset();
        Director::reset();
    }
    state.counters["engine_bytes"] = engine;
    state.counters["plain_bytes"] = plain;
    state.SetLabel(animate == spin ? "heap per animated sprite; goal: engine <= 400" : "heap per sprite of the frame rows");
}

// Gives every child of the running scene a scheduled callback and a touch listener, as a game's
// buttons and timers have them: the scheduler and the dispatcher then hold an entry per node.
void addCallbacks(Director* d) {
    EventDispatcher* input = d->getEventDispatcher();
    for (Node* c : d->getRunningScene()->getChildren()) {
        c->schedule([c](float) { c->setTag(c->getTag() + 1); }, 1.0f, "tick");
        auto* l = EventListenerTouchOneByOne::create();
        l->onTouchBegan = [](Touch*, Event*) { return false; };
        input->addEventListenerWithSceneGraphPriority(l, c);
    }
}

// Time per thousand of n items, over the iterations run.
benchmark::Counter perThousand(const benchmark::State& state, int n) {
    return benchmark::Counter(double(state.iterations()) * n / 1000.0,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Removing every sprite of a scene (with cleanup: each stops its actions), all at once or one by
// one from the front: linear in the sprites, so us_per_1k stays flat across the rows.
// withCallbacks: every sprite also has a scheduled callback and a touch listener, which its
// cleanup drops.
void BM_Teardown(benchmark::State& state, bool oneByOne, bool withCallbacks) {
    const int n = int(state.range(0));
    uint64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Director* d = startEngine(n, false, Part::All);
        if (withCallbacks) {
            addCallbacks(d);
            stepFrames(1);
        }
        Scene* scene = d->getRunningScene();
        std::vector<Node*> children;
        if (oneByOne) children = scene->getChildren();
        state.ResumeTiming();
        const uint64_t a0 = allocations();
        if (oneByOne) {
            for (Node* c : children) c->removeFromParent();
        } else {
            scene->removeAllChildren();
        }
        allocs += allocations() - a0;
        state.PauseTiming();
        Director::reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["us_per_1k"] = perThousand(state, n);
    state.counters["allocs_per_child"] = double(allocs) / (double(state.iterations()) * n);
}

// Building that scene: n animated sprites added to the running scene, each given a scheduled
// callback and a touch listener. Linear: us_per_1k stays flat across the rows.
void BM_Build(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Director* d = startEngine(0, false, Part::All);
        RefPtr<Texture> tex = makeTexture();
        state.ResumeTiming();
        addSprites(d, tex.get(), n, Part::All);
        addCallbacks(d);
        state.PauseTiming();
        tex.reset();
        Director::reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["us_per_1k"] = perThousand(state, n);
}

}  // namespace

BENCHMARK(BM_Ratio)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Heap, spin, spin)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Heap, six_steps, animation)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFrame, update_batch, false, Part::All)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, update_batch, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// Ten frames exactly, for callgrind (bench/instructions.sh divides its counts by them).
BENCHMARK_CAPTURE(BM_EngineFrame, ten_frames, false, Part::All)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, ten_frames, false)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(10)->Unit(benchmark::kMicrosecond);
// Where the engine's time goes: the actions alone, the scene walk and batching alone.
BENCHMARK_CAPTURE(BM_EngineFrame, actions_only, false, Part::ActionsOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, batch_only, false, Part::DrawOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, raster, true, Part::All)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, raster, true)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Teardown, all, false, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, one_by_one, true, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, with_callbacks, false, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, with_callbacks_one_by_one, true, true)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Name("BM_Build/with_callbacks")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
