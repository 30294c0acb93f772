// The small-object pool: every object gets bytes of its own, aligned as its type needs, and freed
// cells serve the next object of their size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/SmallPool.h"

using namespace engine;

namespace {

struct Cell {
    unsigned char* p;
    std::size_t size;
};

// Fills each cell with its own index's byte, in order: a cell that overlaps an earlier one
// changes that one's bytes.
void fill(const std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) std::memset(cells[i].p, int(i & 0xff), cells[i].size);
}

// Cells of mixed sizes, each filled with its own byte.
std::vector<Cell> takeMixed(int rounds) {
    static constexpr std::size_t kSizes[] = {1, 8, 9, 16, 24, 40, 56, 64, 88, 192, 216, 500, 512};
    std::vector<Cell> cells;
    for (int r = 0; r < rounds; ++r)
        for (std::size_t size : kSizes) cells.push_back({static_cast<unsigned char*>(small_pool::allocate(size)), size});
    fill(cells);
    return cells;
}

void expectIntact(const std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t b = 0; b < cells[i].size; ++b)
            ASSERT_EQ(cells[i].p[b], (unsigned char)(i & 0xff)) << "cell " << i << " of " << cells[i].size << " bytes";
}

void giveBack(const std::vector<Cell>& cells) {
    for (const Cell& c : cells) small_pool::deallocate(c.p, c.size);
}

}  // namespace

TEST(SmallPool, CellsAreAlignedForTheirSizeAndNeverOverlap) {
    // Enough rounds to fill several blocks, then half given back and taken again in other sizes.
    std::vector<Cell> cells = takeMixed(300);
    for (const Cell& c : cells) {
        const auto at = reinterpret_cast<std::uintptr_t>(c.p);
        EXPECT_EQ(at % 8, 0u) << c.size;
        if (c.size % 16 == 0) {
            EXPECT_EQ(at % 16, 0u) << c.size;
        }
    }
    expectIntact(cells);
    std::vector<Cell> kept, freed;
    for (std::size_t i = 0; i < cells.size(); ++i) (i % 2 ? freed : kept).push_back(cells[i]);
    giveBack(freed);
    std::vector<Cell> all = kept;
    for (const Cell& c : takeMixed(150)) all.push_back(c);
    fill(all);
    expectIntact(all);
    giveBack(all);
}

TEST(SmallPool, AFreedCellServesTheNextObjectOfItsSize) {
    if (!small_pool::enabled()) GTEST_SKIP() << "the pool is off under AddressSanitizer";
    void* a = small_pool::allocate(56);
    small_pool::deallocate(a, 56);
    EXPECT_EQ(small_pool::allocate(56), a);           // the same cell, at once
    void* b = small_pool::allocate(60);               // another size (64) does not take it
    EXPECT_NE(b, a);
    small_pool::deallocate(a, 56);
    small_pool::deallocate(b, 60);
}

TEST(SmallPool, UsageCountsWhatIsHandedOutAndLargeSizesGoToTheHeap) {
    if (!small_pool::enabled()) GTEST_SKIP() << "the pool is off under AddressSanitizer";
    const small_pool::Usage before = small_pool::usage();
    void* small = small_pool::allocate(41);  // served as 48
    void* large = small_pool::allocate(small_pool::kMaxSize + 1);
    const small_pool::Usage during = small_pool::usage();
    EXPECT_EQ(during.inUse - before.inUse, 48u);
    EXPECT_EQ(during.allocations - before.allocations, 1u);
    std::memset(large, 0, small_pool::kMaxSize + 1);
    small_pool::deallocate(large, small_pool::kMaxSize + 1);
    small_pool::deallocate(small, 41);
    small_pool::deallocate(nullptr, 41);
    EXPECT_EQ(small_pool::usage().inUse, before.inUse);
}

TEST(SmallPool, MemoryFreedOnAnotherThreadIsSound) {
    // Taken here, given back there, taken again there and here: each thread's pool only holds
    // cells of the right size, so nothing overlaps.
    std::vector<Cell> cells = takeMixed(40);
    std::thread([&] {
        giveBack(cells);
        std::vector<Cell> theirs = takeMixed(40);
        expectIntact(theirs);
        giveBack(theirs);
    }).join();
    std::vector<Cell> ours = takeMixed(40);
    expectIntact(ours);
    giveBack(ours);
}
