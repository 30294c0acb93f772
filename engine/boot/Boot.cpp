#include "engine/boot/Boot.h"

#include <mutex>

#include "engine/armature/Armature.h"
#include "engine/asset/Animation.h"
#include "engine/asset/BitmapFont.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/base/Memory.h"
#include "engine/jni/JniHelper.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"
#include "engine/store/UserDefault.h"

namespace engine {

namespace {

// Guards `gBooted` against hosts posting from their own threads while the main thread boots or
// shuts down.
std::mutex gBootMutex;
bool gBooted = false;
unsigned gBoots = 0;
GameInfo gGame;
bool gParentalGate = false;

void setUpDesktopHost(const HostConfig& config) {
    DesktopHost& host = JniHelper::desktopHost();
    host = DesktopHost();
    for (const DesktopHostMethod& m : config.methods) host.define(m.className, m.name, m.signature, m.result);
    const std::string exitMethod = config.exitMethod;
    // Every call logged; the exit method ends the app, as the host app would.
    host.onCall = [exitMethod](const DesktopHost::Key& k, const std::string& arg, std::optional<int> result) {
        if (result)
            log("host %s %s %s %s = %d", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str(),
                arg.c_str(), *result);
        else
            log("host %s %s %s %s", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str(),
                arg.c_str());
        if (!exitMethod.empty() && std::get<1>(k) == exitMethod) Director::getInstance()->end();
    };
    host.onMissing = [](const DesktopHost::Key& k) {
        log("host missing %s %s %s", std::get<0>(k).c_str(), std::get<1>(k).c_str(), std::get<2>(k).c_str());
    };
}

}  // namespace

void boot(BootConfig config) {
    if (isBooted()) shutdown();
    memory::returnLargeBlocksToTheSystem();

    if (config.virtualClockStart)
        Clock::setVirtual(*config.virtualClockStart);
    else
        Clock::setReal();

    if (!config.assetRoot.empty()) FileUtils::setAssetRoot(config.assetRoot);
    FileUtils::setUserFolderNames(config.game.organisation, config.game.appName);
    if (!config.writableDir.empty()) FileUtils::setWritablePath(config.writableDir);

    UserDefault::destroyInstance();
    UserDefault::setStorePath(config.storeFile.empty() ? FileUtils::getWritablePath() + "UserDefault.sqlite"
                                                       : config.storeFile);

    // Null installs the recording backend.
    SimpleAudioEngine::setBackend(std::move(config.audio));

    setUpDesktopHost(config.host);

    Director::reset();
    Director* d = Director::getInstance();
    const int w = config.frameWidth > 0 ? config.frameWidth : int(config.game.designSize.width);
    const int h = config.frameHeight > 0 ? config.frameHeight : int(config.game.designSize.height);
    if (config.softwareRenderer && w > 0 && h > 0) {
        d->setRenderer(Renderer::createSoftware(w, h));
        d->setRenderEnabled(false);
    }
    // Headless runs and tests: prefetched pictures arrive in the same frames every run. A real
    // frame loop never waits for the decoding worker.
    TextureCache::getInstance()->setDeterministic(config.softwareRenderer);
    if (w > 0 && h > 0) d->setFrameSize(w, h);
    if (config.game.designSize.width > 0 && config.game.designSize.height > 0)
        d->setDesignResolutionSize(config.game.designSize.width, config.game.designSize.height,
                                   ResolutionPolicy::FixedHeight);
    d->setAnimationInterval(1.0 / 60);

    // The client of this boot: its completions run at each stepFrame.
    network::HttpClient::getInstance()->setOptions(config.http);

    std::lock_guard<std::mutex> lock(gBootMutex);
    gGame = config.game;
    gParentalGate = config.parentalGate;
    gBooted = true;
    ++gBoots;
}

void shutdown() {
    {
        std::lock_guard<std::mutex> lock(gBootMutex);
        if (!gBooted) return;
        gBooted = false;
        gGame = GameInfo();
        gParentalGate = false;
    }
    // The client first: it unregisters from the director's scheduler and releases its requests'
    // targets while the scene graph still exists.
    network::HttpClient::destroyInstance();
    Director::reset();  // stops the picture decoding worker, before the renderer goes
    armature::ArmatureDataManager::destroyInstance();
    AnimationCache::getInstance()->clear();
    SpriteFrameCache::getInstance()->clear();
    FontCache::getInstance()->clear();
    TextureCache::getInstance()->clear();
    UserDefault::destroyInstance();
    SimpleAudioEngine::setBackend(nullptr);
    JniHelper::desktopHost() = DesktopHost();
    Clock::setReal();
}

bool isBooted() {
    std::lock_guard<std::mutex> lock(gBootMutex);
    return gBooted;
}

unsigned bootCount() {
    std::lock_guard<std::mutex> lock(gBootMutex);
    return gBoots;
}

const GameInfo& bootedGame() { return gGame; }

bool bootedParentalGate() {
    std::lock_guard<std::mutex> lock(gBootMutex);
    return gParentalGate;
}

void stepFrame(double dt) {
    // Completions first, so that what they change is drawn in this frame.
    network::HttpClient::pump();
    Director::getInstance()->step(dt);
}

bool postToMainThread(std::function<void()> fn) {
    if (!fn) return false;
    std::lock_guard<std::mutex> lock(gBootMutex);
    if (!gBooted) return false;
    Director::getInstance()->getScheduler()->performInMainThread(std::move(fn));
    return true;
}

}  // namespace engine
