// Closing the holes of a list whose entries know their place as a number: their index plus a
// base the list keeps. Removals leave null entries (holes) so that nothing behind them moves;
// once there are enough of them, the list is closed up in one pass.
//
// The holes in front are taken up by raising the base, so the entries before the next hole keep
// their number and are not written: a teardown from the front touches only what it removed,
// never the (possibly long cold) entries behind it.
#pragma once

#include <cstddef>
#include <utility>

namespace engine {

// Moves the non-null entries of `list` to its front in order and shrinks it to them. For each
// entry whose number changes, calls renumber(entry, k), where k + the old base is its new number.
// Returns how far the base is to be raised (the holes that were in front).
template <class List, class Renumber>
size_t closeHoles(List& list, Renumber renumber) {
    const size_t size = list.size();
    size_t i = 0;
    while (i < size && !list[i]) ++i;
    const size_t lead = i;
    size_t j = 0;
    for (; i < size; ++i) {
        if (!list[i]) continue;
        if (i != j + lead) renumber(list[i], j + lead);
        if (i != j) list[j] = std::move(list[i]);
        ++j;
    }
    list.resize(j);
    return lead;
}

}  // namespace engine
