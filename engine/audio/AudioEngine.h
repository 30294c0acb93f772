#pragma once
// The simple audio engine: one background track and any number of effects.
//
// Backends are chosen at start-up: SDL2_mixer (desktop) or recording (headless runs and tests),
// which keeps the state and the list of calls. A missing or undecodable file is logged naming it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Opens the sound device now rather than at the first sound; false (logged) when there is
    // none. Backends without a device are always open.
    virtual bool open() { return true; }
    virtual void playBackgroundMusic(const std::string& path, bool loop) = 0;
    // `releaseData` false keeps the track loaded.
    virtual void stopBackgroundMusic(bool releaseData) = 0;
    virtual void pauseBackgroundMusic() = 0;
    virtual void resumeBackgroundMusic() = 0;
    virtual bool isBackgroundMusicPlaying() const = 0;
    virtual void setBackgroundMusicVolume(float volume) = 0;  // clamped to 0..1
    virtual float getBackgroundMusicVolume() const = 0;
    // Returns an effect id (0 when it could not play).
    virtual unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void stopAllEffects() = 0;
    // Stops every effect but the one with id `keep` (0 or an unknown id: every effect). A backend
    // that cannot tell its effects apart stops them all.
    virtual void stopAllEffectsBut(unsigned keep) {
        (void)keep;
        stopAllEffects();
    }
};

// Records every call, in order, as text and keeps the state a real engine would have. Lines:
// "playBackgroundMusic <path> loop|once", "stopBackgroundMusic", "pauseBackgroundMusic",
// "resumeBackgroundMusic", "setBackgroundMusicVolume <v>" (the value asked for, printf %g),
// "playEffect <path>" (followed by " pitch <p> pan <p> gain <g>", printf %g, when any of the three
// differs from 1, 0, 1), "stopAllEffects", "stopAllEffects but <path>" (every effect but the one
// of that path, which goes on). Pause acts only on a playing track and resume only on a
// paused one, but both are always recorded. Playing the track that is playing is recorded and
// keeps it playing; `trackStarts()` counts the times a track started from its beginning.
class RecordingAudioBackend : public AudioBackend {
public:
    // Optional existence check for played files. When set, a path it rejects is logged as
    // "audio: cannot open <path>" (still recorded): a track then counts as stopped, an effect
    // returns 0.
    using FileCheck = std::function<bool(const std::string& path)>;
    void setFileCheck(FileCheck check) { fileCheck_ = std::move(check); }

    enum class MusicState { Stopped, Playing, Paused };
    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override { return state_ == MusicState::Playing; }
    void setBackgroundMusicVolume(float volume) override;
    float getBackgroundMusicVolume() const override { return volume_; }
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override;
    void stopAllEffectsBut(unsigned keep) override;

    // The recent calls, oldest first: at least the last kHistory of them (older ones are let go,
    // so an endless run holds bounded memory), and counters over the whole run.
    static constexpr size_t kHistory = 4096;
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // Calls since the backend was made (clearCalls does not reset them); by the call's first word.
    unsigned long long callCount() const { return total_; }
    unsigned long long callCount(const std::string& name) const {
        auto it = counts_.find(name);
        return it == counts_.end() ? 0 : it->second;
    }
    MusicState musicState() const { return state_; }
    const std::string& track() const { return track_; }
    bool loop() const { return loop_; }
    unsigned trackStarts() const { return trackStarts_; }

private:
    void record(std::string call);

    std::vector<std::string> calls_;
    std::map<std::string, unsigned long long> counts_;
    unsigned long long total_ = 0;
    MusicState state_ = MusicState::Stopped;
    std::string track_;
    bool loop_ = false;
    unsigned trackStarts_ = 0;
    float volume_ = 1.0f;
    unsigned nextEffect_ = 1;
    // The effects played since the last stop, by id (a stop that spares one keeps only that one).
    std::map<unsigned, std::string> effects_;
    FileCheck fileCheck_;
};

// SDL2_mixer backend; opens the audio device on first use (logged failure: then silent). Paths go
// through `resolvePath` (e.g. to the asset root) when given. Music streams from the file; effects
// are decoded whole and a few are kept cached. Pitch is ignored; pan (-1 left .. 1 right) and gain
// (0..1) apply per effect. Any format SDL2_mixer decodes (WAV, MP3, OGG) is accepted.
using AudioPathResolver = std::function<std::string(const std::string& path)>;
std::unique_ptr<AudioBackend> createMixerAudioBackend(AudioPathResolver resolvePath = {});

class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    // Takes ownership; the default (and what null installs) is a RecordingAudioBackend.
    static void setBackend(std::unique_ptr<AudioBackend> backend);
    static AudioBackend* backend();

    void playBackgroundMusic(const char* path, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying();
    void setBackgroundMusicVolume(float volume);
    float getBackgroundMusicVolume();
    unsigned playEffect(const char* path, bool loop = false, float pitch = 1.0f, float pan = 0.0f, float gain = 1.0f);
    void stopAllEffects();
    // Every effect but the one `playEffect` returned as `keep`.
    void stopAllEffectsBut(unsigned keep);
};

}  // namespace engine
