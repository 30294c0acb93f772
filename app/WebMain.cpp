// The browser entry of the game (WebAssembly build): the packed asset root at /assets, the
// writable folder and its settings store kept in the browser's IndexedDB, sound through the
// browser's audio, and the desktop host table, whose calls also go to the page's hook.
//
// The page is the host app here. Besides the host calls it hears, it may call:
//   _solar_web_home()        a page cannot close itself: the exit request brings the home screen
//                            back (a backward page turn; nothing when the home screen is running);
//   _solar_web_music_back()  the player is back from what a host call opened (a store page, the
//                            privacy text): the music plays again if the music switch is on, even
//                            where the game stopped it before handing over to the host.
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/AppDelegate.h"
#include "app/GameBoot.h"
#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/boot/Boot.h"
#include "engine/jni/JniHelper.h"
#include "engine/platform/Web.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "menus/HomeLayer.h"
#include "state/SoundManager.h"

namespace {

// The mixer backend, remembering the last track asked for and whether it was stopped since, so
// that the page can bring back music the game stopped when it handed the player to the host.
class TrackMemory : public engine::AudioBackend {
public:
    explicit TrackMemory(std::unique_ptr<engine::AudioBackend> inner) : inner_(std::move(inner)) {}
    void playBackgroundMusic(const std::string& path, bool loop) override {
        track_ = path;
        stopped_ = false;
        inner_->playBackgroundMusic(path, loop);
    }
    void stopBackgroundMusic(bool releaseData) override {
        stopped_ = true;
        inner_->stopBackgroundMusic(releaseData);
    }
    void pauseBackgroundMusic() override { inner_->pauseBackgroundMusic(); }
    void resumeBackgroundMusic() override { inner_->resumeBackgroundMusic(); }
    bool isBackgroundMusicPlaying() const override { return inner_->isBackgroundMusicPlaying(); }
    void setBackgroundMusicVolume(float volume) override { inner_->setBackgroundMusicVolume(volume); }
    float getBackgroundMusicVolume() const override { return inner_->getBackgroundMusicVolume(); }
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override {
        return inner_->playEffect(path, loop, pitch, pan, gain);
    }
    void stopAllEffects() override { inner_->stopAllEffects(); }

    // The track that was stopped last, if no other was asked for since.
    std::optional<std::string> stoppedTrack() const {
        if (!stopped_ || track_.empty()) return std::nullopt;
        return track_;
    }

private:
    std::unique_ptr<engine::AudioBackend> inner_;
    std::string track_;
    bool stopped_ = false;
};

TrackMemory* gTracks = nullptr;  // owned by the audio engine while booted

}  // namespace

int main() {
    static AppDelegate app;
    engine::WebConfig config;
    config.boot = [] {
        engine::BootConfig boot = app::gameBootConfig();
        boot.assetRoot = "/assets";
        boot.writableDir = engine::kWebDataDir;
        auto tracks = std::make_unique<TrackMemory>(engine::createMixerAudioBackend(
            [](const std::string& path) { return engine::FileUtils::fullPathForFilename(path); }));
        gTracks = tracks.get();
        boot.audio = std::move(tracks);
        // A page cannot close itself: the exit request, like every host call, goes to the page's
        // hook, and the game goes on if the page does nothing.
        boot.host.exitMethod.clear();
        // The grown-ups' gate is on in the browser unless the page turns it off.
        boot.parentalGate = engine::webOption("parentalGate") != "0";
        engine::boot(std::move(boot));
        engine::DesktopHost& host = engine::JniHelper::desktopHost();
        host.onCall = [logCall = host.onCall](const engine::DesktopHost::Key& k, const std::string& arg,
                                              std::optional<int> result) {
            if (logCall) logCall(k, arg, result);
            engine::callPageHost(std::get<0>(k), std::get<1>(k), std::get<2>(k), arg);
        };
    };
    config.afterEnd = [] { gTracks = nullptr; };
    config.controlSound = app::gameBootConfig().host.controlSound;
    engine::runWeb(app, std::move(config));
    return 0;
}

// Called by the page's JavaScript (exported by the link), outside any frame: the work runs at the
// start of the next one.
extern "C" {

void solar_web_home() {
    engine::postToMainThread([] {
        engine::Director* d = engine::Director::getInstance();
        // The first layer of a scene is its screen.
        if (engine::Scene* scene = d->getTargetScene()) {
            for (engine::Node* child : scene->getChildren()) {
                if (child == nullptr) continue;
                if (child->typeName() == "HomeLayer") return;
                break;
            }
        }
        d->replaceScene(engine::TransitionPageTurn::create(0.8f, HomeLayer::createScene(0), true));
    });
}

void solar_web_music_back() {
    engine::postToMainThread([] {
        SoundManager* sound = SoundManager::sharedSoundManager();
        const auto stopped = gTracks ? gTracks->stoppedTrack() : std::nullopt;
        if (stopped)
            sound->playBackgroundMusic(stopped->c_str());
        else
            sound->resumeBackgroundMusic();
    });
}
}
