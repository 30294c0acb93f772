#include "engine/sched/Timing.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace engine::timing {

// From 2^23 up every float is a whole number: its exact value is its reading (to_chars would
// print it whole in fixed form, or shortest in scientific form, depending on the length).
constexpr float kWhole = 8388608.0f;

double secondsByDigits(float s) {
    if (std::isnan(s)) return 0;
    if (std::isinf(s) || std::fabs(s) >= kWhole) return double(s);
    // The fewest significant digits that read back as the same float are its shortest decimal;
    // %.*g rounds correctly, so that form is also the nearest one of its length. Nine digits
    // always round-trip a float.
    char buf[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(s));
        if (std::strtof(buf, nullptr) == s) break;
    }
    return std::strtod(buf, nullptr);
}

double seconds(float s) {
#if defined(__cpp_lib_to_chars)
    if (std::isnan(s)) return 0;
    if (std::isinf(s) || std::fabs(s) >= kWhole) return double(s);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, s);
    if (ec != std::errc()) return double(s);
    double d = double(s);
    std::from_chars(buf, end, d);
    return d;
#else
    // Standard libraries without floating-point to_chars (the web build's).
    return secondsByDigits(s);
#endif
}

}  // namespace engine::timing
