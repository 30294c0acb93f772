// The engine's per-frame cost for many animated sprites, beside a skilled loop writing the same
// vertices.
// bench/README.md says how each row is read and which figure each goal is about.
//
// Engine: N sprites on one texture, each running RepeatForever(Sequence(move, rotate, fade, move
// back, rotate back, fade back)) from its own phase of the cycle; one frame is Director::step, the
// frame that draws: actions, the scene walk, the transforms, the batched vertices and every pass
// of their submission (the software renderer's test for long rotated quads included), on the
// software target, all but the raster itself (the pixels are not filled).
// Skilled: the same sprites as one compact array, written by hand in one pass (see SkilledSprite
// for what it does; BM_SameVertices checks that its vertices are the engine's, bit for bit).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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
    return RepeatForever::create(Sequence::create({MoveBy::create(kStep, kMove), RotateBy::create(kStep, kTurn),
                                                   FadeTo::create(kStep, kFadeLow), MoveBy::create(kStep, kMove * -1),
                                                   RotateBy::create(kStep, -kTurn), FadeTo::create(kStep, 255)}));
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
        // x first, as the skilled loop draws them (not in a call's arguments, whose order is open).
        const float x = rng.next() * 1100;
        const float y = rng.next() * 500;
        s->setPosition(x, y);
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

// Set when the skilled loop's vertices are found to differ from the engine's (BM_SameVertices).
bool gVerticesDiffer = false;

// ---- the skilled loop ----
//
// What a programmer who knows exactly these sprites would write by hand for a frame of them, in
// one pass over one compact array, producing the very vertices the engine's frame writes (checked
// bit for bit: checkSameVertices):
// - the animation: each sprite's place in the six steps and the time into it (double, compared
//   with the same due time the engine uses, timing::dueTime); the step's progress as a float; the
//   same interpolation in double, the fade rounded half up; time left over at the end of a step
//   carried into the next one;
// - the vertex array is the sprites' own, kept from frame to frame: the texture coordinates are
//   written once, the positions only of a sprite that moved or turned (cos and sin worked out again
//   only when it turned), the colours only of one that faded;
// - the transform as the engine composes it (about the anchor, then the design-to-pixel mapping
//   read from the renderer at run time);
// - the index array (0 1 2, 2 1 3 per quad) built once; one draw call for the whole array
//   (rasterised only in the raster row).
// It relies on what it knows of these sprites and the engine cannot: all on one texture, none
// ever fully transparent (the fade stops at kFadeLow), none with a parent but the scene. What it
// leaves out is what only the engine's generality costs: the tree, virtual calls, the action
// objects, the renderer's batching by texture, rewriting every vertex every frame and the software
// renderer's test for long rotated quads. That is the overhead the ratio rows measure.

constexpr double kStepDuration = double(kStep);  // timing::seconds(0.5f) is 0.5 exactly
constexpr float kHalf = kSide / 2;               // the anchor, in the middle

// One sprite: 40 bytes (and the two of its SkilledState).
struct SkilledSprite {
    double elapsed = 0;  // into the step
    float x = 0, y = 0, rotation = 0;
    float cosR = 1, sinR = 0;
    // The values at the start of the running step: x and y (moves), the rotation (turns) or the
    // opacity (fades).
    float from0 = 0, from1 = 0;
};
static_assert(sizeof(SkilledSprite) == 40);
// The step of each sprite and its opacity, apart (a byte each).
struct SkilledState {
    uint8_t step = 0, opacity = 255;
};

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

// What a frame changed of a sprite.
enum : unsigned { kMoved = 1, kTurned = 2, kFaded = 4 };

inline void startStep(SkilledSprite& s, const SkilledState& st) {
    switch (st.step % 3) {
        case 0:
            s.from0 = s.x;
            s.from1 = s.y;
            break;
        case 1: s.from0 = s.rotation; break;
        default: s.from0 = float(st.opacity); break;
    }
}

