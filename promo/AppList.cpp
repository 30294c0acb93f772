#include "promo/AppList.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/base/Log.h"
#include "engine/json/Json.h"

using engine::log;

namespace promo {

// Indexed by entry, in step with the rows of kBuiltInPackages, so reordering one table means
// reordering the others.
const std::array<const char*, kEntries> yx = {"x1", "x2", "x3", "x4", "x5", "x6", "x1", "x1", "x7", "x8"};
const std::array<const char*, kEntries> xx = {"p1", "p2", "p3", "p4", "p5", "p6", "x1", "x1", "p7", "p8"};

// Invented apps of our own studio, under the reserved example domain. Entries 6 and 7 of each tab
// are hidden and repeat the first tab's first app.
const std::array<const char*, 2 * kEntries> kBuiltInPackages = {
    "org.example.planetpuzzle",   "org.example.starcatcher",       "org.example.rocketpainter",
    "org.example.spacewalk",      "org.example.sunnyday",          "org.example.ringworld",
    "org.example.planetpuzzle",   "org.example.planetpuzzle",      "org.example.moonrocks",
    "org.example.cometchase",     "org.example.letterlanding",     "org.example.countingstars",
    "org.example.shapeorbit",     "org.example.numbercomet",       "org.example.colourcosmos",
    "org.example.abcrocket",      "org.example.planetpuzzle",      "org.example.planetpuzzle",
    "org.example.lowercaselunar", "org.example.spellingsatellite",
};

namespace {

// The integer value of a JSON number, when it lies in the 32-bit range (fractions dropped).
std::optional<int> int32Of(const nlohmann::json& v) {
    // Tested before is_number_integer, which is also true for unsigned values. Read as int64_t,
    // 18446744073709551615 would turn into -1 and pass the range test.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > uint64_t(INT32_MAX)) return std::nullopt;
        return int(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
        return int(i);
    }
    if (v.is_number_float()) {
        // Truncating first lets 2147483647.9 through as 2147483647. The range is checked before
        // the cast, since converting a double that doesn't fit an int is undefined behaviour.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < double(INT32_MIN) || d > double(INT32_MAX)) return std::nullopt;
        return int(d);
    }
    return std::nullopt;
}

}  // namespace

AppListReply parseAppList(std::string_view body) {
    AppListReply reply;
    // Catches "[]" and "{}" too, so an empty list of two bytes is reported as tooShort and not as
    // a list.
    if (body.size() <= 2) {
        log("----- -getNetAppResponse data isnull return!");
        reply.tooShort = true;
        return reply;
    }
    std::optional<nlohmann::json> root = engine::json::parse(body, "the app list reply");
    log("UIDating:: ...Json_getItem ");
    // A lone number or string is valid JSON but has no members to read. Returning here leaves
    // hasList false.
    if (!root || !(root->is_array() || root->is_object()) || root->empty()) return reply;
    log("UIDating oba->size:%i", int(root->size() > size_t(INT32_MAX) ? INT32_MAX : root->size()));
    if (root->size() > kMaxApps)
        log("UIDating: the app list reply has %zu members; only the first %zu are read", root->size(), kMaxApps);
    size_t index = 0;
    // For an object root this visits the values in key order and ignores the keys.
    for (const nlohmann::json& member : *root) {
        // Counts members looked at, not apps kept, so skipped ones use up the limit as well. The
        // index is raised before the checks, which makes the logged numbers start at 1.
        if (index >= kMaxApps) break;
        ++index;
        if (!member.is_object()) {
            log("UIDating: app list member %zu is not an object; skipped", index);
            continue;
        }
        MAppmodel app;
        auto name = member.find("packagename");
        if (name != member.end() && name->is_string()) {
            app.packagename = name->get<std::string>();
            log("packagename:%s", app.packagename.c_str());
        }
        auto icon = member.find("iconurl");
        if (icon != member.end() && icon->is_string()) {
            app.iconurl = icon->get<std::string>();
            log("iconurl:%s", app.iconurl.c_str());
        }
        auto pos = member.find("posid");
        // A posid that is missing or not a number leaves the default 0, the first tab's first
        // entry. Only a number outside the range drops the member.
        if (pos != member.end() && pos->is_number()) {
            std::optional<int> v = int32Of(*pos);
            if (!v) {
                log("UIDating: app list member %zu has a posid outside the 32-bit range; skipped", index);
                continue;
            }
            app.posid = *v;
            log("posid:%i", app.posid);
        }
        // An empty identifier would replace a built-in one with nothing the host can show.
        if (app.packagename.empty()) {
            log("UIDating: app list member %zu has no package name; skipped", index);
            continue;
        }
        reply.apps.push_back(std::move(app));
    }
    reply.hasList = !reply.apps.empty();
    return reply;
}

// The slots hold pointers into `apps`, so that vector must stay alive and unchanged while they are
// used.
std::vector<AppSlot> appSlots(const std::vector<MAppmodel>& apps, int mode) {
    std::vector<AppSlot> slots;
    for (const MAppmodel& app : apps) {
        // Needed before the remainder: in C++ -1 % 20 is -1, which would pass the upper check
        // below as an entry.
        if (app.posid < 0) continue;
        // Posid 23 gives tab 1, entry 3, and 45 gives tab 1, entry 5. Posid 12 belongs to tab 0,
        // but its entry 12 is past the last one and is left out.
        const int group = app.posid >= 20 ? 1 : 0;
        if (group != mode) continue;
        const int entry = app.posid % 20;
        if (entry >= kEntries) continue;
        slots.push_back(AppSlot{entry, &app});
    }
    return slots;
}

}  // namespace promo
