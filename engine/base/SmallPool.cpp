#include "engine/base/SmallPool.h"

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
// 16 KiB: a small scene takes one or two blocks of each size it uses, so little memory waits
// unused, and a large one takes few allocations.
constexpr std::size_t kBlock = 16 * 1024;
static_assert(kBlock % 16 == 0);

struct FreeCell {
    FreeCell* next;
};

// Plain data, zero at the start of a thread and never destroyed: usable until the thread's very
// end, also from other objects' destructors.
struct Pool {
    FreeCell* free[kClasses];
    char* next;  // the unused rest of the current block
    char* end;
    std::size_t held, inUse, allocations;
};
thread_local Pool tPool;

std::size_t sizeClass(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
std::size_t cellBytes(std::size_t c) { return (c + 1) * kGrain; }
std::size_t cellAlign(std::size_t bytes) { return bytes % 16 == 0 ? 16 : 8; }
std::uintptr_t alignUp(const char* p, std::size_t align) {
    return (reinterpret_cast<std::uintptr_t>(p) + align - 1) & ~std::uintptr_t(align - 1);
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
        return cell;
    }
    const std::size_t align = cellAlign(bytes);
    std::uintptr_t at = alignUp(pool.next, align);
    if (!pool.next || at + bytes > reinterpret_cast<std::uintptr_t>(pool.end)) {
        // What is left of the old block (less than the largest size) is left unused.
        char* block = static_cast<char*>(::operator new(kBlock));
        pool.end = block + kBlock;
        pool.held += kBlock;
        at = alignUp(block, align);
    }
    pool.next = reinterpret_cast<char*>(at + bytes);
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
}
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
