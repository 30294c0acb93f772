// SDL2_mixer backend: one streamed music track and cached, fully decoded effects.
//
// On the desktop SDL2_mixer is opened at run time (SOLAR_MIXER_AT_RUN_TIME): a distribution's
// SDL2_mixer brings every decoder it was built with (MOD, MIDI synthesis, FLAC, Opus, ...) and some
// forty libraries behind them, whose loading and symbol binding would otherwise run before main()
// in every process, also in those that never play a sound (the headless runner, the tests). The
// backend starts the loading on the engine's background queue when it is made, so that the first
// sound finds it done; a sound asked for sooner waits for it.
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <system_error>
#include <type_traits>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/JobQueue.h"
#include "engine/base/Log.h"

#if SOLAR_MIXER_AT_RUN_TIME
#include <dlfcn.h>
#endif

namespace engine {

namespace {

// Checked only when a new effect is loaded, and exceeded when every cached effect is sounding.
constexpr size_t kEffectCacheSize = 16;  // decoded effects kept (the game uses six)
constexpr int kInitialChannels = 16;
constexpr int kMaxChannels = 64;

// The SDL2_mixer functions the backend calls.
struct MixApi {
    decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&::Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&::Mix_GetChunk) GetChunk = nullptr;
    decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&::Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&::Mix_Init) Init = nullptr;
    decltype(&::Mix_LoadMUS) LoadMUS = nullptr;
    decltype(&::Mix_LoadWAV) LoadWAV = nullptr;
    decltype(&::Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&::Mix_PauseMusic) PauseMusic = nullptr;
    decltype(&::Mix_PausedMusic) PausedMusic = nullptr;
    decltype(&::Mix_PlayChannel) PlayChannel = nullptr;
    decltype(&::Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&::Mix_Playing) Playing = nullptr;
    decltype(&::Mix_PlayingMusic) PlayingMusic = nullptr;
    decltype(&::Mix_Quit) Quit = nullptr;
    decltype(&::Mix_ResumeMusic) ResumeMusic = nullptr;
    decltype(&::Mix_SetPanning) SetPanning = nullptr;
    decltype(&::Mix_Volume) Volume = nullptr;
    decltype(&::Mix_VolumeMusic) VolumeMusic = nullptr;
};

MixApi gMix;

// Fills gMix once per process, on whichever thread asks first (later callers wait for it). False
// when the library or one of its functions cannot be had (logged once).
bool loadMixer() {
    static const bool loaded = [] {
        bool all = true;
#if SOLAR_MIXER_AT_RUN_TIME
        // Debian's soname, then the plain name of a build that ships its own.
        void* lib = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libSDL2_mixer.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            log("audio: cannot load SDL2_mixer (%s); sound is off", why ? why : "unknown error");
            return false;
        }
        // The library stays open for the rest of the process.
        const auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (!fn) {
                log("audio: SDL2_mixer lacks %s; sound is off", name);
                all = false;
            }
        };
#define SOLAR_MIX_BIND(name) bind(gMix.name, "Mix_" #name)
#else
#define SOLAR_MIX_BIND(name) gMix.name = &::Mix_##name
#endif
        SOLAR_MIX_BIND(AllocateChannels);
        SOLAR_MIX_BIND(CloseAudio);
        SOLAR_MIX_BIND(FreeChunk);
        SOLAR_MIX_BIND(FreeMusic);
        SOLAR_MIX_BIND(GetChunk);
        SOLAR_MIX_BIND(HaltChannel);
        SOLAR_MIX_BIND(HaltMusic);
        SOLAR_MIX_BIND(Init);
        SOLAR_MIX_BIND(LoadMUS);
        SOLAR_MIX_BIND(LoadWAV);
        SOLAR_MIX_BIND(OpenAudio);
        SOLAR_MIX_BIND(PauseMusic);
        SOLAR_MIX_BIND(PausedMusic);
        SOLAR_MIX_BIND(PlayChannel);
        SOLAR_MIX_BIND(PlayMusic);
        SOLAR_MIX_BIND(Playing);
        SOLAR_MIX_BIND(PlayingMusic);
        SOLAR_MIX_BIND(Quit);
        SOLAR_MIX_BIND(ResumeMusic);
        SOLAR_MIX_BIND(SetPanning);
        SOLAR_MIX_BIND(Volume);
        SOLAR_MIX_BIND(VolumeMusic);
