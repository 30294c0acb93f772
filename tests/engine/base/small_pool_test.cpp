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
        for (std::size_t size : kSizes)
            cells.push_back({static_cast<unsigned char*>(small_pool::allocate(size)), size});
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
        if (c.size % 16 == 0) { EXPECT_EQ(at % 16, 0u) << c.size; }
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
    void* out = small_pool::allocate(8);  // one cell out: the pool does not start over
    void* a = small_pool::allocate(56);
    small_pool::deallocate(a, 56);
    EXPECT_EQ(small_pool::allocate(56), a);  // the same cell, at once
    void* b = small_pool::allocate(60);      // another size (64) does not take it
    EXPECT_NE(b, a);
    small_pool::deallocate(a, 56);
    small_pool::deallocate(b, 60);
    small_pool::deallocate(out, 8);
}

// Each case runs on a thread of its own, whose pool starts empty.
template <class F>
void onNewThread(F f) {
    std::thread(f).join();
}

TEST(SmallPool, OnceEveryCellIsBackItStartsOverFromItsFirstBlock) {
    if (!small_pool::enabled()) GTEST_SKIP() << "the pool is off under AddressSanitizer";
    onNewThread([] {
        // Some 50 KiB: several blocks.
        const std::vector<Cell> first = takeMixed(30);
        const std::size_t held = small_pool::usage().held;
        // Given back in another order than taken: every other one, then the rest backwards.
        for (std::size_t i = 1; i < first.size(); i += 2) small_pool::deallocate(first[i].p, first[i].size);
        for (std::size_t i = first.size(); i-- > 0;)
            if (i % 2 == 0) small_pool::deallocate(first[i].p, first[i].size);
        // The same cells, in the order made, in the blocks it already had.
        const std::vector<Cell> again = takeMixed(30);
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i].p, first[i].p) << "cell " << i;
        EXPECT_EQ(small_pool::usage().held, held);
        expectIntact(again);
        giveBack(again);
    });
}

TEST(SmallPool, DoesNotStartOverWhileACellIsOut) {
    if (!small_pool::enabled()) GTEST_SKIP() << "the pool is off under AddressSanitizer";
    onNewThread([] {
        std::vector<Cell> cells = takeMixed(30);
        const Cell out = cells[cells.size() / 2];
        std::vector<Cell> rest;
        for (const Cell& c : cells)
            if (c.p != out.p) rest.push_back(c);
        giveBack(rest);
        // Every cell but one is back: what is taken now must not overlap the one still out.
        std::vector<Cell> all = takeMixed(30);
        all.insert(all.begin(), out);
        fill(all);
        expectIntact(all);
        giveBack(all);
    });
}

TEST(SmallPool, CellsThatCrossThreadsKeepBothPoolsFromStartingOver) {
    if (!small_pool::enabled()) GTEST_SKIP() << "the pool is off under AddressSanitizer";
    onNewThread([] {
        void* f = small_pool::allocate(24);
        void* g = small_pool::allocate(24);
        onNewThread([f] {
            void* x = small_pool::allocate(24);
            void* y = small_pool::allocate(24);
            small_pool::deallocate(f, 24);  // another pool's cell joins this one's list
            small_pool::deallocate(y, 24);
            small_pool::deallocate(x, 24);
            // Its own are all back, but it keeps serving its list, the other's cell included:
            // starting over would have lost that one.
            EXPECT_EQ(small_pool::allocate(24), x);
            EXPECT_EQ(small_pool::allocate(24), y);
            EXPECT_EQ(small_pool::allocate(24), f);
        });
        // f never came back here: this pool goes on with its list and never hands out f's place,
        // which the other pool took.
        small_pool::deallocate(g, 24);
        void* h = small_pool::allocate(24);
        EXPECT_EQ(h, g);
        void* i = small_pool::allocate(24);
        EXPECT_NE(i, f);
        EXPECT_NE(i, g);
        small_pool::deallocate(h, 24);
        small_pool::deallocate(i, 24);
    });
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
