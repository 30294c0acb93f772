#include "state/GameData.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/action/Action.h"
#include "engine/armature/Armature.h"
#include "engine/asset/Animation.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/scene/Director.h"
#include "engine/store/UserDefault.h"
#include "host/HostBridge.h"

using namespace engine;

namespace {

GameData* gInstance = nullptr;

// Texture pieces of each armature set; sets 25 to 59 have none.
// Every key the game keeps in the store.
constexpr const char* kStoredKeys[] = {
    "astScoreMax",     "moonScoreMax", "isloop",   "taskFinished",  "highScore", "lastLoadDate", "continueLoginDay",
    "backGroundMusic", "sound",        "data_lvl", "data_curr_lvl", "scoreList", "levelStatus",  "levelSubSarts"};

// The sheets of each set. A level (1-8) has two: its parts, and its sky on a sheet of its own (the
// sky alone is drawn enlarged, so the 3x picture set holds that sheet and not the other).
constexpr int kArmaturePieces[GameData::kArmatureSets] = {
    1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,  // 0-15
    4, 1, 1, 3, 3, 2, 1, 2, 3,                       // 16-24
};

// The exit texts, in GBK as the log has always had them.
constexpr const char* kExitFound = "jni:\xb4\xcb\xba\xaf\xca\xfd\xb4\xe6\xd4\xda";            // jni:此函数存在
constexpr const char* kExitMissing = "jni:\xb4\xcb\xba\xaf\xca\xfd\xb2\xbb\xb4\xe6\xd4\xda";  // jni:此函数不存在
constexpr const char* kExitDone = "jni-java\xba\xaf\xca\xfd\xd6\xb4\xd0\xd0\xcd\xea\xb1\xcf";  // jni-java函数执行完毕

// Appends the named frame, or logs it as missing (an animation's frame list holds no gaps).
void pushFrame(std::vector<SpriteFrame*>& frames, const char* name) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (f)
        frames.insert(frames.begin(), f);
    else
        log("GameData.initItem: sprite frame %s is missing", name);
}

}  // namespace

GameData::GameData() = default;
GameData::~GameData() = default;

GameData* GameData::sharedGameData() {
    log("GameData.sharedGameData. ");
    // Created on first use and without a lock, so calls from several threads at once are not
    // covered. Nothing here deletes the object.
    if (gInstance == nullptr) {
        gInstance = new GameData();
        gInstance->init();
    }
    return gInstance;
}

GameData* GameData::quietSharedGameData() { return gInstance != nullptr ? gInstance : sharedGameData(); }

bool GameData::getIsFirstTime() const { return isFirstTime; }
// The setters change only the object in memory and do not write to the store.
void GameData::setIsFirstTime(bool v) { isFirstTime = v; }
int GameData::getTaskFinished() const { return taskFinished; }
void GameData::setTaskFinished(int v) { taskFinished = v; }
int GameData::getHighScore() const { return highScore; }
void GameData::setHighScore(int v) { highScore = v; }
std::string GameData::getScoreList() const { return scoreList; }
void GameData::setScoreList(std::string v) { scoreList = std::move(v); }
std::string GameData::getLastLoadDate() const { return lastLoadDate; }
void GameData::setLastLoadDate(std::string v) { lastLoadDate = std::move(v); }
int GameData::getContinueLoginDay() const { return continueLoginDay; }
void GameData::setContinueLoginDay(int v) { continueLoginDay = v; }
bool GameData::getBackGroundMusic() const { return backGroundMusic; }
void GameData::setBackGroundMusic(bool v) { backGroundMusic = v; }
bool GameData::getSound() const { return sound; }
void GameData::setSound(bool v) { sound = v; }

