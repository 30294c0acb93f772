#include "state/SoundManager.h"

#include "engine/audio/AudioEngine.h"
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
    if (GameData::sharedGameData()->getSound()) SimpleAudioEngine::getInstance()->playEffect(path, false, 1.0f, 0.0f, 1.0f);
}

void SoundManager::stopAllEffectSound() { SimpleAudioEngine::getInstance()->stopAllEffects(); }

void SoundManager::toggleMusicSwitch() {
    GameData* data = GameData::sharedGameData();
    data->Doflush();
    const bool wasOn = data->getBackGroundMusic();
    if (wasOn) stopBackgroundMusic();
    data->setBackGroundMusic(!wasOn);
    data->Doflush();
}
