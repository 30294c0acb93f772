#include "engine/render/QuadSplit.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

float side(const SDL_Vertex& a, const SDL_Vertex& b) {
    return std::hypot(b.position.x - a.position.x, b.position.y - a.position.y);
}

// Judges by the edge from 0 to 1 alone, compared exactly with zero: a level, upright or
// zero-length edge counts as not rotated.
bool rotated(const SDL_Vertex* q) {
    const float dx = q[1].position.x - q[0].position.x, dy = q[1].position.y - q[0].position.y;
    return dx != 0 && dy != 0;
}

// Pieces along each of the quad's two edge directions (1 when the quad is drawn as it is).
void pieces(const SDL_Vertex* q, int& along01, int& along02) {
    along01 = along02 = 1;
    if (!rotated(q)) return;
    // The longer of two opposite sides decides, so both stay within the limit.
    const float a = std::max(side(q[0], q[1]), side(q[2], q[3]));
    const float b = std::max(side(q[0], q[2]), side(q[1], q[3]));
    // Written as a negation so that NaN takes this exit too; it also keeps the int conversions
    // below in range.
    if (!(a <= 1e6f && b <= 1e6f)) return;  // off any screen (or NaN): nothing to mend
    // A 600 by 100 quad gives 3 by 1, pieces of 200 by 100.
    along01 = std::max(1, int(std::ceil(a / kMaxRotatedQuadSide)));
    along02 = std::max(1, int(std::ceil(b / kMaxRotatedQuadSide)));
}

Uint8 mix(Uint8 c0, Uint8 c1, Uint8 c2, Uint8 c3, float s, float t) {
    const float v = (1 - s) * (1 - t) * c0 + s * (1 - t) * c1 + (1 - s) * t * c2 + s * t * c3;
    // Rounding keeps four equal corners equal even when the float weights sum to slightly under 1.
    return Uint8(std::clamp(std::lround(v), 0L, 255L));
}

// The point at (s, t) of the quad, s along 0 to 1 and t along 0 to 2 (bilinear, exact for the
// parallelograms that sprites make).
SDL_Vertex at(const SDL_Vertex* q, float s, float t) {
    const float w0 = (1 - s) * (1 - t), w1 = s * (1 - t), w2 = (1 - s) * t, w3 = s * t;
    SDL_Vertex v;
    v.position.x = w0 * q[0].position.x + w1 * q[1].position.x + w2 * q[2].position.x + w3 * q[3].position.x;
    v.position.y = w0 * q[0].position.y + w1 * q[1].position.y + w2 * q[2].position.y + w3 * q[3].position.y;
    v.tex_coord.x = w0 * q[0].tex_coord.x + w1 * q[1].tex_coord.x + w2 * q[2].tex_coord.x + w3 * q[3].tex_coord.x;
    v.tex_coord.y = w0 * q[0].tex_coord.y + w1 * q[1].tex_coord.y + w2 * q[2].tex_coord.y + w3 * q[3].tex_coord.y;
    v.color.r = mix(q[0].color.r, q[1].color.r, q[2].color.r, q[3].color.r, s, t);
    v.color.g = mix(q[0].color.g, q[1].color.g, q[2].color.g, q[3].color.g, s, t);
    v.color.b = mix(q[0].color.b, q[1].color.b, q[2].color.b, q[3].color.b, s, t);
    v.color.a = mix(q[0].color.a, q[1].color.a, q[2].color.a, q[3].color.a, s, t);
    return v;
}

// Whether some quad of the batch may need splitting: rotated with a side of more than
// kMaxRotatedQuadSide pixels. A cheap test that errs only on the side of yes (squared lengths,
// against a bound a little under the limit), so that the exact count below, the only judge of
// what is split, runs only for batches that hold such a quad. Most batches (every sprite under
// 255 pixels a side, and every quad not turned) are passed over by it alone.
bool mayHoldLongRotatedQuad(const SDL_Vertex* in, size_t quads) {
    constexpr float kBound = (kMaxRotatedQuadSide - 1) * (kMaxRotatedQuadSide - 1);
    for (size_t k = 0; k < quads; ++k) {
        const SDL_Vertex* q = in + 4 * k;
        const float x0 = q[0].position.x, y0 = q[0].position.y;
        const float ax = q[1].position.x - x0, ay = q[1].position.y - y0;
        const float bx = q[2].position.x - x0, by = q[2].position.y - y0;
        const float cx = q[3].position.x - q[1].position.x, cy = q[3].position.y - q[1].position.y;
        const float dx = q[3].position.x - q[2].position.x, dy = q[3].position.y - q[2].position.y;
        const float longest =
            std::max(std::max(ax * ax + ay * ay, bx * bx + by * by), std::max(cx * cx + cy * cy, dx * dx + dy * dy));
        // Not "<= kBound": a NaN side goes on to the exact count, which leaves it alone.
        if (!(longest <= kBound) && ax != 0 && ay != 0) return true;
    }
    return false;
}

}  // namespace

bool splitLongRotatedQuads(const SDL_Vertex* in, size_t quads, std::vector<SDL_Vertex>& out) {
    if (!mayHoldLongRotatedQuad(in, quads)) return false;
    size_t total = 0;
    bool any = false;
    for (size_t k = 0; k < quads; ++k) {
        int n, m;
        pieces(in + 4 * k, n, m);
        total += size_t(n) * size_t(m);
        any = any || n * m > 1;
    }
    if (!any) return false;
    out.clear();
    out.reserve(total * 4);
    for (size_t k = 0; k < quads; ++k) {
        const SDL_Vertex* q = in + 4 * k;
        int n, m;
        pieces(q, n, m);
        if (n * m == 1) {
            out.insert(out.end(), q, q + 4);
            continue;
        }
        for (int j = 0; j < m; ++j) {
            const float t0 = float(j) / float(m), t1 = float(j + 1) / float(m);
            for (int i = 0; i < n; ++i) {
                const float s0 = float(i) / float(n), s1 = float(i + 1) / float(n);
                out.push_back(at(q, s0, t0));
                out.push_back(at(q, s1, t0));
                out.push_back(at(q, s0, t1));
                out.push_back(at(q, s1, t1));
            }
        }
    }
    return true;
}

}  // namespace engine
