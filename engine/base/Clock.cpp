#include "engine/base/Clock.h"

namespace engine {

namespace {
bool gVirtual = false;
// Holds fractions so that short steps add up: from 100, two advances of 0.5 make now() return 100,
// then 101.
double gVirtualNow = 0;
}  // namespace

time_t Clock::now() { return gVirtual ? static_cast<time_t>(gVirtualNow) : std::time(nullptr); }
void Clock::setVirtual(double epochSeconds) {
    gVirtual = true;
    gVirtualNow = epochSeconds;
}
void Clock::setReal() { gVirtual = false; }
bool Clock::isVirtual() { return gVirtual; }
void Clock::advance(double seconds) {
    if (gVirtual) gVirtualNow += seconds;
}

std::tm Clock::localNow() {
    time_t t = now();
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace engine
