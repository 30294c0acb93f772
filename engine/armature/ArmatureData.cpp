#include "engine/armature/ArmatureData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "engine/base/Log.h"
#include "engine/json/Json.h"

namespace engine::armature {

using Json = nlohmann::json;

int ArmatureData::boneIndex(std::string_view boneName) const {
    auto it = boneByName.find(boneName);
    return it == boneByName.end() ? -1 : it->second;
}

const AnimationData* ArmatureData::animation(const std::string& animationName) const {
    auto it = animations.find(animationName);
    return it == animations.end() ? nullptr : &it->second;
}

namespace {

// Reads an optional number: absent keeps `out`; false when present with another type.
// A JSON number as a float; false when it is not a number or lies beyond the float range (the
// narrowing conversion of such a value is undefined).
bool toFloat(const Json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
    out = float(d);
    return true;
}

// An absent key succeeds and leaves the caller's default in place, so defaults must be set before
// the call. A key that is present but null counts as a wrong type and fails.
bool readNumber(const Json& obj, const char* key, float& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    return toFloat(*it, out);
}

bool readNumber(const Json& obj, const char* key, double& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_number()) return false;
    // The value is stored before it is checked, so after a false return `out` may have changed and
    // the caller has to discard it.
    out = it->get<double>();
    return std::isfinite(out);
}

// Reads an optional string: absent keeps `out`; false when present with another type.
bool readString(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Gives each distinct picture name one index, in order of first use. Entries are only appended, so
// indices already stored in poses stay valid. For example, "a", "b", "a" yield 0, 1, 0.
int internDisplay(ArmatureData& arm, const std::string& name) {
    // An empty name maps to -1, which lets a keyframe hide the picture that the set-up pose shows.
    if (name.empty()) return -1;
    auto it = arm.displayByName.find(name);
    if (it != arm.displayByName.end()) return it->second;
    arm.displays.push_back(name);
    int index = int(arm.displays.size() - 1);
    arm.displayByName.emplace(name, index);
    return index;
}

// Reads the pose values of a bone or keyframe over `pose` (absent values stay). Returns the name
// of the offending key, or null.
const char* readPose(const Json& obj, ArmatureData& arm, BonePose& pose) {
    if (!readNumber(obj, "x", pose.x)) return "x";
    if (!readNumber(obj, "y", pose.y)) return "y";
    if (!readNumber(obj, "rotation", pose.rotation)) return "rotation";
    if (!readNumber(obj, "scaleX", pose.scaleX)) return "scaleX";
    if (!readNumber(obj, "scaleY", pose.scaleY)) return "scaleY";
    if (!readNumber(obj, "opacity", pose.opacity)) return "opacity";
    // Out-of-range opacity is accepted and limited rather than rejected: 300 becomes 255 and -5
    // becomes 0.
    pose.opacity = std::clamp(pose.opacity, 0.0f, 255.0f);
    auto it = obj.find("display");
    if (it != obj.end()) {
        if (!it->is_string()) return "display";
        pose.display = internDisplay(arm, it->get<std::string>());
    }
    return nullptr;
}

void parseBones(const Json& list, ArmatureData& arm, const std::string& path) {
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& b = list[i];
        if (!b.is_object()) {
            log("Armature export %s: armature '%s': bone %zu is not an object; skipped", path.c_str(), arm.name.c_str(),
                i);
            continue;
        }
        BoneData bone;
        std::string parent;
        if (!readString(b, "name", bone.name) || bone.name.empty()) {
            log("Armature export %s: armature '%s': bone %zu has no name; skipped", path.c_str(), arm.name.c_str(), i);
            continue;
        }
        if (arm.boneIndex(bone.name) >= 0) {
            log("Armature export %s: armature '%s': bone '%s' listed twice; skipped", path.c_str(), arm.name.c_str(),
                bone.name.c_str());
            continue;
        }
        if (!readString(b, "parent", parent)) {
            log("Armature export %s: armature '%s': bone '%s' has a bad parent; skipped", path.c_str(),
                arm.name.c_str(), bone.name.c_str());
            continue;
        }
        if (!parent.empty()) {
            bone.parent = arm.boneIndex(parent);
            if (bone.parent < 0) {
                log("Armature export %s: armature '%s': bone '%s' has unknown parent '%s'; skipped", path.c_str(),
                    arm.name.c_str(), bone.name.c_str(), parent.c_str());
                continue;
            }
        }
        double z = 0;
        const char* bad = readPose(b, arm, bone.setup);
        if (!bad && !readNumber(b, "z", z)) bad = "z";
        if (!bad && !readNumber(b, "pivotX", bone.pivotX)) bad = "pivotX";
        if (!bad && !readNumber(b, "pivotY", bone.pivotY)) bad = "pivotY";
        if (bad) {
            log("Armature export %s: armature '%s': bone '%s' has a bad '%s'; skipped", path.c_str(), arm.name.c_str(),
                bone.name.c_str(), bad);
            continue;
        }
        bone.z = int(std::clamp(z, -1e6, 1e6));
        bone.everDisplays = bone.setup.display >= 0;
        arm.boneByName.emplace(bone.name, int(arm.bones.size()));
        arm.bones.push_back(std::move(bone));
    }
}

bool parseKeyFrame(const Json& k, ArmatureData& arm, const BoneData& bone, KeyFrame& out, std::string& why) {
    if (!k.is_object()) {
        why = "not an object";
        return false;
    }
    auto f = k.find("frame");
    if (f == k.end() || !f->is_number() || !std::isfinite(f->get<double>()) || f->get<double>() < 0) {
        why = "no frame number >= 0";
        return false;
    }
    out.frame = f->get<double>();
    out.pose = bone.setup;
    if (const char* bad = readPose(k, arm, out.pose)) {
        why = std::string("bad '") + bad + "'";
        return false;
    }
    std::string ease = "linear";
    if (!readString(k, "ease", ease)) {
        why = "bad 'ease'";
        return false;
    }
    if (ease == "linear") {
        out.ease = Ease::Linear;
    } else if (ease == "step") {
        out.ease = Ease::Step;
    } else if (ease == "cubic") {
        out.ease = Ease::Cubic;
        auto c = k.find("curve");
        if (c == k.end() || !c->is_array() || c->size() != 4) {
            why = "cubic ease without a 'curve' of 4 numbers";
            return false;
        }
        for (size_t i = 0; i < 4; ++i) {
            if (!toFloat((*c)[i], out.curve[i])) {
                why = "cubic ease without a 'curve' of 4 numbers";
                return false;
            }
        }
        // The timing curve must move forwards in time.
        out.curve[0] = std::clamp(out.curve[0], 0.0f, 1.0f);
        out.curve[2] = std::clamp(out.curve[2], 0.0f, 1.0f);
    } else {
        why = "unknown ease '" + ease + "'";
        return false;
    }
    return true;
}

bool parseAnimation(const Json& a, ArmatureData& arm, const std::string& path, AnimationData& anim) {
    if (!readString(a, "name", anim.name) || anim.name.empty()) {
        log("Armature export %s: armature '%s': an animation has no name; skipped", path.c_str(), arm.name.c_str());
        return false;
    }
    const char* where = anim.name.c_str();
    bool loop = false;
    auto l = a.find("loop");
    if (l != a.end()) {
        if (!l->is_boolean()) {
            log("Armature export %s: animation '%s': bad 'loop'; skipped", path.c_str(), where);
            return false;
        }
        loop = l->get<bool>();
    }
    anim.loop = loop;
    if (!readNumber(a, "frameRate", anim.frameRate) || anim.frameRate <= 0 || anim.frameRate > 1000) {
        log("Armature export %s: animation '%s': 'frameRate' must be a number in (0, 1000]; skipped", path.c_str(),
            where);
        return false;
    }
    if (!readNumber(a, "length", anim.length) || anim.length < 0 || anim.length > 1e7) {
        log("Armature export %s: animation '%s': 'length' must be a number of frames >= 0; skipped", path.c_str(),
            where);
        return false;
    }
    if (!readNumber(a, "blendIn", anim.blendIn) || anim.blendIn < 0 || anim.blendIn > 1e4) {
        log("Armature export %s: animation '%s': 'blendIn' must be seconds >= 0; skipped", path.c_str(), where);
        return false;
    }
    auto t = a.find("timelines");
    if (t == a.end()) return true;
    if (!t->is_object()) {
        log("Armature export %s: animation '%s': 'timelines' is not an object; skipped", path.c_str(), where);
        return false;
    }
    for (auto it = t->begin(); it != t->end(); ++it) {
        int bi = arm.boneIndex(it.key());
        if (bi < 0) {
            log("Armature export %s: animation '%s': timeline for unknown bone '%s'; skipped", path.c_str(), where,
                it.key().c_str());
            continue;
        }
        if (!it->is_array()) {
            log("Armature export %s: animation '%s': timeline of bone '%s' is not a list; skipped", path.c_str(), where,
                it.key().c_str());
            continue;
        }
        BoneTimeline line;
        line.bone = bi;
        BoneData& bone = arm.bones[size_t(bi)];
        for (size_t i = 0; i < it->size(); ++i) {
            KeyFrame key;
            std::string why;
            if (!parseKeyFrame((*it)[i], arm, bone, key, why)) {
                log("Armature export %s: animation '%s': bone '%s': keyframe %zu: %s; skipped", path.c_str(), where,
                    it.key().c_str(), i, why.c_str());
                continue;
            }
            if (key.pose.display >= 0) bone.everDisplays = true;
            line.keys.push_back(key);
        }
        if (line.keys.empty()) continue;
        std::stable_sort(line.keys.begin(), line.keys.end(),
                         [](const KeyFrame& x, const KeyFrame& y) { return x.frame < y.frame; });
        anim.timelines.push_back(std::move(line));
    }
    return true;
}

std::shared_ptr<ArmatureData> parseArmature(const Json& a, const std::string& path, size_t index) {
    if (!a.is_object()) {
        log("Armature export %s: armature %zu is not an object; skipped", path.c_str(), index);
        return nullptr;
    }
    auto arm = std::make_shared<ArmatureData>();
    if (!readString(a, "name", arm->name) || arm->name.empty()) {
        log("Armature export %s: armature %zu has no name; skipped", path.c_str(), index);
        return nullptr;
    }
    auto bones = a.find("bones");
    if (bones != a.end()) {
        if (!bones->is_array()) {
            log("Armature export %s: armature '%s': 'bones' is not a list; skipped", path.c_str(), arm->name.c_str());
            return nullptr;
        }
        parseBones(*bones, *arm, path);
    }
    auto anims = a.find("animations");
    if (anims != a.end()) {
        if (!anims->is_array()) {
            log("Armature export %s: armature '%s': 'animations' is not a list; ignored", path.c_str(),
                arm->name.c_str());
            return arm;
        }
        for (const Json& an : *anims) {
            if (!an.is_object()) {
                log("Armature export %s: armature '%s': an animation is not an object; skipped", path.c_str(),
                    arm->name.c_str());
                continue;
            }
            AnimationData anim;
            if (!parseAnimation(an, *arm, path, anim)) continue;
            if (arm->animations.count(anim.name)) {
                log("Armature export %s: armature '%s': animation '%s' listed twice; skipped", path.c_str(),
                    arm->name.c_str(), anim.name.c_str());
                continue;
            }
            std::string name = anim.name;
            arm->animations.emplace(std::move(name), std::move(anim));
        }
    }
    return arm;
}

}  // namespace

