#include "state/SoundManager.h"

#include "engine/audio/AudioEngine.h"
#include "engine/scene/Director.h"
#include "state/GameData.h"

using engine::SimpleAudioEngine;

SoundManager* SoundManager::sharedSoundManager() {
    static SoundManager* instance = new SoundManager();
    return instance;
}

SoundManager::~SoundManager() = default;

void SoundManager::playBackgroundMusic(const char* path) {
    if (!GameData::sharedGameData()->getBackGroundMusic() || path == nullptr) return;
    track_ = path;
    SimpleAudioEngine::getInstance()->playBackgroundMusic(path, true);
}

void SoundManager::stopBackgroundMusic() { SimpleAudioEngine::getInstance()->stopBackgroundMusic(false); }

void SoundManager::pauseBackgroundMusic() { SimpleAudioEngine::getInstance()->pauseBackgroundMusic(); }

void SoundManager::resumeBackgroundMusic() {
    if (!GameData::sharedGameData()->getBackGroundMusic()) return;
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->resumeBackgroundMusic();
    // A resume cannot restart a stopped track: play it again.
    if (!audio->isBackgroundMusicPlaying() && !track_.empty()) audio->playBackgroundMusic(track_.c_str(), true);
}

void SoundManager::setBackgroundMusicVolume(float volume) {
    SimpleAudioEngine::getInstance()->setBackgroundMusicVolume(volume);
}

void SoundManager::playEffectSound(const char* path) {
    if (GameData::sharedGameData()->getSound())
        SimpleAudioEngine::getInstance()->playEffect(path, false, 1.0f, 0.0f, 1.0f);
}

void SoundManager::playClickSound(const char* path) {
    clickEffect_ = 0;
    if (!GameData::sharedGameData()->getSound()) return;
    clickEffect_ = SimpleAudioEngine::getInstance()->playEffect(path, false, 1.0f, 0.0f, 1.0f);
    clickFrame_ = engine::Director::getInstance()->frameCount();
}

void SoundManager::stopAllEffectSound() {
    const bool sameTap = clickEffect_ != 0 && clickFrame_ == engine::Director::getInstance()->frameCount();
    if (sameTap)
        SimpleAudioEngine::getInstance()->stopAllEffectsBut(clickEffect_);
    else
        SimpleAudioEngine::getInstance()->stopAllEffects();
    // One screen per tap: a later screen stops the click like any other sound.
    clickEffect_ = 0;
}

void SoundManager::toggleMusicSwitch() {
    GameData* data = GameData::sharedGameData();
    data->Doflush();
    const bool wasOn = data->getBackGroundMusic();
    // Turning the switch on starts nothing here, because no path is remembered; the caller has to
    // ask for its track again. The old value is read once, before the flip.
    if (wasOn) stopBackgroundMusic();
    data->setBackGroundMusic(!wasOn);
    data->Doflush();
}
