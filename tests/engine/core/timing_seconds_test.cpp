// Time arithmetic: a float duration read as its shortest decimal, through to_chars and through
// the printf path of standard libraries without floating-point to_chars (the web build's).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/sched/Timing.h"

using namespace engine;

TEST(TimingSeconds, DecimalsComeBackAsTheirDecimal) {
    struct Case {
        float in;
        double out;
    } cases[] = {{0.1f, 0.1},
                 {0.8f, 0.8},
                 {1.0f / 60, 0.016666668},
                 {2.5f, 2.5},
                 {0.0f, 0.0},
                 {-0.3f, -0.3},
                 {1e-7f, 1e-7},
                 {1e-45f, 1e-45},
                 {8388607.5f, 8388607.5},
                 {51031448.0f, 51031448.0},
                 {3.4028235e38f, double(3.4028235e38f)}};
    for (const Case& c : cases) {
        EXPECT_EQ(timing::seconds(c.in), c.out) << c.in;
        EXPECT_EQ(timing::secondsByDigits(c.in), c.out) << c.in;
    }
}

TEST(TimingSeconds, NonFiniteValues) {
    const float inf = std::numeric_limits<float>::infinity();
    for (auto f : {timing::seconds, timing::secondsByDigits}) {
        EXPECT_EQ(f(std::numeric_limits<float>::quiet_NaN()), 0.0);
        EXPECT_EQ(f(inf), double(inf));
        EXPECT_EQ(f(-inf), -double(inf));
    }
}

// Both paths agree over a spread of every kind of finite float: subnormal, small, large, both
// signs.
TEST(TimingSeconds, PrintfPathMatchesToChars) {
    int compared = 0;
    for (uint64_t bits = 0; bits < 0x100000000ull; bits += 2654435) {
        const uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (!std::isfinite(f)) continue;
        ASSERT_EQ(timing::secondsByDigits(f), timing::seconds(f)) << "bits 0x" << std::hex << b;
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}