std::shared_ptr<ExportData> parseExport(std::string_view text, const std::string& path) {
    auto doc = engine::json::parse(text, path);
    if (!doc) {
        log("Armature export %s: not valid JSON; nothing registered", path.c_str());
        return nullptr;
    }
    if (!doc->is_object()) {
        log("Armature export %s: not a JSON object; nothing registered", path.c_str());
        return nullptr;
    }
    if (engine::json::getString(*doc, "format") != "solar-armature") {
        log("Armature export %s: 'format' is not \"solar-armature\"; nothing registered", path.c_str());
        return nullptr;
    }
    auto ver = doc->find("version");
    if (ver != doc->end() && !(ver->is_number_integer() && ver->get<int>() == 1)) {
        log("Armature export %s: unsupported 'version' (1 expected); nothing registered", path.c_str());
        return nullptr;
    }
    auto list = doc->find("armatures");
    if (list == doc->end() || !list->is_array()) {
        log("Armature export %s: no 'armatures' list; nothing registered", path.c_str());
        return nullptr;
    }
    auto out = std::make_shared<ExportData>();
    out->path = path;
    std::set<std::string> names;
    for (size_t i = 0; i < list->size(); ++i) {
        auto arm = parseArmature((*list)[i], path, i);
        if (!arm) continue;
        if (!names.insert(arm->name).second) {
            log("Armature export %s: armature '%s' listed twice; skipped", path.c_str(), arm->name.c_str());
            continue;
        }
        out->armatures.push_back(std::move(arm));
    }
    return out;
}

