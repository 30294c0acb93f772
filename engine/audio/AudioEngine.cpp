#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"

namespace engine {

namespace {

// NaN needs its own test: std::clamp would hand it back unchanged, since comparisons with NaN are
// false. Otherwise 1.7 gives 1 and -0.2 gives 0.
float clampVolume(float v, float previous) {
    if (std::isnan(v)) return previous;
    return std::clamp(v, 0.0f, 1.0f);
}

// A function-local static is built on first call, so code that runs during static initialisation
// can use it too.
std::unique_ptr<AudioBackend>& backendSlot() {
    static std::unique_ptr<AudioBackend> slot;
    return slot;
}

}  // namespace

// ---- RecordingAudioBackend ----

void RecordingAudioBackend::record(std::string call) {
    ++total_;
    // The key is the first word. A call without a space makes find() return npos, and substr then
    // takes the whole text. This must run before the text is moved away below.
    ++counts_[call.substr(0, call.find(' '))];
    // Dropping the older half at twice the history keeps the cost per call constant.
    if (calls_.size() >= 2 * kHistory) calls_.erase(calls_.begin(), calls_.begin() + static_cast<long>(kHistory));
    // With kHistory at 4096, a call that finds 8192 lines drops 4096 of them and leaves 4097 after
    // this push.
    calls_.push_back(std::move(call));
}

void RecordingAudioBackend::playBackgroundMusic(const std::string& path, bool loop) {
    record("playBackgroundMusic " + path + (loop ? " loop" : " once"));
    // Asking for the track that is playing keeps it playing from where it is.
    if (state_ == MusicState::Playing && path == track_) return;
    // Set before the file check, so track() names the requested file even when it is rejected.
    track_ = path;
    loop_ = loop;
    if (fileCheck_ && !fileCheck_(path)) {
        log("audio: cannot open %s", path.c_str());
        state_ = MusicState::Stopped;
        return;
    }
    // A paused or stopped track asked for again also gets here, and counts as a new start.
    state_ = MusicState::Playing;
    ++trackStarts_;
}

void RecordingAudioBackend::stopBackgroundMusic(bool /*releaseData*/) {
    record("stopBackgroundMusic");
    state_ = MusicState::Stopped;
}

void RecordingAudioBackend::pauseBackgroundMusic() {
    record("pauseBackgroundMusic");
    if (state_ == MusicState::Playing) state_ = MusicState::Paused;
}

void RecordingAudioBackend::resumeBackgroundMusic() {
    record("resumeBackgroundMusic");
    if (state_ == MusicState::Paused) state_ = MusicState::Playing;
}

void RecordingAudioBackend::setBackgroundMusicVolume(float volume) {
    char text[64];
    std::snprintf(text, sizeof text, "setBackgroundMusicVolume %g", static_cast<double>(volume));
    record(text);
    volume_ = clampVolume(volume, volume_);
}

unsigned RecordingAudioBackend::playEffect(const std::string& path, bool /*loop*/, float pitch, float pan, float gain) {
    std::string line = "playEffect " + path;
    if (pitch != 1.0f || pan != 0.0f || gain != 1.0f) {
        char text[96];
        std::snprintf(text, sizeof text, " pitch %g pan %g gain %g", static_cast<double>(pitch),
                      static_cast<double>(pan), static_cast<double>(gain));
        line += text;
    }
    record(std::move(line));
    if (fileCheck_ && !fileCheck_(path)) {
        log("audio: cannot open %s", path.c_str());
        return 0;
    }
    unsigned id = nextEffect_++;
    if (nextEffect_ == 0) nextEffect_ = 1;  // 0 means "did not play"
    // Effects are short: a run that never stops them keeps only the recent ones in mind.
    if (effects_.size() >= kHistory) effects_.erase(effects_.begin());
    effects_[id] = path;
    return id;
}

void RecordingAudioBackend::stopAllEffects() {
    record("stopAllEffects");
    effects_.clear();
}

void RecordingAudioBackend::stopAllEffectsBut(unsigned keep) {
    auto kept = effects_.find(keep);
    if (kept == effects_.end()) {
        stopAllEffects();
        return;
    }
    record("stopAllEffects but " + kept->second);
    std::string path = kept->second;
    effects_.clear();
    effects_[keep] = std::move(path);
}

// ---- SimpleAudioEngine ----

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    static SimpleAudioEngine instance;
    return &instance;
}

void SimpleAudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    // The old backend goes first, so a mixer backend releases the device before another opens it.
    backendSlot().reset();
    backendSlot() = backend ? std::move(backend) : std::make_unique<RecordingAudioBackend>();
}

// The caller gets a non-owning pointer, which dangles after the next setBackend().
AudioBackend* SimpleAudioEngine::backend() {
    auto& slot = backendSlot();
    if (!slot) slot = std::make_unique<RecordingAudioBackend>();
    return slot.get();
}

void SimpleAudioEngine::playBackgroundMusic(const char* path, bool loop) {
    if (path == nullptr) {
        log("audio: playBackgroundMusic without a path (ignored)");
        return;
    }
    backend()->playBackgroundMusic(path, loop);
}

void SimpleAudioEngine::stopBackgroundMusic(bool releaseData) { backend()->stopBackgroundMusic(releaseData); }

void SimpleAudioEngine::pauseBackgroundMusic() { backend()->pauseBackgroundMusic(); }

void SimpleAudioEngine::resumeBackgroundMusic() { backend()->resumeBackgroundMusic(); }

bool SimpleAudioEngine::isBackgroundMusicPlaying() { return backend()->isBackgroundMusicPlaying(); }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { backend()->setBackgroundMusicVolume(volume); }

float SimpleAudioEngine::getBackgroundMusicVolume() { return backend()->getBackgroundMusicVolume(); }

unsigned SimpleAudioEngine::playEffect(const char* path, bool loop, float pitch, float pan, float gain) {
    if (path == nullptr) {
        log("audio: playEffect without a path (ignored)");
        return 0;
    }
    return backend()->playEffect(path, loop, pitch, pan, gain);
}

void SimpleAudioEngine::stopAllEffects() { backend()->stopAllEffects(); }

void SimpleAudioEngine::stopAllEffectsBut(unsigned keep) { backend()->stopAllEffectsBut(keep); }

}  // namespace engine
