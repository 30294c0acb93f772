#pragma once
// Skeletal animation (our JSON export schema: docs/armature-format.md).
//
// Data is shared between instances (ArmatureDataManager); each Armature node keeps its own pose.
// Every bone that ever shows a picture is drawn by one child Sprite of the armature (z-order: the
// bone's draw order); the armature recomputes those sprites from the bone hierarchy whenever the
// pose changes. The animation advances in a per-frame callback ("armature.update") scheduled when
// the node enters the running scene, so it only moves while the node runs.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/armature/ArmatureData.h"
#include "engine/base/Ref.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace engine::armature {

class ArmatureDataManager {
public:
    static ArmatureDataManager* getInstance();
    // Forgets every registered export (armatures already built keep their data alive).
    static void destroyInstance();
    // Registers a picture, its frame list (added to the sprite-frame cache) and an export.
    // Registering an export that is already registered is harmless and keeps one copy.
    // Failures are logged naming the file; nothing is thrown.
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath, const std::string& exportPath);
    // Parses export text as if read from `exportPath` (tests, tools). Same rules as above; false
    // when it was rejected (logged).
    bool addExportFromText(const std::string& text, const std::string& exportPath);
    // Null when no registered export holds an armature of that name. With several, the first
    // registered wins.
    const ArmatureData* getArmatureData(const std::string& name) const;
    std::shared_ptr<const ArmatureData> findArmature(const std::string& name) const;
    bool isExportRegistered(const std::string& exportPath) const;
    size_t exportCount() const { return exports_.size(); }

    // Starts reading and parsing an export on the background queue (JobQueue), ahead of the addArmatureFileInfo
    // that will take it (a finger went down on the button leading to its screen). That call then
    // waits for the worker's result instead of parsing the file itself, so the export is never
    // parsed twice and what is registered, and every message logged about it (passed on when the
    // result is taken), is the same whether or not the worker had finished: runs stay
    // deterministic. Nothing is registered before that call. Ignored for an export registered or
    // already under way, and where there are no threads (the browser build parses at once).
    void prefetchExport(const std::string& exportPath);
    // Exports under way or parsed and not yet taken.
    size_t pendingExports() const { return pending_.size(); }
    // Waits for the parses under way, keeping their results for the calls that take them (tests).
    void finishPrefetches();
    // Waits for the parses under way and drops every result not taken (shutdown, tests).
    void dropPrefetches();

private:
    ArmatureDataManager() = default;
    ~ArmatureDataManager();
    struct Pending;
    // The worker's result for `exportPath`, waited for; null when none was asked for.
    std::unique_ptr<Pending> takePending(const std::string& exportPath);
    bool registerParsed(std::shared_ptr<ExportData> data, const std::string& exportPath);

    std::vector<std::shared_ptr<ExportData>> exports_;
    std::vector<std::unique_ptr<Pending>> pending_;
};

class Armature;

class ArmatureAnimation {
public:
    explicit ArmatureAnimation(Armature* owner) : owner_(owner) {}
    // durationTo: blend-in seconds (< 0: the export's value); loop: < 0 export's, 0 once, > 0
    // loop. The pose moves from where it is to the animation's first pose over the blend-in time,
    // then the animation runs from its start. An unknown name is logged and changes nothing.
    void play(const std::string& name, float durationTo = -1, int loop = -1);
    // Stops advancing; the pose stays as it is.
    void stop();
    bool isPlaying() const { return playing_; }
    // True while blending into the animation's first pose.
    bool isBlending() const { return playing_ && blendTime_ > 0 && blendElapsed_ < blendTime_; }
    bool isLooping() const { return loop_; }
    const std::string& currentName() const { return name_; }
    // Frame position in the current animation (0 while blending in).
    double currentFrame() const;
    // Advances the pose (the armature's scheduled update calls it every frame).
    void update(double dt);

private:
    void applyNow();
    void reset();

    Armature* owner_;
    bool playing_ = false;
    std::string name_;
    double time_ = 0;  // seconds since the animation proper started
    const AnimationData* anim_ = nullptr;
    bool loop_ = false;
    double blendTime_ = 0, blendElapsed_ = 0;
    std::vector<BonePose> from_;    // pose when the blend started
    std::vector<BonePose> target_;  // scratch
    friend class Armature;
};

class Armature : public Node {
public:
    // Null when the name is unknown (logged).
    static Armature* create(const std::string& name);
    // An empty armature without a name.
    static Armature* create();
    ~Armature() override;
    std::string typeName() const override { return "Armature"; }
    // False when the name is unknown (logged; then the armature stays as it was). An empty name
    // makes an empty armature (true). A successful init drops the previous bones and animation.
    virtual bool init(const std::string& name);
    ArmatureAnimation* getAnimation() { return animation_.get(); }
    const std::string& armatureName() const { return name_; }
    // Box around the bones' pictures in the parent's coordinates (a zero-size box at the
    // armature's origin when no picture shows).
    Rect getBoundingBox() const override;
    void onEnter() override;

    // Inspection (tests, tools).
    const ArmatureData* data() const { return data_.get(); }
    // The bone's current local pose; null for an unknown bone.
    const BonePose* getBonePose(const std::string& bone) const;
    // The sprite drawing the bone; null when the bone never shows a picture.
    Sprite* getBoneSprite(const std::string& bone) const;
    // Sprite-frame name the bone shows now ("" for none).
    std::string getBoneDisplay(const std::string& bone) const;

protected:
    Armature();
    // Pushes the pose to the bone sprites.
    void applyPose();
    void clearBones();
    SpriteFrame* frameFor(int display, size_t bone);
    std::string name_;
    std::unique_ptr<ArmatureAnimation> animation_;
    std::shared_ptr<const ArmatureData> data_;
    std::vector<BonePose> pose_;
    std::vector<RefPtr<Sprite>> sprites_;      // per bone; null for bones without pictures
    std::vector<RefPtr<SpriteFrame>> frames_;  // per display name, resolved on first use
    std::vector<bool> frameMissingLogged_;
    std::vector<int> shownDisplay_;  // per bone: display index the sprite shows
    std::vector<BoneWorld> world_;   // scratch
    friend class ArmatureAnimation;
};

}  // namespace engine::armature
