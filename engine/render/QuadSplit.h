#pragma once
// A step before a batch reaches SDL_RenderGeometry: SDL's software renderer draws a rotated
// textured quad wrongly once its sides grow long (from about 550 pixels, with its frame near the
// far edge of a 2048-wide atlas the texture lookup wraps and the quad comes out dark). Such quads
// are drawn as a grid of smaller ones that cover the same pixels with the same texture mapping.
// The renderer runs it on SDL's software renderer alone, and only on batches that hold a quad
// long enough to be hit (Renderer::putRect's reach); other renderers draw such quads right.
//
// A batch is 4 vertices a quad, drawn as triangles (0 1 2) and (2 1 3): vertices 0 and 3 are
// opposite corners, as are 1 and 2.
#include <SDL.h>

#include <cstddef>
#include <vector>

namespace engine {

// Longest side, in pixels, of a rotated quad drawn as it is.
constexpr float kMaxRotatedQuadSide = 256.0f;

// When any of the `quads` quads at `in` is rotated (no side parallel to the pixel axes) with a side
// longer than kMaxRotatedQuadSide, writes the whole batch to `out` with those quads split into
// pieces no longer than that (in the same vertex order) and returns true. Otherwise leaves `out`
// alone and returns false: the batch is drawn as it is.
bool splitLongRotatedQuads(const SDL_Vertex* in, size_t quads, std::vector<SDL_Vertex>& out);

}  // namespace engine