bool GameData::init() {
    UserDefault* store = UserDefault::getInstance();
    // A store holding any of the game's values is never a first run, whatever its marker says:
    // resetting it would overwrite the best scores with 0.
    isFirstTime = store->getBoolForKey("isFirstTime", true);
    // The marker reads as true when it is absent. If the store then holds, say, highScore, the
    // flag is turned back to false and the saved values are loaded. A single stored key is enough.
    if (isFirstTime) {
        bool holdsValues = false;
        for (const char* key : kStoredKeys) holdsValues = holdsValues || store->hasKey(key);
        if (holdsValues) {
            log("GameData.init: the first-run marker is missing or unreadable but the store holds saved values; "
                "loading them");
            isFirstTime = false;
        }
    }
    log("GameData.init.isFirstTime=%i ", isFirstTime ? 1 : 0);
    if (isFirstTime) {
        // Cleared before Doflush, so the stored marker is false and the next start loads instead
        // of resetting again.
        isFirstTime = false;
        reset();
        Doflush();
        return true;
    }
    log("GameData.init.load.");
    isloop = store->getIntegerForKey("isloop");
    taskFinished = store->getIntegerForKey("taskFinished");
    highScore = store->getIntegerForKey("highScore");
    scoreList = store->getStringForKey("scoreList");
    lastLoadDate = store->getStringForKey("lastLoadDate");
    continueLoginDay = store->getIntegerForKey("continueLoginDay");
    astScoreMax = store->getIntegerForKey("astScoreMax");
    moonScoreMax = store->getIntegerForKey("moonScoreMax");
    data_curr_lvl = store->getIntegerForKey("data_curr_lvl");
    data_lvl = store->getIntegerForKey("data_lvl");
    log("GameData.init.load.2");
    backGroundMusic = store->getBoolForKey("backGroundMusic");
    sound = store->getBoolForKey("sound");
    log("GameData.init.load.3");
    const std::string levelStatus = store->getStringForKey("levelStatus");
    log("GameData.init.load.levelStatus=%s", levelStatus.c_str());
    const std::string levelSubSarts = store->getStringForKey("levelSubSarts");
    log("GameData.init.load.levelSubSarts=%s", levelSubSarts.c_str());
    return true;
}

// Sets the starting values in memory only; the store keeps the old ones until Doflush. Not
// everything starts at zero: taskFinished begins at 1, and music and sound begin switched on.
void GameData::reset() {
    data_lvl = 0;
    data_curr_lvl = 0;
    isloop = 0;
    taskFinished = 1;
    highScore = 0;
    scoreList.clear();
    lastLoadDate.clear();
    continueLoginDay = 0;
    moonScoreMax = 0;
    astScoreMax = 0;
    backGroundMusic = true;
    sound = true;
}

void GameData::Doflush() {
    UserDefault* store = UserDefault::getInstance();
    // The writes belong between beginBatch and commitBatch so that they go out together. A new
    // saved value also needs a load in init, a starting value in reset and an entry in
    // kStoredKeys; without that entry, a store holding only the new key and no marker would pass
    // for a first run and be reset.
    store->beginBatch();
    store->setBoolForKey("isFirstTime", isFirstTime);
    store->setIntegerForKey("astScoreMax", astScoreMax);
    store->setIntegerForKey("moonScoreMax", moonScoreMax);
    store->setIntegerForKey("isloop", isloop);
    store->setIntegerForKey("taskFinished", taskFinished);
    store->setIntegerForKey("highScore", highScore);
    store->setStringForKey("lastLoadDate", lastLoadDate);
    store->setIntegerForKey("continueLoginDay", continueLoginDay);
    store->setBoolForKey("backGroundMusic", backGroundMusic);
    store->setBoolForKey("sound", sound);
    store->setIntegerForKey("data_lvl", data_lvl);
    store->setIntegerForKey("data_curr_lvl", data_curr_lvl);
    store->commitBatch();
}

// Shifts a node placed for a width of 960 by half the difference to the visible width: 88 to the
// right at 1136, nothing at 960, 80 to the left at 800.
void GameData::AddNodeX(Node* node) {
    if (node == nullptr) return;
    const float w = Director::getInstance()->getVisibleSize().width;
    node->setPositionX(node->getPositionX() + (w - 960.0f) / 2.0f);
}

// Moves a point left by dx on narrow screens. The width is first scaled to a height of 540: 960 by
// 640 gives 810, which is at most 850, so the point moves; 1136 by 640 gives 958, so it stays.
Vec2 GameData::get4sPoint(const Vec2& position, const Size& size, int dx) {
    if (!(size.height > 0)) return position;  // no view yet: nothing to keep clear of
    const float wf = 540.0f / size.height * size.width;
    // Converting a float beyond the int range is undefined, so a huge width returns here. A NaN
    // fails the comparison too and takes the same way out.
    if (!(wf < 2147483647.0f)) return position;
    const int w = static_cast<int>(wf);
    if (w <= 850) return Vec2(position.x - static_cast<float>(dx), position.y);
    return position;
}

