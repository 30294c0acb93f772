#pragma once
// Four floats in one register, for the scene walk's quads, where each step of the arithmetic is the
// same for the two coordinates of a point or for two points at once.
//
// Contract: every lane operation is the single-precision IEEE operation of the scalar operator, so
// a value computed here is bit for bit the value of the same expression in float; only the
// grouping into lanes is new. (Nothing is fused into a multiply-add, in lanes or in scalars: the
// tree builds as ISO C++, where GCC contracts no expression, and x86-64's baseline has no fused
// instruction anyway.)
//
// GCC's and Clang's vector extensions: SSE on x86-64, NEON on arm64, and lane-by-lane scalar code
// where the target has neither (the browser build without SIMD).
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace engine::float4 {

typedef float F4 __attribute__((vector_size(16)));
typedef float F2 __attribute__((vector_size(8)));
typedef uint32_t U4 __attribute__((vector_size(16)));

// Two floats from memory into lanes 0 and 1 (lanes 2 and 3 unspecified).
__attribute__((always_inline)) inline F4 load2(const void* p) {
    F2 x;
    std::memcpy(&x, p, sizeof x);
    return __builtin_shufflevector(x, x, 0, 1, -1, -1);
}
__attribute__((always_inline)) inline F4 load4(const void* p) {
    F4 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
// Lanes 0 and 1, or 2 and 3, to memory (8 bytes, any alignment).
__attribute__((always_inline)) inline void storeLow(void* p, F4 v) {
    const F2 x = __builtin_shufflevector(v, v, 0, 1);
    std::memcpy(p, &x, sizeof x);
}
__attribute__((always_inline)) inline void storeHigh(void* p, F4 v) {
#if defined(__SSE__)
    _mm_storeh_pi(static_cast<__m64*>(p), v);
#else
    const F2 x = __builtin_shufflevector(v, v, 2, 3);
    std::memcpy(p, &x, sizeof x);
#endif
}

// |x| lane by lane (the sign bit cleared, as std::fabs).
__attribute__((always_inline)) inline F4 abs(F4 v) {
    constexpr uint32_t kMagnitude = 0x7fffffffu;
    return F4(U4(v) & U4{kMagnitude, kMagnitude, kMagnitude, kMagnitude});
}
// (x, -y, z, w): the sign bit of lane 1 flipped, as unary minus.
__attribute__((always_inline)) inline F4 negateLane1(F4 v) { return F4(U4(v) ^ U4{0, 0x80000000u, 0, 0}); }
// `a > b ? a : b` lane by lane: b where a is NaN (so a running largest value given as b is never
// lost to a NaN a).
__attribute__((always_inline)) inline F4 max(F4 a, F4 b) { return a > b ? a : b; }
}  // namespace engine::float4
