#include "app/ScreenParts.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Transition.h"
#include "menus/Tags.h"
#include "state/GameData.h"
#include "state/SoundManager.h"

using namespace engine;

Size beginMenuScreen(Layer* layer) {
    // Whole seconds are the seed, so two menus opened within the same second restart the same
    // random sequence, which takeBall also draws from.
    srand48(static_cast<long>(Clock::now()));
    SoundManager::sharedSoundManager()->stopAllEffectSound();
    layer->listenForKeyReleases();
    return Director::getInstance()->getVisibleSize();
}

bool playMenuMusic() {
    if (!GameData::sharedGameData()->getBackGroundMusic()) return false;
    SoundManager::sharedSoundManager()->setBackgroundMusicVolume(0.9f);
    SoundManager::sharedSoundManager()->playBackgroundMusic("snd/bg.mp3");
    return true;
}

void playGameMusic(const char* track) {
    if (GameData::sharedGameData()->getBackGroundMusic())
        SoundManager::sharedSoundManager()->playBackgroundMusic(track);
}

void handleMiniGameButton(const char* screen, Ref* sender, ui::TouchEventType type, const MiniGameButtons& actions) {
    if (type != ui::TouchEventType::ENDED) return;
    log("%s>>>>>>>>>>>>>>>>>> click", screen);
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    switch (button->getTag()) {
        case kMusicButton:
            SoundManager::sharedSoundManager()->toggleMusicSwitch();
            if (actions.showMusic) actions.showMusic();
            break;
        case kBackButton:
            if (actions.leave) actions.leave();
            break;
        default:
            if (actions.other) actions.other(button);
            break;
    }
}

void leaveMiniGame(Node* layer, const std::function<Scene*()>& makeMenu) {
    // Stopped first so that the layer's scheduled callbacks do not keep running during the page
    // turn.
    if (layer != nullptr) layer->unscheduleAllCallbacks();
    GameData::showAd(1);
    // `makeMenu` must hold a function, unlike the optional callbacks of MiniGameButtons.
    Director::getInstance()->replaceScene(TransitionPageTurn::create(0.8f, makeMenu(), true));
}

void showScoreChange(FloatScore* scores, int delta, const Vec2& at, float delay, bool plusOnZero) {
    char text[32];
    const bool plus = delta > 0 || (delta == 0 && plusOnZero);
    // A loss brings its own minus sign from %d: -50 gives "-50" and 50 gives "+50".
    std::snprintf(text, sizeof text, plus ? "+%d" : "%d", delta);
    const Color3B color = delta < 0 ? Color3B{255, 0, 0} : Color3B{0, 255, 0};
    if (delta == 500) delay = 0.6f;
    if (scores != nullptr) scores->putFloatScore(text, at, color, delay);
}
