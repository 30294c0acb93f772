#pragma once
// The one object through which the game plays sound: the engine's simple audio engine gated by
// the two stored switches of GameData. Music plays only while the music switch is on, effects
// only while the sound switch is on; stopping and pausing always act. Paths are relative to the
// asset root. Made on first use, never freed. Main thread only.
#include <string>

#include "engine/base/Ref.h"

class SoundManager : public engine::Ref {
public:
    static SoundManager* sharedSoundManager();
    ~SoundManager() override;

    // Loops `path` as the background track when the music switch is on.
    void playBackgroundMusic(const char* path);
    // Stops the track (its data stays loaded).
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    // When the music switch is on: resumes a paused track, and starts again from its beginning
    // the track the game last asked for when it was stopped (the promotion button stops the
    // music before the host takes over; the host's return must bring it back).
    void resumeBackgroundMusic();
    void setBackgroundMusicVolume(float volume);
    // Plays `path` once (pitch 1, pan 0, gain 1) when the sound switch is on.
    void playEffectSound(const char* path);
    // A button's click (the same gate as any effect). The screen the tap opens, built in the
    // same frame, stops what was playing before the tap but lets the click finish.
    void playClickSound(const char* path);
    // Stops every effect, except a click played in this same frame.
    void stopAllEffectSound();

    // The music switch of every screen that has one: saves GameData, stops the track when the
    // switch was on, stores the flipped switch and saves again. The screen then runs its own
    // music routine, which starts its track when the switch is now on.
    void toggleMusicSwitch();

protected:
    SoundManager() = default;

private:
    std::string track_;         // the track last asked for while the switch was on; empty: none yet
    unsigned clickEffect_ = 0;  // the audio engine's id of the last click; 0: none to spare
    unsigned clickFrame_ = 0;   // the director's frame in which it was played
};