#undef SOLAR_MIX_BIND
        return all;
    }();
    return loaded;
}

// Only after loadMixer() returned true.
const MixApi& mix() { return gMix; }

class MixerAudioBackend : public AudioBackend {
public:
    explicit MixerAudioBackend(AudioPathResolver resolve) : resolve_(std::move(resolve)) {
#if SOLAR_MIXER_AT_RUN_TIME
        try {
            JobQueue::shared().post(this, [] { loadMixer(); });
        } catch (const std::system_error&) {
            // No thread to be had: the first sound loads it.
        }
#endif
    }

    ~MixerAudioBackend() override {
#if SOLAR_MIXER_AT_RUN_TIME
        JobQueue::shared().takeBack(this);
#endif
        if (!open_) return;
        // The process may have shut SDL down before static destruction reaches us.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
            mix().HaltChannel(-1);
            mix().HaltMusic();
        }
        if (music_ != nullptr) mix().FreeMusic(music_);
        for (auto& e : cache_) mix().FreeChunk(e.chunk);
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) mix().CloseAudio();
        mix().Quit();
        if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open() override { return ensureOpen(); }
    void playBackgroundMusic(const std::string& path, bool loop) override {
        if (!ensureOpen()) return;
        // Asking for the track that is playing keeps it playing from where it is.
        if (music_ != nullptr && path == musicPath_ && mix().PlayingMusic() && !mix().PausedMusic()) return;
        if (music_ == nullptr || path != musicPath_) {
            mix().HaltMusic();
            if (music_ != nullptr) mix().FreeMusic(music_);
            music_ = nullptr;
            musicPath_.clear();
            std::string full = resolve(path);
            if (!readable(path, full)) return;
            music_ = mix().LoadMUS(full.c_str());
            if (music_ == nullptr) {
                logUndecodable(path, full);
                return;
            }
            musicPath_ = path;
        }
        mix().VolumeMusic(mixVolume(volume_));
        if (mix().PlayMusic(music_, loop ? -1 : 0) != 0) {
            log("audio: cannot play %s: %s", path.c_str(), SDL_GetError());
        }
    }

    void stopBackgroundMusic(bool releaseData) override {
        if (!open_) return;
        mix().HaltMusic();
        if (releaseData && music_ != nullptr) {
            mix().FreeMusic(music_);
            music_ = nullptr;
            musicPath_.clear();
        }
    }

    void pauseBackgroundMusic() override {
        if (open_ && mix().PlayingMusic() && !mix().PausedMusic()) mix().PauseMusic();
    }

    void resumeBackgroundMusic() override {
        if (open_ && mix().PlayingMusic() && mix().PausedMusic()) mix().ResumeMusic();
    }

    bool isBackgroundMusicPlaying() const override { return open_ && mix().PlayingMusic() && !mix().PausedMusic(); }

    void setBackgroundMusicVolume(float volume) override {
        if (std::isnan(volume)) return;
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        if (open_) mix().VolumeMusic(mixVolume(volume_));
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
        mix().Volume(channel, mixVolume(std::isnan(gain) ? 1.0f : std::clamp(gain, 0.0f, 1.0f)));
        float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
        auto left = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f - p)));
        auto right = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f + p)));
        mix().SetPanning(channel, left, right);
        if (mix().PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
            log("audio: cannot play %s: %s", path.c_str(), SDL_GetError());
            return 0;
        }
        unsigned id = nextEffect_++;
        if (nextEffect_ == 0) nextEffect_ = 1;
        if (channelEffect_.size() <= size_t(channel)) channelEffect_.resize(size_t(channel) + 1, 0);
        channelEffect_[size_t(channel)] = id;
        return id;
    }

    void stopAllEffects() override {
        if (open_) mix().HaltChannel(-1);
    }

    void stopAllEffectsBut(unsigned keep) override {
        if (!open_) return;
        const int channels = mix().AllocateChannels(-1);
        for (int c = 0; c < channels; ++c) {
            const bool kept = keep != 0 && size_t(c) < channelEffect_.size() && channelEffect_[size_t(c)] == keep;
            if (!kept) mix().HaltChannel(c);
        }
    }

