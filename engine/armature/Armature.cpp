#include "engine/armature/Armature.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "engine/asset/FileUtils.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/base/JobQueue.h"
#include "engine/base/Log.h"
#include "engine/base/WholeFile.h"

namespace engine::armature {

// ---- data manager ----

namespace {
ArmatureDataManager* gManager = nullptr;
}

ArmatureDataManager* ArmatureDataManager::getInstance() {
    if (!gManager) gManager = new ArmatureDataManager();
    return gManager;
}

// Joins running prefetches through the destructor. Armatures hold their own share of their data,
// so they outlive the manager; the next getInstance starts with no exports.
void ArmatureDataManager::destroyInstance() {
    delete gManager;
    gManager = nullptr;
}

// One export read and parsed as a job of the engine's background queue (JobQueue, the Pending
// its owner). The job writes `read`, `data` and `lines` and nothing else; the main thread reads
// them only after taking the job back or waiting for it (settle()).
struct ArmatureDataManager::Pending {
    std::string path;   // as registered
    std::string full;   // resolved on the main thread
    bool read = false;  // false: the file could not be read there (the main thread tries again)
    std::shared_ptr<ExportData> data;
    std::vector<std::string> lines;  // what the parse logged

    void run() {
        std::vector<uint8_t> bytes;
        read = readWholeFile(full, bytes);
        if (!read) return;
        const std::string text(bytes.begin(), bytes.end());
        LogDiversion diverted;
        data = parseExport(text, path);
        lines = diverted.take();
    }
    // Main thread: the job is done when this returns, here if it had not started yet.
    void settle() {
        if (JobQueue::shared().takeBack(this) > 0) run();
    }
};

// Destroying a std::thread that is still joinable ends the program, so the jobs are joined first.
ArmatureDataManager::~ArmatureDataManager() { dropPrefetches(); }

void ArmatureDataManager::prefetchExport(const std::string& exportPath) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    (void)exportPath;
#else
    if (exportPath.empty() || isExportRegistered(exportPath)) return;
    for (const auto& p : pending_)
        if (p->path == exportPath) return;
    std::string full = FileUtils::fullPathForFilename(exportPath);
    if (full.empty()) return;  // the main thread reports the missing file when it is taken
    auto p = std::make_unique<Pending>();
    p->path = exportPath;
    p->full = std::move(full);
    try {
        JobQueue::shared().post(p.get(), [job = p.get()] { job->run(); });
    } catch (const std::system_error&) {
        return;  // no thread to be had: parsed at once when it is taken, as without a prefetch
    }
    pending_.push_back(std::move(p));
#endif
}

std::unique_ptr<ArmatureDataManager::Pending> ArmatureDataManager::takePending(const std::string& exportPath) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->path != exportPath) continue;
        std::unique_ptr<Pending> p = std::move(*it);
        pending_.erase(it);
        p->settle();
        return p;
    }
    return nullptr;
}

void ArmatureDataManager::finishPrefetches() {
    for (auto& p : pending_) JobQueue::shared().wait(p.get());
}

void ArmatureDataManager::dropPrefetches() {
    for (auto& p : pending_) JobQueue::shared().takeBack(p.get());
    pending_.clear();
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& exportPath) {
    if (!plistPath.empty()) SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
    if (isExportRegistered(exportPath)) return;
    if (std::unique_ptr<Pending> p = takePending(exportPath); p && p->read) {
        for (const std::string& line : p->lines) logRaw(line);
        if (p->data) registerParsed(std::move(p->data), exportPath);
        return;
    }
    bool ok = false;
    std::string text = FileUtils::getStringFromFile(exportPath, &ok);
    if (!ok) {
        log("Armature export %s: cannot read the file; nothing registered", exportPath.c_str());
        return;
    }
    addExportFromText(text, exportPath);
}

bool ArmatureDataManager::addExportFromText(const std::string& text, const std::string& exportPath) {
    if (isExportRegistered(exportPath)) return true;
    auto data = parseExport(text, exportPath);
    if (!data) return false;
    return registerParsed(std::move(data), exportPath);
}

bool ArmatureDataManager::registerParsed(std::shared_ptr<ExportData> data, const std::string& exportPath) {
    // Checked before the export is added, so a match comes from an earlier one. The export is
    // still added for its other armatures; findArmature searches in order of registration and
    // returns the first of a shared name.
    for (const auto& arm : data->armatures) {
        if (auto* other = getArmatureData(arm->name)) {
            (void)other;
            log("Armature export %s: armature '%s' is already registered by another export; the "
                "first one is used",
                exportPath.c_str(), arm->name.c_str());
        }
    }
    exports_.push_back(std::move(data));
    return true;
}

std::shared_ptr<const ArmatureData> ArmatureDataManager::findArmature(const std::string& name) const {
    for (const auto& e : exports_) {
        for (const auto& a : e->armatures) {
            if (a->name == name) return a;
        }
    }
    return nullptr;
}

