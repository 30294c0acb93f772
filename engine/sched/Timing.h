#pragma once
// Time arithmetic shared by the scheduler and the actions.
//
// Durations reach the engine as 32-bit floats written as decimals (0.1f, 0.8f). Their binary value
// is a little off the decimal (0.1f is 0.100000001490116...), and frame steps are summed in double,
// so comparing the two directly would make a 0.1 s timer miss its tenth firing in a second of
// 1/60 s frames. Both sides are therefore brought to double: the float is read back as the
// shortest decimal that names it (0.1f -> 0.1), and "reached" allows for the rounding of long
// sums (a few ulps, far below any frame step).
#include <algorithm>
#include <cmath>

namespace engine::timing {

// The float as the double of its shortest decimal form; from 2^23 up (whole numbers only) its
// exact value. Non-finite: infinity stays infinity, NaN becomes 0.
double seconds(float s);
// The same through printf and strtod, for standard libraries without floating-point to_chars.
double secondsByDigits(float s);

// The least accumulated time that counts as having reached `due` (NaN for an infinite `due`, which
// is never reached). Worked out once per timer, so a per-frame check is one comparison.
inline double dueTime(double due) { return due - 1e-9 * std::max(1.0, std::fabs(due)); }

// Whether the accumulated time `t` has reached `due`.
inline bool reached(double t, double due) { return t >= dueTime(due); }

}  // namespace engine::timing
