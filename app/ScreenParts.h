#pragma once
// The pieces the screens share, beside the back button (BackButton.h): the menus' preamble and
// music routine, the mini-games' button handler, their way back to the menu, their music routine
// and the floating score text of the arcade games. Each screen keeps only what differs.
#include <functional>

#include "actors/FloatScore.h"
#include "engine/base/Types.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

// The first steps of every menu screen's set-up: seeds the C library's 48-bit generator with the
// time in seconds, stops the sound effects still playing and registers the layer's key-release
// listener. Returns the visible size, read once.
engine::Size beginMenuScreen(engine::Layer* layer);

// The menu music: when the music switch is on, the volume goes to 0.9 and "snd/bg.mp3" plays
// (the track already playing goes on). Returns whether the switch is on.
bool playMenuMusic();

// A mini-game's music routine: `track` plays when the music switch is on; the volume is left as
// the menus set it.
void playGameMusic(const char* track);

// What a mini-game's buttons do, by tag: 102 (the music switch) toggles the stored switch and
// then runs `showMusic`; 103 (home) runs `leave`; any other tag goes to `other`.
struct MiniGameButtons {
    std::function<void()> showMusic;
    std::function<void()> leave;
    std::function<void(engine::ui::Widget* button)> other;
};

// A mini-game's button handler: only an ended touch counts; it logs `screen` followed by 18 ">"
// and " click" and acts on the button's tag as `actions` say. No click sound.
void handleMiniGameButton(const char* screen, engine::Ref* sender, engine::ui::TouchEventType type,
                          const MiniGameButtons& actions);

// A mini-game's way back (home button and back key): unschedules every callback of `layer`,
// tells the host 1, then builds the menu with `makeMenu` and turns back to it with the 0.8 s page
// turn.
void leaveMiniGame(engine::Node* layer, const std::function<engine::Scene*()>& makeMenu);

// The arcade games' floating score text for a change of `delta` at `at`: red "%d" for a loss,
// green "+%d" for a gain ("+0" or "0" for no change, as `plusOnZero` says), the delay 0.6 s for a
// change of exactly 500.
void showScoreChange(FloatScore* scores, int delta, const engine::Vec2& at, float delay, bool plusOnZero);
