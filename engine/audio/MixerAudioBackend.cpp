// SDL2_mixer backend: one streamed music track and cached, fully decoded effects.
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

constexpr size_t kEffectCacheSize = 16;  // decoded effects kept (the game uses six)
constexpr int kInitialChannels = 16;
constexpr int kMaxChannels = 64;

class MixerAudioBackend : public AudioBackend {
public:
    explicit MixerAudioBackend(AudioPathResolver resolve) : resolve_(std::move(resolve)) {}

    ~MixerAudioBackend() override {
        if (!open_) return;
        // The process may have shut SDL down before static destruction reaches us.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
            Mix_HaltChannel(-1);
            Mix_HaltMusic();
        }
        if (music_ != nullptr) Mix_FreeMusic(music_);
        for (auto& e : cache_) Mix_FreeChunk(e.chunk);
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) Mix_CloseAudio();
        Mix_Quit();
        if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void playBackgroundMusic(const std::string& path, bool loop) override {
        if (!ensureOpen()) return;
        // Asking for the track that is playing keeps it playing from where it is.
        if (music_ != nullptr && path == musicPath_ && Mix_PlayingMusic() && !Mix_PausedMusic()) return;
        if (music_ == nullptr || path != musicPath_) {
            Mix_HaltMusic();
            if (music_ != nullptr) Mix_FreeMusic(music_);
            music_ = nullptr;
            musicPath_.clear();
            std::string full = resolve(path);
            if (!readable(path, full)) return;
            music_ = Mix_LoadMUS(full.c_str());
            if (music_ == nullptr) {
                logUndecodable(path, full);
                return;
            }
            musicPath_ = path;
        }
        Mix_VolumeMusic(mixVolume(volume_));
        if (Mix_PlayMusic(music_, loop ? -1 : 0) != 0) {
            log("audio: cannot play %s: %s", path.c_str(), Mix_GetError());
        }
    }

    void stopBackgroundMusic(bool releaseData) override {
        if (!open_) return;
        Mix_HaltMusic();
        if (releaseData && music_ != nullptr) {
            Mix_FreeMusic(music_);
            music_ = nullptr;
            musicPath_.clear();
        }
    }

    void pauseBackgroundMusic() override {
        if (open_ && Mix_PlayingMusic() && !Mix_PausedMusic()) Mix_PauseMusic();
    }

    void resumeBackgroundMusic() override {
        if (open_ && Mix_PlayingMusic() && Mix_PausedMusic()) Mix_ResumeMusic();
    }

    bool isBackgroundMusicPlaying() const override { return open_ && Mix_PlayingMusic() && !Mix_PausedMusic(); }

    void setBackgroundMusicVolume(float volume) override {
        if (std::isnan(volume)) return;
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        if (open_) Mix_VolumeMusic(mixVolume(volume_));
    }

    float getBackgroundMusicVolume() const override { return volume_; }

    unsigned playEffect(const std::string& path, bool loop, float /*pitch*/, float pan, float gain) override {
        if (!ensureOpen()) return 0;
        Mix_Chunk* chunk = effect(path);
        if (chunk == nullptr) return 0;
        int channel = freeChannel();
        if (channel < 0) {
            log("audio: no free channel to play %s", path.c_str());
            return 0;
        }
        Mix_Volume(channel, mixVolume(std::isnan(gain) ? 1.0f : std::clamp(gain, 0.0f, 1.0f)));
        float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
        auto left = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f - p)));
        auto right = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f + p)));
        Mix_SetPanning(channel, left, right);
        if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
            log("audio: cannot play %s: %s", path.c_str(), Mix_GetError());
            return 0;
        }
        unsigned id = nextEffect_++;
        if (nextEffect_ == 0) nextEffect_ = 1;
        if (channelEffect_.size() <= size_t(channel)) channelEffect_.resize(size_t(channel) + 1, 0);
        channelEffect_[size_t(channel)] = id;
        return id;
    }

    void stopAllEffects() override {
        if (open_) Mix_HaltChannel(-1);
    }

    void stopAllEffectsBut(unsigned keep) override {
        if (!open_) return;
        const int channels = Mix_AllocateChannels(-1);
        for (int c = 0; c < channels; ++c) {
            const bool kept = keep != 0 && size_t(c) < channelEffect_.size() && channelEffect_[size_t(c)] == keep;
            if (!kept) Mix_HaltChannel(c);
        }
    }