inline unsigned apply(SkilledSprite& s, SkilledState& st, float t) {
    switch (st.step) {
        case 0:
            s.x = lerp(s.from0, s.from0 + kMove.x, t);
            s.y = lerp(s.from1, s.from1 + kMove.y, t);
            return kMoved;
        case 1: s.rotation = lerp(s.from0, s.from0 + kTurn, t); return kTurned;
        case 2: st.opacity = fade(uint8_t(s.from0), kFadeLow, t); return kFaded;
        case 3:
            s.x = lerp(s.from0, s.from0 - kMove.x, t);
            s.y = lerp(s.from1, s.from1 - kMove.y, t);
            return kMoved;
        case 4: s.rotation = lerp(s.from0, s.from0 - kTurn, t); return kTurned;
        default: st.opacity = fade(uint8_t(s.from0), 255, t); return kFaded;
    }
}

inline unsigned advance(SkilledSprite& s, SkilledState& st, double dt, double due) {
    unsigned changed = 0;
    double left = dt;
    while (true) {
        s.elapsed += left;
        if (s.elapsed < due) return changed | apply(s, st, float(s.elapsed / kStepDuration));
        changed |= apply(s, st, 1.0f);
        left = s.elapsed - kStepDuration;
        st.step = st.step == 5 ? 0 : st.step + 1;
        s.elapsed = 0;
        startStep(s, st);
        if (!(left > 0)) return changed;
    }
}

struct SkilledScene {
    std::vector<SkilledSprite> sprites;
    std::vector<SkilledState> states;
    std::vector<SDL_Vertex> verts;  // 4 a sprite, kept from frame to frame
    std::vector<int> idx;           // 6 a sprite, built once
    // The scene's node-to-pixel transform (read from the renderer at run time) and the step's
    // due time.
    AffineTransform p;
    double due = 0;

    explicit SkilledScene(int n, const Renderer* r);
};

// The four corners of a sprite as the engine places them (Sprite::drawLeaf, Renderer::putRect).
inline void placeCorners(const AffineTransform& p, const SkilledSprite& s, SDL_Vertex* out) {
    const float cs = s.cosR, sn = s.sinR;
    const float tx = s.x - (cs * kHalf + sn * kHalf), ty = s.y - (-sn * kHalf + cs * kHalf);
    const float ma = p.a * cs, mb = p.d * -sn, mc = p.a * sn, md = p.d * cs;
    const float px = p.a * tx + p.tx, py = p.d * ty + p.ty;
    const float exx = ma * kSide, exy = mb * kSide, eyx = mc * kSide, eyy = md * kSide;
    out[0].position = {px, py};
    out[1].position = {px + exx, py + exy};
    out[2].position = {px + eyx, py + eyy};
    out[3].position = {px + exx + eyx, py + exy + eyy};
}

inline void setAlpha(SDL_Vertex* out, uint8_t a) {
    for (int k = 0; k < 4; ++k) out[k].color.a = a;
}

// One frame of the skilled loop. Returns the draw calls made.
__attribute__((always_inline)) inline int skilledBody(SkilledScene& k, SDL_Renderer* raster, SDL_Texture* handle) {
    const AffineTransform p = k.p;
    const double due = k.due;
    SDL_Vertex* out = k.verts.data();
    SkilledState* st = k.states.data();
    for (SkilledSprite& s : k.sprites) {
        const unsigned changed = advance(s, *st, kDt, due);
        if (changed & kTurned) {
            const double rad = double(s.rotation) * M_PI / 180.0;
            s.cosR = float(std::cos(rad));
            s.sinR = float(std::sin(rad));
        }
        if (changed & (kMoved | kTurned)) placeCorners(p, s, out);
        if (changed & kFaded) setAlpha(out, st->opacity);
        out += 4;
        ++st;
    }
    if (raster) {
        const int quads = int(k.sprites.size());
        SDL_SetRenderDrawColor(raster, 0, 0, 0, 255);
        SDL_RenderClear(raster);
        SDL_RenderGeometry(raster, handle, k.verts.data(), 4 * quads, k.idx.data(), 6 * quads);
        SDL_RenderFlush(raster);
    }
    return 1;
}

// Out of line so callgrind can count the timed frames alone (--toggle-collect='*skilledFrame*');
// the warm-up frames go through the body directly.
__attribute__((noinline)) int skilledFrame(SkilledScene& k, SDL_Renderer* raster, SDL_Texture* handle) {
    return skilledBody(k, raster, handle);
}

