#include "engine/base/SmallPool.h"

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SOLAR_SMALL_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLAR_SMALL_POOL 0
#endif
#endif
#ifndef SOLAR_SMALL_POOL
#define SOLAR_SMALL_POOL 1
#endif

namespace engine::small_pool {

#if SOLAR_SMALL_POOL
namespace {
// Sizes are served in steps of 8 bytes. A cell is aligned to the largest power of two that
// divides its size, up to 16: an object's size is a multiple of its alignment, so each object is
// aligned as its type needs, and the classes made of pointers and floats (aligned to 8) waste no
// bytes on rounding.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kClasses = kMaxSize / kGrain;
// 16 KiB blocks, aligned to their size, so that a cell's block (and the pool that owns it) is
// found from the cell's address. They are cut from chunks of kChunkBlocks taken at once from
// operator new, with one block more to align them: an aligned new per block would leave the
// heap's own small pieces between the blocks, where other objects would then be placed. The
// system gives a chunk's pages only as its blocks come into use.
constexpr std::size_t kBlock = 16 * 1024;
constexpr std::size_t kChunkBlocks = 16;
static_assert(kBlock % 16 == 0 && (kBlock & (kBlock - 1)) == 0);

struct FreeCell {
    FreeCell* next;
};

// At the start of each block, 16 bytes so that the cells after it can start on 16.
struct BlockHead {
    std::uint64_t owner;  // the id of the pool that took it
    BlockHead* next;      // the pool's next block, in the order it took them
};
static_assert(sizeof(BlockHead) == 16);

// Plain data, zero at the start of a thread and never destroyed: usable until the thread's very
// end, also from other objects' destructors.
struct Pool {
    FreeCell* free[kClasses];
    char* next;  // the unused rest of the current block
    char* end;
    BlockHead* first;    // the blocks, in the order taken
    BlockHead* current;  // the block `next` is in
    char* chunkNext;     // the blocks not yet used of the last chunk
    char* chunkEnd;
    std::uint64_t id;  // unique over the process (a thread's storage may be reused by the next)
    std::size_t live;  // own cells handed out and not had back
    bool mixed;        // has had back a cell of another thread's pool
    std::size_t held, inUse, allocations;
};
thread_local Pool tPool;
std::atomic<std::uint64_t> gLastId{0};

std::size_t sizeClass(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
std::size_t cellBytes(std::size_t c) { return (c + 1) * kGrain; }
std::size_t cellAlign(std::size_t bytes) { return bytes % 16 == 0 ? 16 : 8; }
std::uintptr_t alignUp(const char* p, std::size_t align) {
    return (reinterpret_cast<std::uintptr_t>(p) + align - 1) & ~std::uintptr_t(align - 1);
}
BlockHead* blockOf(const void* cell) {
    return reinterpret_cast<BlockHead*>(reinterpret_cast<std::uintptr_t>(cell) & ~std::uintptr_t(kBlock - 1));
}

// Makes `block` the one cells are cut from, from its start.
void enter(Pool& pool, BlockHead* block) {
    pool.current = block;
    pool.next = reinterpret_cast<char*>(block + 1);
    pool.end = reinterpret_cast<char*>(block) + kBlock;
}

// The next block after the current one: a block kept from before the pool last started over,
// or a new one.
void advance(Pool& pool) {
    if (pool.current && pool.current->next) {
        enter(pool, pool.current->next);
        return;
    }
    if (!pool.id) pool.id = gLastId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (pool.chunkNext == pool.chunkEnd) {
        constexpr std::size_t bytes = (kChunkBlocks + 1) * kBlock;
        char* chunk = static_cast<char*>(::operator new(bytes));
        pool.held += bytes;
        pool.chunkNext = reinterpret_cast<char*>(alignUp(chunk, kBlock));
        pool.chunkEnd = pool.chunkNext + kChunkBlocks * kBlock;
    }
    auto* block = reinterpret_cast<BlockHead*>(pool.chunkNext);
    pool.chunkNext += kBlock;
    block->owner = pool.id;
    block->next = nullptr;
    (pool.current ? pool.current->next : pool.first) = block;
    enter(pool, block);
}

// Every cell the pool handed out is back, and it holds no other pool's: it forgets its free
// lists and cuts cells from its first block again, so the next scene lies in the order it is
// made, however the last one was freed.
void startOver(Pool& pool) {
    for (FreeCell*& head : pool.free) head = nullptr;
    enter(pool, pool.first);
}

// A cell came back to this thread's pool: it counts one of its own back, or notes another's.
void cameBack(Pool& pool, const void* cell) {
    if (blockOf(cell)->owner != pool.id) {
        pool.mixed = true;
        return;
    }
    if (--pool.live == 0 && !pool.mixed) startOver(pool);
}
}  // namespace

void* allocate(std::size_t size) {
    if (size > kMaxSize) return ::operator new(size);
    Pool& pool = tPool;
    const std::size_t c = sizeClass(size);
    const std::size_t bytes = cellBytes(c);
    pool.inUse += bytes;
    ++pool.allocations;
    if (FreeCell* cell = pool.free[c]) {
        pool.free[c] = cell->next;
        ++pool.live;  // counted also when it is another pool's: this pool is then mixed, and never starts over
        return cell;
    }
    const std::size_t align = cellAlign(bytes);
    std::uintptr_t at = alignUp(pool.next, align);
    if (!pool.next || at + bytes > reinterpret_cast<std::uintptr_t>(pool.end)) {
        // What is left of the old block (less than the largest size) is left unused.
        advance(pool);
        at = alignUp(pool.next, align);
    }
    pool.next = reinterpret_cast<char*>(at + bytes);
    ++pool.live;
    return reinterpret_cast<void*>(at);
}

void deallocate(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > kMaxSize) {
        ::operator delete(p);
        return;
    }
    Pool& pool = tPool;
    const std::size_t c = sizeClass(size);
    pool.inUse -= cellBytes(c);
    auto* cell = static_cast<FreeCell*>(p);
    cell->next = pool.free[c];
    pool.free[c] = cell;
    cameBack(pool, p);
}
// Its size is unknown, so it goes on no list. Nor is it counted back: it may even be the heap's
// (a size above kMaxSize), so nothing of it is read, and the pool does not start over again.
void abandon(void*) noexcept {}
Usage usage() noexcept { return {tPool.held, tPool.inUse, tPool.allocations}; }
bool enabled() noexcept { return true; }
#else
void* allocate(std::size_t size) { return ::operator new(size); }
// Sized where the compiler offers it, so that AddressSanitizer checks that every delete gives the
// size its new took.
void deallocate(void* p, std::size_t size) noexcept {
#if defined(__cpp_sized_deallocation)
    ::operator delete(p, size);
#else
    (void)size;
    ::operator delete(p);
#endif
}
void abandon(void* p) noexcept { ::operator delete(p); }
Usage usage() noexcept { return {0, 0, 0}; }
bool enabled() noexcept { return false; }
#endif

}  // namespace engine::small_pool