private:
    struct CachedEffect {
        std::string path;
        Mix_Chunk* chunk;
    };

    static int mixVolume(float v) { return static_cast<int>(std::lround(v * MIX_MAX_VOLUME)); }

    std::string resolve(const std::string& path) const { return resolve_ ? resolve_(path) : path; }

    static std::string describe(const std::string& path, const std::string& full) {
        return full == path ? path : path + " (" + full + ")";
    }

    // Only regular files are opened: a folder is no sound, and opening a FIFO or a device would
    // block or read without end.
    static bool readable(const std::string& path, const std::string& full) {
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            log("audio: cannot open %s: not a regular file", describe(path, full).c_str());
            return false;
        }
        if (::access(full.c_str(), R_OK) == 0) return true;
        log("audio: cannot open %s: %s", describe(path, full).c_str(), std::strerror(errno));
        return false;
    }

    static void logUndecodable(const std::string& path, const std::string& full) {
        log("audio: cannot open %s: not a sound it can decode (%s)", describe(path, full).c_str(), Mix_GetError());
    }

    bool ensureOpen() {
        if (tried_) return open_;
        tried_ = true;
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                log("audio: cannot start SDL audio: %s; sound is off", SDL_GetError());
                return false;
            }
            initedSubsystem_ = true;
        }
        int want = MIX_INIT_MP3 | MIX_INIT_OGG;
        int got = Mix_Init(want);
        if ((got & MIX_INIT_MP3) == 0) log("audio: MP3 decoding is not available: %s", Mix_GetError());
        if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            log("audio: cannot open the audio device: %s; sound is off", Mix_GetError());
            Mix_Quit();
            if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
            initedSubsystem_ = false;
            return false;
        }
        Mix_AllocateChannels(kInitialChannels);
        Mix_VolumeMusic(mixVolume(volume_));
        open_ = true;
        return true;
    }

    bool isPlayingChunk(Mix_Chunk* chunk) const {
        int n = Mix_AllocateChannels(-1);
        for (int i = 0; i < n; ++i)
            if (Mix_Playing(i) && Mix_GetChunk(i) == chunk) return true;
        return false;
    }

    // The decoded effect for `path`, most recently used first; loads it on a miss and evicts the
    // least recently used effect that is not sounding.
    Mix_Chunk* effect(const std::string& path) {
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->path == path) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().chunk;
            }
        }
        std::string full = resolve(path);
        if (!readable(path, full)) return nullptr;
        Mix_Chunk* chunk = Mix_LoadWAV(full.c_str());
        if (chunk == nullptr) {
            logUndecodable(path, full);
            return nullptr;
        }
        if (cache_.size() >= kEffectCacheSize) {
            for (auto it = std::prev(cache_.end());; --it) {
                if (!isPlayingChunk(it->chunk)) {
                    Mix_FreeChunk(it->chunk);
                    cache_.erase(it);
                    break;
                }
                if (it == cache_.begin()) break;  // all sounding: let the cache grow for now
            }
        }
        cache_.push_front({path, chunk});
        return chunk;
    }

    int freeChannel() {
        int n = Mix_AllocateChannels(-1);
        for (int i = 0; i < n; ++i)
            if (!Mix_Playing(i)) return i;
        if (n >= kMaxChannels) return -1;
        Mix_AllocateChannels(std::min(kMaxChannels, n * 2));
        return n;
    }

    AudioPathResolver resolve_;
    bool tried_ = false;
    bool open_ = false;
    bool initedSubsystem_ = false;
    Mix_Music* music_ = nullptr;
    std::string musicPath_;
    float volume_ = 1.0f;
    std::list<CachedEffect> cache_;
    unsigned nextEffect_ = 1;
    std::vector<unsigned> channelEffect_;  // by channel: the id of the effect it played last
};

}  // namespace

std::unique_ptr<AudioBackend> createMixerAudioBackend(AudioPathResolver resolvePath) {
    return std::make_unique<MixerAudioBackend>(std::move(resolvePath));
}

}  // namespace engine