// ---- pose maths ----

float cubicEase(const float c[4], float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const double x1 = c[0], y1 = c[1], x2 = c[2], y2 = c[3];
    auto bez = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    auto dbez = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    // x(s) is monotonic for x1, x2 in [0, 1]: Newton steps, falling back to bisection.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 32; ++i) {
        double x = bez(x1, x2, s) - t;
        if (std::fabs(x) < 1e-7) break;
        if (x > 0)
            hi = s;
        else
            lo = s;
        double d = dbez(x1, x2, s);
        double next = d > 1e-9 ? s - x / d : -1;
        s = (next > lo && next < hi) ? next : (lo + hi) / 2;
    }
    return float(bez(y1, y2, s));
}

namespace {

// Not limited to 0..1: a cubic ease that overshoots makes t larger than 1 or negative, and the
// result then goes past a or b.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

BonePose sampleTimeline(const BoneTimeline& line, double frame) {
    const auto& keys = line.keys;
    if (frame <= keys.front().frame) return keys.front().pose;
    if (frame >= keys.back().frame) return keys.back().pose;
    // First key after `frame`; the segment is [k - 1, k) and has a positive span.
    auto next =
        std::upper_bound(keys.begin(), keys.end(), frame, [](double f, const KeyFrame& k) { return f < k.frame; });
    const KeyFrame& a = *(next - 1);
    const KeyFrame& b = *next;
    float t = float((frame - a.frame) / (b.frame - a.frame));
    switch (a.ease) {
        case Ease::Step: return a.pose;
        case Ease::Cubic: t = cubicEase(a.curve, t); break;
        case Ease::Linear: break;
    }
    BonePose p = mixPose(a.pose, b.pose, t);
    p.display = a.pose.display;
    return p;
}

}  // namespace