private:
    struct CachedEffect {
        std::string path;
        Mix_Chunk* chunk;
    };

    // MIX_MAX_VOLUME is 128, so 0.5 becomes 64.
    static int mixVolume(float v) { return static_cast<int>(std::lround(v * MIX_MAX_VOLUME)); }

    std::string resolve(const std::string& path) const { return resolve_ ? resolve_(path) : path; }

    // Log lines show both names when the resolver changed the path, as in "a.ogg (assets/a.ogg)".
    static std::string describe(const std::string& path, const std::string& full) {
        return full == path ? path : path + " (" + full + ")";
    }

    // Only regular files are opened: a folder is no sound, and opening a FIFO or a device would
    // block or read without end.
    static bool readable(const std::string& path, const std::string& full) {
        struct stat st {};
        // A failing stat() is not reported here: access() below fails as well and sets the errno
        // that is logged.
        if (::stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            log("audio: cannot open %s: not a regular file", describe(path, full).c_str());
            return false;
        }
        if (::access(full.c_str(), R_OK) == 0) return true;
        log("audio: cannot open %s: %s", describe(path, full).c_str(), std::strerror(errno));
        return false;
    }

    static void logUndecodable(const std::string& path, const std::string& full) {
        log("audio: cannot open %s: not a sound it can decode (%s)", describe(path, full).c_str(), SDL_GetError());
    }

    bool ensureOpen() {
        if (tried_) return open_;
        tried_ = true;
        if (!loadMixer()) return false;
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                log("audio: cannot start SDL audio: %s; sound is off", SDL_GetError());
                return false;
            }
            initedSubsystem_ = true;
        }
        int want = MIX_INIT_MP3 | MIX_INIT_OGG;
        int got = mix().Init(want);
        if ((got & MIX_INIT_MP3) == 0) log("audio: MP3 decoding is not available: %s", SDL_GetError());
        if (mix().OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            log("audio: cannot open the audio device: %s; sound is off", SDL_GetError());
            mix().Quit();
            if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
            initedSubsystem_ = false;
            return false;
        }
        mix().AllocateChannels(kInitialChannels);
        mix().VolumeMusic(mixVolume(volume_));
        open_ = true;
        return true;
    }

    bool isPlayingChunk(Mix_Chunk* chunk) const {
        int n = mix().AllocateChannels(-1);
        for (int i = 0; i < n; ++i)
            if (mix().Playing(i) && mix().GetChunk(i) == chunk) return true;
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
        Mix_Chunk* chunk = mix().LoadWAV(full.c_str());
        if (chunk == nullptr) {
            logUndecodable(path, full);
            return nullptr;
        }
        if (cache_.size() >= kEffectCacheSize) {
            for (auto it = std::prev(cache_.end());; --it) {
                if (!isPlayingChunk(it->chunk)) {
                    mix().FreeChunk(it->chunk);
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
        int n = mix().AllocateChannels(-1);
        for (int i = 0; i < n; ++i)
            if (!mix().Playing(i)) return i;
        if (n >= kMaxChannels) return -1;
        mix().AllocateChannels(std::min(kMaxChannels, n * 2));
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
