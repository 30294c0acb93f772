#pragma once
// Asking the memory system early for what a loop will read a few items on: hints only, they change
// nothing the program computes. What they buy: in a scene far larger than the caches (tens of
// thousands of sprites) the walk and a teardown would otherwise wait on memory for every node;
// when it matters: only there (the game's screens, 16 to 30 nodes, stay in the caches whatever
// is asked). Used by the scene walk (Node::visit) and by child removal.
#include <cstddef>

namespace engine::cache_ahead {

constexpr std::size_t kLine = 64;

// Every cache line of the kBytes bytes from p (for 128 bytes not on a line boundary: three).
template <std::size_t kBytes>
__attribute__((always_inline)) inline void askForBytes(const void* p) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t off = 0; off < kBytes; off += kLine) __builtin_prefetch(c + off);
    __builtin_prefetch(c + kBytes - 1);
}

// `lines` whole lines from p, asked one by one from a loop that is not unrolled: eight requests
// issued back to back made a removal of 100,000 children slower than asking for nothing (about 80
// against 70 us per 1,000; 61 from the loop).
inline void askForLines(const void* p, std::size_t lines) {
    const char* c = static_cast<const char*>(p);
#pragma GCC unroll 1
    for (std::size_t k = 0; k < lines; ++k) __builtin_prefetch(c + k * kLine);
}

}  // namespace engine::cache_ahead