void GameData::DoScale(Node* node, float factor) {
    if (node == nullptr) return;
    const float s = node->getScale();
    node->runAction(
        RepeatForever::create(Sequence::create({ScaleTo::create(0.9f, s * factor), ScaleTo::create(0.9f, s)})));
}

void GameData::showAd(int code) {
    log("CommonUtils::showAd ");
    log("CommonUtils::showAd2 ");
    host::info(code);
}

void GameData::ExitGame() {
    // A true result leaves the exit to the host. Only when it is false does the game end itself
    // through the director.
    if (host::backButtonClicked([] { logRaw(kExitFound); })) return;
    logRaw(kExitMissing);
    logRaw(kExitDone);
    Director::getInstance()->end();
}

void GameData::forgetLoadsOfEarlierBoots() {
    const unsigned boot = engine::bootCount();
    if (loadsBoot_ == boot) return;
    if (loadsBoot_ != 0) {
        itemsLoaded = false;
        for (bool& loaded : armatureLoaded) loaded = false;
    }
    loadsBoot_ = boot;
}

void GameData::initItem() {
    forgetLoadsOfEarlierBoots();
    if (itemsLoaded) return;
    itemsLoaded = true;
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("picOrbs/plist/plistorbs.plist",
                                                             "picOrbs/plist/plistorbs.qtex");

    char name[32];
    std::vector<SpriteFrame*> star;
    std::snprintf(name, sizeof name, "x%i.png", 2);
    pushFrame(star, name);
    for (int k = 0; k < 8; ++k) {
        std::snprintf(name, sizeof name, "x%i.png", 1);
        pushFrame(star, name);
    }
    if (Animation* a = Animation::createWithSpriteFrames(star, 0.5f)) {
        a->setLoops(UINT32_MAX);
        AnimationCache::getInstance()->addAnimation(a, "ani_star");
    }

    std::vector<SpriteFrame*> stone;
    for (int k = 4; k >= 1; --k) {
        std::snprintf(name, sizeof name, "stonebreak%i.png", k);
        pushFrame(stone, name);
    }
    if (Animation* a = Animation::createWithSpriteFrames(stone, 0.1f, 1))
        AnimationCache::getInstance()->addAnimation(a, "ani_block_stone");
}

void GameData::initArmatByPos(int n) {
    if (n < 0 || n >= kArmatureSets) {
        log("GameData.initArmatByPos: no armature set %i", n);
        return;
    }
    forgetLoadsOfEarlierBoots();
    if (armatureLoaded[n]) return;
    armatureLoaded[n] = true;
    char image[128], plist[128], exportPath[128];
    for (int i = 0; i < kArmaturePieces[n]; ++i) {
        std::snprintf(image, sizeof image, "picOrbs/ani/solarsystemyx%i/solarsystemyx%i%i.qtex", n, n, i);
        std::snprintf(plist, sizeof plist, "picOrbs/ani/solarsystemyx%i/solarsystemyx%i%i.plist", n, n, i);
        std::snprintf(exportPath, sizeof exportPath, "picOrbs/ani/solarsystemyx%i/solarsystemyx%i.ExportJson", n, n);
        armature::ArmatureDataManager::getInstance()->addArmatureFileInfo(image, plist, exportPath);
    }
}

// Registers the astronaut's single piece, number 0. No loaded flag is kept here, so every call
// registers it again.
void GameData::initAstronaut() {
    char image[128], plist[128], exportPath[128];
    std::snprintf(image, sizeof image, "picOrbs/ani/%s/%s0.qtex", "astronaut", "astronaut");
    std::snprintf(plist, sizeof plist, "picOrbs/ani/%s/%s0.plist", "astronaut", "astronaut");
    std::snprintf(exportPath, sizeof exportPath, "picOrbs/ani/%s/%s.ExportJson", "astronaut", "astronaut");
    armature::ArmatureDataManager::getInstance()->addArmatureFileInfo(image, plist, exportPath);
}