// The pointer holds no share of the data: it is good only while the manager or an armature keeps
// it.
const ArmatureData* ArmatureDataManager::getArmatureData(const std::string& name) const {
    return findArmature(name).get();
}

bool ArmatureDataManager::isExportRegistered(const std::string& exportPath) const {
    for (const auto& e : exports_) {
        if (e->path == exportPath) return true;
    }
    return false;
}

// ---- animation player ----

void ArmatureAnimation::play(const std::string& name, float durationTo, int loop) {
    const ArmatureData* data = owner_->data_.get();
    const AnimationData* anim = data ? data->animation(name) : nullptr;
    if (!anim) {
        log("Armature '%s': no animation named '%s'; nothing played", owner_->name_.c_str(), name.c_str());
        return;
    }
    anim_ = anim;
    name_ = name;
    loop_ = loop < 0 ? anim->loop : loop > 0;
    blendTime_ = durationTo < 0 ? anim->blendIn : double(durationTo);
    blendElapsed_ = 0;
    time_ = 0;
    playing_ = true;
    if (blendTime_ > 0) from_ = owner_->pose_;
    applyNow();
}

void ArmatureAnimation::stop() { playing_ = false; }

void ArmatureAnimation::reset() {
    playing_ = false;
    anim_ = nullptr;
    name_.clear();
    time_ = 0;
    blendTime_ = blendElapsed_ = 0;
    from_.clear();
}

double ArmatureAnimation::currentFrame() const {
    if (!anim_ || isBlending()) return 0;
    // At 24 frames per second, 0.5 s is frame 12, possibly fractional in between; the result is
    // capped at the animation's length.
    double f = time_ * anim_->frameRate;
    return f > anim_->length ? anim_->length : f;
}

void ArmatureAnimation::update(double dt) {
    if (!playing_ || !anim_ || !(dt > 0)) return;
    if (isBlending()) {
        blendElapsed_ += dt;
        if (blendElapsed_ < blendTime_) {
            applyNow();
            return;
        }
        // Time beyond the blend goes to the animation: with a 0.2 s blend at 0.15, a step of 0.1
        // leaves 0.05 to play.
        dt = blendElapsed_ - blendTime_;
        blendElapsed_ = blendTime_;
    }
    time_ += dt;
    double duration = anim_->duration();
    if (loop_) {
        // Keeps the overshoot, so 2.3 s in a 1 s loop becomes 0.3. The test avoids fmod by zero,
        // which gives NaN.
        time_ = duration > 0 ? std::fmod(time_, duration) : 0;
    } else if (time_ >= duration) {
        time_ = duration;
        playing_ = false;  // holds the last pose
    }
    applyNow();
}

void ArmatureAnimation::applyNow() {
    const ArmatureData* data = owner_->data_.get();
    if (!anim_ || !data) return;
    auto& pose = owner_->pose_;
    // Mixing pairs the poses by bone index, so a from_ of another size is passed over and the new
    // animation shows unmixed.
    if (isBlending() && from_.size() == data->bones.size()) {
        // The blend aims at frame 0, since time_ does not advance until it is over.
        evaluatePose(*data, *anim_, 0, target_);
        float t = float(blendElapsed_ / blendTime_);
        for (size_t i = 0; i < pose.size(); ++i) pose[i] = mixPose(from_[i], target_[i], t);
    } else {
        evaluatePose(*data, *anim_, currentFrame(), pose);
    }
    owner_->applyPose();
}

// ---- armature node ----

Armature::Armature() : animation_(std::make_unique<ArmatureAnimation>(this)) {}

Armature::~Armature() = default;

Armature* Armature::create(const std::string& name) {
    return createWith(new Armature(), [&](Armature* a) { return a->init(name); });
}

Armature* Armature::create() {
    return createWith(new Armature(), [](Armature* a) { return a->init(""); });
}

void Armature::clearBones() {
    for (auto& s : sprites_) {
        // A sprite that has been moved to another parent is left there; only the reference to it
        // is dropped.
        if (s && s->getParent() == this) removeChild(s.get(), true);
    }
    sprites_.clear();
    frames_.clear();
    frameMissingLogged_.clear();
    shownDisplay_.clear();
    pose_.clear();
    world_.clear();
}