// The skilled loop's sprites (the same start as the engine's), three frames in.
SkilledScene::SkilledScene(int n, const Renderer* r)
    : sprites(size_t(n)),
      states(size_t(n)),
      verts(size_t(n) * 4),
      idx(size_t(n) * 6),
      due(timing::dueTime(kStepDuration)) {
    // As the scene's walk: the scene's own transform (at the origin, unturned) under the mapping.
    p = r->pixelTransform().concat(AffineTransform{});
    for (int q = 0; q < n; ++q) {
        int* o = idx.data() + size_t(q) * 6;
        const int base = q * 4;
        o[0] = base;
        o[1] = base + 1;
        o[2] = base + 2;
        o[3] = base + 2;
        o[4] = base + 1;
        o[5] = base + 3;
    }
    Lcg rng;
    const SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (size_t i = 0; i < sprites.size(); ++i) {
        SkilledSprite& s = sprites[i];
        s.x = rng.next() * 1100;
        s.y = rng.next() * 500;
        const double phase = rng.next() * kCycle;
        startStep(s, states[i]);
        advance(s, states[i], phase, due);
        const double rad = double(s.rotation) * M_PI / 180.0;
        if (s.rotation != 0) {
            s.cosR = float(std::cos(rad));
            s.sinR = float(std::sin(rad));
        }
        SDL_Vertex* v = verts.data() + 4 * i;
        for (int c = 0; c < 4; ++c) {
            v[c].tex_coord = uv[c];
            v[c].color = SDL_Color{255, 255, 255, states[i].opacity};
        }
        placeCorners(p, s, v);
    }
    for (int f = 0; f < 3; ++f) skilledBody(*this, nullptr, nullptr);
}

// A timed frame of the ratio rows.
int runSkilled(SkilledScene& k) {
    int calls = skilledFrame(k, nullptr, nullptr);
    benchmark::DoNotOptimize(k.verts.data());
    benchmark::ClobberMemory();
    return calls;
}

// The engine's vertices of its last batch (the last ((n - 1) mod kBatchQuads) + 1 sprites) against
// the skilled loop's for the same sprites, bit for bit: empty when they agree, else where they
// first differ.
std::string differences(Director* d, const SkilledScene& k) {
    const size_t n = k.sprites.size();
    if (n == 0) return {};
    const size_t last = (n - 1) % Renderer::kBatchQuads + 1, first = n - last;
    const BatchVertex* engine = d->getRenderer()->lastBatch();
    if (size_t(d->getRenderer()->quadCount()) != n) return "the engine drew another number of quads";
    for (size_t q = 0; q < last; ++q)
        for (size_t c = 0; c < 4; ++c) {
            const BatchVertex& e = engine[4 * q + c];
            const SDL_Vertex& s = k.verts[4 * (first + q) + c];
            if (std::memcmp(&e, &s, sizeof s) != 0) {
                char text[240];
                std::snprintf(text, sizeof text,
                              "sprite %zu corner %zu: engine (%.9g, %.9g) %u,%u,%u,%u (%.9g, %.9g), skilled (%.9g, "
                              "%.9g) %u,%u,%u,%u (%.9g, %.9g)",
                              first + q, c, e.x, e.y, e.color.r, e.color.g, e.color.b, e.color.a, e.u, e.v,
                              s.position.x, s.position.y, s.color.r, s.color.g, s.color.b, s.color.a, s.tex_coord.x,
                              s.tex_coord.y);
                return text;
            }
        }
    return {};
}

// Steps both sides `frames` frames (two full cycles of the animation: every step, its end and the
// wrap to the first), comparing their vertices after each. Empty when they agree every frame.
std::string checkSameVertices(Director* d, SkilledScene& k, int frames) {
    if (std::string diff = differences(d, k); !diff.empty()) return "at the start: " + diff;
    for (int f = 0; f < frames; ++f) {
        d->step(kDt);
        skilledBody(k, nullptr, nullptr);
        if (std::string diff = differences(d, k); !diff.empty()) return "frame " + std::to_string(f) + ": " + diff;
    }
    return {};
}
constexpr int kCheckFrames = int(2 * kCycle / kDt) + 2;

