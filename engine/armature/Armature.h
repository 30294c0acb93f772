#pragma once
// Skeletal animation (our JSON export schema: docs/armature-format.md).
//
// Data is shared between instances (ArmatureDataManager); each Armature node keeps its own pose.
#include <map>
#include <memory>
#include <string>

#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace engine::armature {

struct ArmatureData;  // parsed export content (one armature)
struct ExportData;    // one export file: armatures and animations

class ArmatureDataManager {
public:
    static ArmatureDataManager* getInstance();
    static void destroyInstance();
    // Registers a picture, its frame list (added to the sprite-frame cache) and an export.
    // Registering an export that is already registered is harmless and keeps one copy.
    // Failures are logged naming the file; nothing is thrown.
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& exportPath);
    // Null when no registered export holds an armature of that name.
    const ArmatureData* getArmatureData(const std::string& name) const;
    size_t exportCount() const;
};

class Armature;

class ArmatureAnimation {
public:
    explicit ArmatureAnimation(Armature* owner) : owner_(owner) {}
    // durationTo: blend-in seconds (-1: the export's value); loop: -1 export's, 0 once, 1 loop.
    // An unknown name is logged and plays nothing.
    void play(const std::string& name, int durationTo = -1, int loop = -1);
    void stop();
    bool isPlaying() const { return playing_; }
    const std::string& currentName() const { return name_; }
    // Advances the pose (the armature's scheduled update calls it every frame).
    void update(double dt);

private:
    Armature* owner_;
    bool playing_ = false;
    std::string name_;
    double time_ = 0;
    friend class Armature;
};

class Armature : public Node {
public:
    // Null when the name is unknown.
    static Armature* create(const std::string& name);
    // An empty armature without a name.
    static Armature* create();
    ~Armature() override;
    std::string typeName() const override { return "Armature"; }
    // False when the name is unknown (then the armature stays as it was). An empty name makes an
    // empty armature (true).
    virtual bool init(const std::string& name);
    ArmatureAnimation* getAnimation() { return animation_.get(); }
    const std::string& armatureName() const { return name_; }
    // Box around the bones' pictures in the parent's coordinates.
    Rect getBoundingBox() const override;
    void onEnter() override;

protected:
    Armature();
    std::string name_;
    std::unique_ptr<ArmatureAnimation> animation_;
    const ArmatureData* data_ = nullptr;
};

}  // namespace engine::armature
