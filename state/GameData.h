#pragma once
// The game's lasting state and the helpers every screen shares.
//
// One process-wide object, made on the first sharedGameData() call and never freed. It holds the
// values kept in the settings store (best scores, music and sound switches, the first-run marker,
// progress values no screen reads), the load-once flags of the shared resources, and the helpers:
// layout adjustments for views wider or narrower than the 960-unit layouts, an endless pulse, the
// screen-kind notice and the exit request to the host app, and the loaders of the shared sprite
// sheet, animations and armature exports.
//
// Values change in memory; Doflush writes them to the store. Main thread only.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {
class Node;
}

class GameData : public engine::Ref {
public:
    static GameData* sharedGameData();
    // The singleton without sharedGameData's log line once it exists (made through
    // sharedGameData otherwise): for the layout a screen runs at its set-up and again on a change
    // of the view size, so that a screen's log stays as it was.
    static GameData* quietSharedGameData();

    ~GameData() override;
    virtual bool getIsFirstTime() const;
    virtual void setIsFirstTime(bool v);
    virtual int getTaskFinished() const;
    virtual void setTaskFinished(int v);
    virtual int getHighScore() const;
    virtual void setHighScore(int v);
    virtual std::string getScoreList() const;
    virtual void setScoreList(std::string v);
    virtual std::string getLastLoadDate() const;
    virtual void setLastLoadDate(std::string v);
    virtual int getContinueLoginDay() const;
    virtual void setContinueLoginDay(int v);
    virtual bool getBackGroundMusic() const;
    virtual void setBackGroundMusic(bool v);
    virtual bool getSound() const;
    virtual void setSound(bool v);

    // First-run test and load; always true.
    bool init();
    // The first-run values (isFirstTime untouched).
    void reset();
    // Writes the twelve saved keys as one atomic batch of the store ("scoreList" is never saved):
    // a process killed while writing leaves either all of them or none.
    void Doflush();

    // Layout helpers. AddNodeX moves a node laid out for 960 units by half the difference to the
    // visible width. get4sPoint moves a position dx units left when the view is at most 850 units
    // wide (540 high). DoScale pulses a node between its scale and scale * factor forever.
    void AddNodeX(engine::Node* node);
    static engine::Vec2 get4sPoint(const engine::Vec2& position, const engine::Size& size, int dx);
    void DoScale(engine::Node* node, float factor);

    // Tells the host which kind of screen shows (1002 menus, 1001 level screens and games, 1 leaving
    // a mini-game).
    static void showAd(int code);
    // Asks the host to exit; ends the engine itself when the host lacks the method.
    void ExitGame();

    // Loaders, each resource once per process (the flag is set before loading, so a failed load is
    // not retried). initArmatByPos takes set numbers 0 to 59. An engine booted again (a Java host
    // starting the game again) has empty caches: the flags then count from that boot.
    void initItem();
    void initArmatByPos(int n);
    void initAstronaut();

    static constexpr int kArmatureSets = 60;

    // Fields in their fixed order; the games read and write the best scores directly.
    bool itemsLoaded = false;
    int isloop = 0;
    int data_lvl = 0;  // set by init (loaded or reset) before anyone sees it
    int data_curr_lvl = 0;
    int moonScoreMax = 0;
    int astScoreMax = 0;
    bool armatureLoaded[kArmatureSets] = {};
    bool isFirstTime = false;
    int taskFinished = 0;
    int highScore = 0;
    std::string scoreList;
    std::string lastLoadDate;
    int continueLoginDay = 0;
    bool backGroundMusic = false;
    bool sound = false;

protected:
    GameData();
    // Clears the load-once flags when the engine was booted again since they were set.
    void forgetLoadsOfEarlierBoots();
    unsigned loadsBoot_ = 0;
};