void BM_SkilledFrame(benchmark::State& state, bool raster) {
    const int n = int(state.range(0));
    std::unique_ptr<Renderer> r(Renderer::createSoftware(1170, 540));
    r->setDesignMapping(1, Vec2());
    Renderer::setCurrent(r.get());
    RefPtr<Texture> tex = makeTexture();
    SDL_Texture* handle = tex->handleFor(r.get());
    SkilledScene skilled(n, r.get());
    int calls = 0;
    for (auto _ : state) {
        calls = skilledFrame(skilled, raster ? r->sdl() : nullptr, handle);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draw_calls"] = calls;
    state.counters["quads"] = n;
    tex.reset();
    Renderer::setCurrent(nullptr);
    ReleasePool::drain();
}

// The check alone, as a row of its own: fails (an error row, and the bench's exit status) when the
// skilled loop's vertices are not the engine's, bit for bit, in every frame of two cycles.
void BM_SameVertices(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        Director* d = startEngine(n, false, Part::All);
        SkilledScene skilled(n, d->getRenderer());
        const std::string diff = checkSameVertices(d, skilled, kCheckFrames);
        Director::reset();
        if (!diff.empty()) {
            std::fprintf(stderr, "bench: the skilled loop's vertices are not the engine's: %s\n", diff.c_str());
            gVerticesDiffer = true;
            state.SkipWithError("the skilled loop's vertices differ from the engine's");
            return;
        }
    }
    state.SetLabel("vertices bit for bit the engine's, every frame of two cycles");
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Frames in a block of the ratio rows: enough to take about a millisecond of each.
int blockFrames(int n) { return std::max(2, 200000 / std::max(1, n)); }

// The engine beside the skilled loop in one benchmark: blocks of frames of each in turn, so that both
// see the same load on a shared machine.
void BM_Ratio(benchmark::State& state) {
    const int n = int(state.range(0));
    const int block = blockFrames(n);
    Director* d = startEngine(n, false, Part::All);
    SkilledScene skilled(n, d->getRenderer());
    std::vector<double> engine, base, ratio;
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t a0 = allocations();
        const auto t0 = Clock::now();
        for (int k = 0; k < block; ++k) engineFrame(d);
        const auto t1 = Clock::now();
        allocs += allocations() - a0;
        frames += uint64_t(block);
        for (int k = 0; k < block; ++k) runSkilled(skilled);
        const auto t2 = Clock::now();
        engine.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / block / n);
        base.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / block / n);
        ratio.push_back(engine.back() / base.back());
    }
    state.counters["ratio"] = median(ratio);
    state.counters["engine_ns"] = median(engine);
    state.counters["skilled_ns"] = median(base);
    state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0;
    state.counters["draw_calls"] = d->getRenderer()->drawCalls();
    state.SetLabel("wall, engine/skilled per frame; goal <= 1.5");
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
// less the bytes live before its sprites were added, over the sprites; the skilled loop's the same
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
            SkilledScene k(n, d->getRenderer());
            plain = double(liveBytes() - b) / n;
        }
        tex.reset();
        Director::reset();
    }
    state.counters["engine_bytes"] = engine;
    state.counters["skilled_bytes"] = plain;
    state.SetLabel(animate == spin ? "heap per animated sprite; goal: engine <= 400"
                                   : "heap per sprite of the frame rows");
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
BENCHMARK_CAPTURE(BM_Heap, spin, spin)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Heap, six_steps, animation)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFrame, update_batch, false, Part::All)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkilledFrame, update_batch, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
// Ten frames exactly, for callgrind (bench/instructions.sh divides its counts by them).
BENCHMARK_CAPTURE(BM_EngineFrame, ten_frames, false, Part::All)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkilledFrame, ten_frames, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);
// Where the engine's time goes: the actions alone, the scene walk and batching alone.
BENCHMARK_CAPTURE(BM_EngineFrame, actions_only, false, Part::ActionsOnly)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, batch_only, false, Part::DrawOnly)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrame, raster, true, Part::All)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkilledFrame, raster, true)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Teardown, all, false, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, one_by_one, true, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, with_callbacks, false, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Teardown, with_callbacks_one_by_one, true, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Name("BM_Build/with_callbacks")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SameVertices)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gVerticesDiffer ? 1 : 0;
}
