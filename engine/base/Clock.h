#pragma once
// Wall clock seen by the game (`time`, local date). On the desktop it is the system clock; the
// headless runner and tests set a virtual clock that only advances with the frames stepped, so
// runs repeat exactly.
#include <ctime>

namespace engine {

class Clock {
public:
    // Seconds since the epoch, like time(nullptr).
    static time_t now();
    // Switches to a virtual clock starting at `epochSeconds`.
    static void setVirtual(double epochSeconds);
    // Back to the system clock.
    static void setReal();
    static bool isVirtual();
    // Advances the virtual clock (the director calls it with each frame's dt); no-op when real.
    static void advance(double seconds);
    // Local time of now(), like localtime_r.
    static std::tm localNow();
};

}  // namespace engine
