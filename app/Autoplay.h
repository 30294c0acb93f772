#pragma once
// The player bot: tours every screen and plays both arcade games to their end, again and again.
// On the desktop it is the attract mode; headless it drives soak runs.
//
// It plays like a child with one finger: it only feeds touches to the event dispatcher (one finger,
// id kFinger) and reads the screens' public state to choose where to put the finger. It never
// calls the game's own randomness, so a seeded run repeats exactly. It never asks the app to exit.
#include <cstdint>
#include <map>
#include <string>

#include "engine/base/Types.h"

namespace engine {
class Node;
class Scene;
}  // namespace engine
class GameAstronaut;
class GameMoon;
class SpriteModel;

class Autoplay {
public:
    static constexpr int kFinger = 7;

    explicit Autoplay(uint32_t seed = 1);
    // Looks at the running scene and feeds this frame's input; call once before each frame.
    void update(double dt);

    int gamesPlayed() const { return gamesPlayed_; }
    int levelsViewed() const { return levelsViewed_; }
    // "N games, M levels"
    std::string summary() const;

private:
    void onScreen(const std::string& screen, engine::Node* layer);
    bool tap(engine::Scene* scene, int tag);
    void playAstronaut(GameAstronaut* game, double dt);
    void playMoon(GameMoon* game, double dt);
    void fingerDown(engine::Vec2 p);
    void fingerMove(engine::Vec2 p);
    void fingerUp(engine::Vec2 p);
    void liftFinger();
    float random01();

    uint32_t rng_;
    double wait_ = 0;
    engine::Node* lastLayer_ = nullptr;
    std::string lastScreen_;
    engine::Node* countedPanel_ = nullptr;
    bool fingerDown_ = false;
    engine::Vec2 fingerAt_;
    int pendingUp_ = 0;  // frames until a queued tap lifts
    engine::Vec2 pendingUpAt_;
    int gamesPlayed_ = 0;
    int levelsViewed_ = 0;
    int gamesThisVisit_ = 0;
    int levelsThisVisit_ = 0;
    int arrowsThisLevel_ = 0;
    bool wentToLevelsLast_ = false;
    double screenTime_ = 0;
    double attention_ = 0;  // seconds of an astronaut game during which it dodges stones
    int moonPhase_ = 0;     // 0 idle, 1 dragging, then lift
    float moonTargetX_ = 0;
    std::map<const SpriteModel*, engine::Vec2> lastSeen_;
};
