#pragma once
// Parsed content of skeletal-animation exports (docs/armature-format.md) and the pose maths.
//
// The data is immutable once parsed and shared between every Armature node of the same armature;
// each node keeps its own pose (a vector of BonePose, one per bone, in bone order).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Types.h"

namespace engine::armature {

// A bone's local values relative to its parent bone. `display` indexes ArmatureData::displays
// (-1: shows nothing). Opacity is 0..255, kept as a float while interpolating.
struct BonePose {
    float x = 0, y = 0;
    float rotation = 0;  // degrees, clockwise
    float scaleX = 1, scaleY = 1;
    float opacity = 255;
    int display = -1;
};

enum class Ease { Linear, Step, Cubic };

// A keyframe with every value resolved (absent values were filled from the set-up pose).
struct KeyFrame {
    double frame = 0;
    BonePose pose;
    Ease ease = Ease::Linear;
    float curve[4] = {0, 0, 1, 1};  // x1, y1, x2, y2 of a cubic timing curve
};

struct BoneTimeline {
    int bone = -1;
    std::vector<KeyFrame> keys;  // sorted by frame
};

struct AnimationData {
    std::string name;
    double frameRate = 24;  // frames per second, > 0
    double length = 0;      // frames, >= 0
    bool loop = false;
    double blendIn = 0;  // seconds, >= 0
    std::vector<BoneTimeline> timelines;
    double duration() const { return length / frameRate; }
};

struct BoneData {
    std::string name;
    int parent = -1;  // index of an earlier bone, -1: the armature's origin
    BonePose setup;
    int z = 0;
    float pivotX = 0.5f, pivotY = 0.5f;
    bool everDisplays = false;  // shows a picture in the set-up pose or in some keyframe
};

struct ArmatureData {
    std::string name;
    std::vector<BoneData> bones;
    std::vector<std::string> displays;  // distinct sprite-frame names used by the bones
    std::map<std::string, AnimationData> animations;
    std::map<std::string, int, std::less<>> boneByName;     // name -> index into bones
    std::map<std::string, int, std::less<>> displayByName;  // name -> index into displays

    int boneIndex(std::string_view boneName) const;                          // -1 when missing
    const AnimationData* animation(const std::string& animationName) const;  // null when missing
};

struct ExportData {
    std::string path;
    std::vector<std::shared_ptr<const ArmatureData>> armatures;
};

// Parses an export's text. `path` names the input in messages. Null when the document is not a
// valid export (logged); bad bones, timelines and keyframes are logged and skipped.
std::shared_ptr<ExportData> parseExport(std::string_view text, const std::string& path);

// Eased progress 0..1 of a cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at time t.
float cubicEase(const float curve[4], float t);

// The pose of every bone at `frame` (set-up values for bones without a timeline).
void evaluatePose(const ArmatureData& armature, const AnimationData& animation, double frame,
                  std::vector<BonePose>& out);

// Values of a and b mixed by t (0: a, 1: b); the display is b's.
BonePose mixPose(const BonePose& a, const BonePose& b, float t);

// Armature-space transform of a bone from its parent's: positions follow the parent's full
// transform; rotations add up and scales multiply (no shear is inherited).
struct BoneWorld {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};
BoneWorld composeBone(const BoneWorld* parent, const BonePose& local);
AffineTransform boneTransform(const BoneWorld& w);

}  // namespace engine::armature
