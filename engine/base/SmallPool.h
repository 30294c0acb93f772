#pragma once
// Memory for the many small objects a scene is made of: its nodes and their actions, and the
// scheduler's entries and the event listeners of its nodes. A scene of thousands of sprites holds
// several such objects per sprite, made together and dropped together.
//
// Contract:
// - allocate(size) returns memory for `size` bytes, aligned to 16 when the size is a multiple of
//   16 and to 8 otherwise (an object's size is a multiple of its alignment, so every object up to
//   16-aligned fits); sizes above kMaxSize go to operator new.
// - deallocate(p, size) takes back what allocate(size) gave, with the same size (null is
//   ignored). Memory from anywhere else must never reach it: a cell of the wrong size would later
//   hold a larger object.
// - Freed memory waits, by size, for the next object of that size: freeing is a push, with no
//   search and no merging of neighbours. The blocks are kept for the life of the process, so the
//   memory a scene's peak took stays with the pool for the next scene (the objects of a scene
//   are a few megabytes at most).
// - Each thread has a pool of its own, so nothing is locked; memory freed on another thread than
//   the one that took it joins that thread's pool, which is sound. A thread that ends leaves its
//   free cells unused: these objects belong to the engine's main thread, which lasts as long
//   as the engine does.
// - Blocks are filled in the order objects are asked for, so the objects made together (a sprite
//   and its actions) lie together, as a fresh heap would place them, without the heap's own bytes
//   between them.
// - Once every cell a pool handed out is back, the pool starts over: its free lists are
//   forgotten and cells are cut from its first block again, then from the next ones in the order
//   it took them. So a tree built after the whole last one is gone (an engine started again, a
//   scene made after the last was dropped) lies in the order it is made, however the last one was
//   freed. A pool never starts over once it has had back another thread's cell (starting over
//   would lose that cell for good), nor once one of its own went to another pool or to abandon()
//   (it never learns that all are back).
// - Under AddressSanitizer every call goes to operator new and (sized) delete, so that a use
//   after free, or a delete with another size than its new's, is still caught.
#include <cstddef>
#include <new>

namespace engine::small_pool {

constexpr std::size_t kMaxSize = 512;

void* allocate(std::size_t size);
void deallocate(void* p, std::size_t size) noexcept;
// Memory from allocate() given back without its size (a constructor threw inside a new that
// only knows the pointer): the pool cannot tell which size it serves, so it lets it go unused.
void abandon(void* p) noexcept;

// Whether the pool serves (false under AddressSanitizer, where every call goes to the heap).
bool enabled() noexcept;

// This thread's pool, for measures: the bytes it took from operator new for its blocks, the bytes
// it has handed out and not had back (by the sizes it serves, multiples of 8), and how many
// objects it has handed out in all. Zero when the pool is off.
struct Usage {
    std::size_t held;
    std::size_t inUse;
    std::size_t allocations;
};
Usage usage() noexcept;

// The one way a class takes its objects from the pool: derive from Pooled (no size, no virtual).
// What it buys: a teardown of a scene of thousands of sprites frees each node, action, scheduled
// callback and listener with a push instead of waiting on the heap merging chunks, and a sprite
// and its actions lie together in memory, in the order they are made (callbacks and listeners in
// the order they are given). When it matters: scenes of thousands of objects (the
// benchmarks); the game's screens hold 16 to 30 nodes, where it is neither help nor harm.
struct Pooled {
    static void* operator new(std::size_t size) { return allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { deallocate(p, size); }
    // A subclass aligned beyond what operator new gives by itself is not the pool's: the heap
    // serves it.
    static void* operator new(std::size_t size, std::align_val_t a) { return ::operator new(size, a); }
    static void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { ::operator delete(p, a); }
    // new (std::nothrow) too: null when memory runs out. A constructor that throws gives the
    // memory back without its size, so the pool lets it go unused (abandon).
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        try {
            return allocate(size);
        } catch (...) { return nullptr; }
    }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { abandon(p); }
};

}  // namespace engine::small_pool