BonePose mixPose(const BonePose& a, const BonePose& b, float t) {
    BonePose p;
    p.x = lerp(a.x, b.x, t);
    p.y = lerp(a.y, b.y, t);
    // Angles are mixed as plain numbers, not along the shorter way round. From 350 to 10 the bone
    // turns back through 180, and from 0 to 720 it makes two full turns.
    p.rotation = lerp(a.rotation, b.rotation, t);
    p.scaleX = lerp(a.scaleX, b.scaleX, t);
    p.scaleY = lerp(a.scaleY, b.scaleY, t);
    p.opacity = lerp(a.opacity, b.opacity, t);
    // The picture switches to b's at once, even at t = 0, while the other values move gradually.
    p.display = b.display;
    return p;
}

void evaluatePose(const ArmatureData& arm, const AnimationData& anim, double frame, std::vector<BonePose>& out) {
    out.resize(arm.bones.size());
    for (size_t i = 0; i < arm.bones.size(); ++i) out[i] = arm.bones[i].setup;
    for (const BoneTimeline& line : anim.timelines) { out[size_t(line.bone)] = sampleTimeline(line, frame); }
}

// The parent must already be in armature space, so bones are composed in index order. With a
// parent at (10, 0), rotation 90 and scale 2, a child at local (5, 0) lands at (10, -10): the
// offset is doubled, then turned clockwise to point down.
BoneWorld composeBone(const BoneWorld* parent, const BonePose& local) {
    BoneWorld w;
    if (!parent) {
        w.x = local.x;
        w.y = local.y;
        w.rotation = local.rotation;
        w.scaleX = local.scaleX;
        w.scaleY = local.scaleY;
        return w;
    }
    Vec2 p = boneTransform(*parent).apply(Vec2(local.x, local.y));
    w.x = p.x;
    w.y = p.y;
    // Angles and scales are combined separately instead of multiplying matrices. Under a parent
    // scaled unevenly, a rotated child therefore stays unskewed, at the price of differing from a
    // full matrix product.
    w.rotation = parent->rotation + local.rotation;
    w.scaleX = parent->scaleX * local.scaleX;
    w.scaleY = parent->scaleY * local.scaleY;
    return w;
}

AffineTransform boneTransform(const BoneWorld& w) {
    // Scale, then turn clockwise by `rotation` (y up), then move.
    double r = double(w.rotation) * 3.14159265358979323846 / 180.0;
    float cs = float(std::cos(r)), sn = float(std::sin(r));
    AffineTransform t;
    // With scale 1, rotation 0 gives the identity for a to d, and rotation 90 gives about 0, -1,
    // 1, 0.
    t.a = w.scaleX * cs;
    t.b = -w.scaleX * sn;
    t.c = w.scaleY * sn;
    t.d = w.scaleY * cs;
    t.tx = w.x;
    t.ty = w.y;
    return t;
}

}  // namespace engine::armature
