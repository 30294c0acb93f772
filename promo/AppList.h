#pragma once
// The more-games panel's app list: the built-in set and the promotion server's reply.
//
// The reply is parsed and placed by plain functions of bytes and values, with no panel, scene or
// network, so they can be tested and fuzzed on their own: parseAppList reads a reply body,
// appSlots says which panel entry each app fills.
#include <array>
#include <string>
#include <string_view>
#include <vector>

// One promoted app from the server.
class MAppmodel {
public:
    // Position id: 20 and above the second tab, lower the first; the entry is posid % 20.
    int posid = 0;
    std::string packagename;  // Android package identifier
    std::string iconurl;      // address of the icon picture
};

namespace promo {

constexpr int kEntries = 10;  // apps per tab
// Members of a reply beyond this many are dropped (logged).
constexpr size_t kMaxApps = 300;

// Local icon names by entry ("gmore/dt/<name>.qjpg"): yx the first tab's, xx the second tab's.
extern const std::array<const char*, kEntries> yx;
extern const std::array<const char*, kEntries> xx;
inline const std::array<const char*, kEntries>& kFirstTabIcons = yx;
inline const std::array<const char*, kEntries>& kSecondTabIcons = xx;
// The built-in package identifiers: rows 0-9 the first tab's entries, 10-19 the second tab's.
extern const std::array<const char*, 2 * kEntries> kBuiltInPackages;

struct AppListReply {
    // The body is 2 bytes or fewer: no data, nothing is bound.
    bool tooShort = false;
    // The body held at least one usable app: `apps` replaces the list held so far. Otherwise the
    // held list stays as it is (a body that is not JSON, or a root with no usable member).
    bool hasList = false;
    std::vector<MAppmodel> apps;  // in reply order
};

// Reads a reply body: a JSON array (or object) whose members are objects with "packagename"
// (a non-empty string), "iconurl" (a string) and "posid" (a number in the 32-bit range). A member
// of another kind, or without a usable "packagename" or "posid", is skipped (logged); "iconurl" of
// another type is taken as absent. Logs each app read.
AppListReply parseAppList(std::string_view body);

// Where an app goes in a panel of `mode` (0 first tab, 1 second tab).
struct AppSlot {
    int entry = 0;  // 0 to 9
    const MAppmodel* app = nullptr;
};
// The apps of `apps` that belong to the tab of `mode`, in list order (a later app for the same
// entry overrides an earlier one when applied in order). Negative posids and entries outside
// 0 to 9 are left out: the panel has no entry for them.
std::vector<AppSlot> appSlots(const std::vector<MAppmodel>& apps, int mode);

}  // namespace promo
