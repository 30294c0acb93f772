// PagedArray: elements stay where they are while it grows, and it holds at most one page more than
// it uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/base/PagedArray.h"

using namespace engine;

namespace {

// Pages of 4, so that every case crosses several page ends.
using Small = PagedArray<uint32_t, 4>;

Small filled(uint32_t n) {
    Small a;
    for (uint32_t i = 0; i < n; ++i) a.push_back(i * 10);
    return a;
}

}  // namespace

TEST(PagedArray, ElementsKeepTheirPlaceWhileItGrows) {
    Small a;
    std::vector<uint32_t*> places;
    for (uint32_t i = 0; i < 37; ++i) {
        a.push_back(i * 10);
        places.push_back(&a[i]);
    }
    ASSERT_EQ(a.size(), 37u);
    for (uint32_t i = 0; i < 37; ++i) {
        EXPECT_EQ(places[i], &a[i]) << i;
        EXPECT_EQ(a[i], i * 10) << i;
    }
    // Pages hold consecutive elements.
    EXPECT_EQ(a.page(2), &a[8]);
    EXPECT_EQ(a.page(2) + 3, &a[11]);
}

TEST(PagedArray, ShrinkKeepsTheFrontAndGrowsAgainAfterIt) {
    struct Case {
        uint32_t size, shrinkTo;
    };
    for (const Case c : {Case{9, 9}, Case{9, 8}, Case{9, 4}, Case{9, 3}, Case{9, 0}, Case{4, 0}, Case{0, 0}}) {
        Small a = filled(c.size);
        a.shrink(c.shrinkTo);
        ASSERT_EQ(a.size(), c.shrinkTo) << c.size << " to " << c.shrinkTo;
        for (uint32_t i = 0; i < c.shrinkTo; ++i) EXPECT_EQ(a[i], i * 10);
        // What is appended next follows the kept front, over the page that was kept and new ones.
        for (uint32_t i = c.shrinkTo; i < c.shrinkTo + 9; ++i) a.push_back(i * 10 + 1);
        for (uint32_t i = 0; i < c.shrinkTo + 9; ++i)
            EXPECT_EQ(a[i], i < c.shrinkTo ? i * 10 : i * 10 + 1) << c.size << " to " << c.shrinkTo << " at " << i;
    }
}

TEST(PagedArray, ClearEmptiesItForReuse) {
    Small a = filled(11);
    a.clear();
    EXPECT_TRUE(a.empty());
    a.push_back(7);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], 7u);
}