bool Armature::init(const std::string& name) {
    std::shared_ptr<const ArmatureData> data;
    if (!name.empty()) {
        data = ArmatureDataManager::getInstance()->findArmature(name);
        // Fails before anything is changed, so the armature keeps its previous bones.
        if (!data) {
            log("Armature: no registered armature named '%s'", name.c_str());
            return false;
        }
    }
    // anim_ points into the old data_, so it has to be cleared before data_ is replaced and may
    // free it.
    animation_->reset();
    clearBones();
    data_ = data;
    name_ = name;
    if (!data_) return true;

    const size_t n = data_->bones.size();
    pose_.resize(n);
    sprites_.resize(n);
    // No display has index -1, so the first frame found for a bone is always set.
    shownDisplay_.assign(n, -1);
    frames_.resize(data_->displays.size());
    frameMissingLogged_.assign(data_->displays.size(), false);
    for (size_t i = 0; i < n; ++i) {
        const BoneData& bone = data_->bones[i];
        pose_[i] = bone.setup;
        // Such a bone keeps a null sprite, but its pose still counts for its children.
        if (!bone.everDisplays) continue;
        Sprite* s = Sprite::create();
        if (!s) continue;
        s->setName(bone.name);
        s->setAnchorPoint(Vec2(bone.pivotX, bone.pivotY));
        s->setVisible(false);
        addChild(s, bone.z);
        sprites_[i] = s;
    }
    applyPose();
    return true;
}

SpriteFrame* Armature::frameFor(int display, size_t bone) {
    size_t d = size_t(display);
    if (!frames_[d]) {
        // Looked up again while missing: the frame list may be registered after the armature.
        frames_[d] = SpriteFrameCache::getInstance()->getSpriteFrameByName(data_->displays[d]);
        if (!frames_[d] && !frameMissingLogged_[d]) {
            frameMissingLogged_[d] = true;
            log("Armature '%s': bone '%s': sprite frame '%s' is not in the sprite-frame cache", name_.c_str(),
                data_->bones[bone].name.c_str(), data_->displays[d].c_str());
        }
    }
    return frames_[d].get();
}

void Armature::applyPose() {
    if (!data_) return;
    const size_t n = data_->bones.size();
    world_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const BoneData& bone = data_->bones[i];
        // The parent's world_ entry is read in the same pass, so parents must come before their
        // children in bones.
        world_[i] = composeBone(bone.parent >= 0 ? &world_[size_t(bone.parent)] : nullptr, pose_[i]);
        Sprite* s = sprites_[i].get();
        if (!s) continue;
        int d = pose_[i].display;
        SpriteFrame* frame = d >= 0 ? frameFor(d, i) : nullptr;
        if (!frame) {
            s->setVisible(false);
            continue;
        }
        // The frame is set only when the display changes, so one set on the sprite by hand stays
        // until then.
        if (shownDisplay_[i] != d) {
            s->setSpriteFrame(frame);
            s->setAnchorPoint(Vec2(bone.pivotX, bone.pivotY));
            shownDisplay_[i] = d;
        }
        const BoneWorld& w = world_[i];
        s->setVisible(true);
        s->setPosition(w.x, w.y);
        s->setRotation(w.rotation);
        s->setScaleX(w.scaleX);
        s->setScaleY(w.scaleY);
        // Rounds to nearest: 127.6 gives 128, where the cast alone would give 127.
        s->setOpacity(uint8_t(std::lround(pose_[i].opacity)));
    }
}

// The pointer leads into pose_, so it must not be kept across an init, which rebuilds the array.
const BonePose* Armature::getBonePose(const std::string& bone) const {
    if (!data_) return nullptr;
    int i = data_->boneIndex(bone);
    return i < 0 ? nullptr : &pose_[size_t(i)];
}

Sprite* Armature::getBoneSprite(const std::string& bone) const {
    if (!data_) return nullptr;
    int i = data_->boneIndex(bone);
    return i < 0 ? nullptr : sprites_[size_t(i)].get();
}

// Reports the display named by the pose, also when its sprite frame is missing and nothing is
// drawn.
std::string Armature::getBoneDisplay(const std::string& bone) const {
    const BonePose* p = getBonePose(bone);
    if (!p || p->display < 0) return "";
    return data_->displays[size_t(p->display)];
}

Rect Armature::getBoundingBox() const {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& s : sprites_) {
        if (!s || !s->isVisible() || s->getParent() != this) continue;
        Rect r = s->getBoundingBox();
        if (!any) {
            x0 = r.minX();
            y0 = r.minY();
            x1 = r.maxX();
            y1 = r.maxY();
            any = true;
        } else {
            x0 = std::min(x0, r.minX());
            y0 = std::min(y0, r.minY());
            x1 = std::max(x1, r.maxX());
            y1 = std::max(y1, r.maxY());
        }
    }
    AffineTransform t = nodeToParentTransform();
    if (!any) return Rect(t.apply(Vec2(0, 0)), Size(0, 0));
    return t.applyToRect(Rect(x0, y0, x1 - x0, y1 - y0));
}

void Armature::onEnter() {
    Node::onEnter();
    // This callback is what advances playback; it returns early while nothing plays.
    schedule([this](float dt) { animation_->update(dt); }, 0, "armature.update");
}

}  // namespace engine::armature
