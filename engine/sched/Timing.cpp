#include "engine/sched/Timing.h"

#include <charconv>

namespace engine::timing {

double seconds(float s) {
    if (std::isnan(s)) return 0;
    if (std::isinf(s)) return double(s);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, s);
    if (ec != std::errc()) return double(s);
    double d = double(s);
    std::from_chars(buf, end, d);
    return d;
}

}  // namespace engine::timing
