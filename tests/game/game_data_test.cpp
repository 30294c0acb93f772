// GameData: loading a store (first run and later runs), the one-batch save, the layout helpers,
// the pulse, the loaders' once-only flags; SoundManager's switches.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "GameTestSupport.h"
#include "support/FaultVfs.h"
#include "engine/armature/Armature.h"
#include "engine/asset/Animation.h"
#include "engine/asset/SpriteFrameCache.h"
#include "state/SoundManager.h"

using namespace engine;
using namespace gametest;

namespace {

// Points the store at another file for the scope (the fixture's store is restored after).
class OtherStore {
public:
    // The file is removed first so that the scope begins with no saved keys. Dropping the current
    // instance makes the next getInstance open the new path instead of going on with the old
    // store.
    explicit OtherStore(const std::string& name) : path_((scratch() / name).string()) {
        fs::remove(path_);
        UserDefault::destroyInstance();
        UserDefault::setStorePath(path_);
    }
    // The observer is cleared before anything else: tests install lambdas that hold references to
    // vectors declared after this object, and those vectors are already gone when this destructor
    // runs.
    ~OtherStore() {
        UserDefault::getInstance()->setObserver(nullptr);
        UserDefault::destroyInstance();
        UserDefault::setStorePath((scratch() / "UserDefault.sqlite").string());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Keeps the singleton's values across a test that reloads it.
class KeepGameData {
public:
    // Declared before OtherStore in the tests, so it is destroyed after it: the fixture's store
    // path is back before the values are.
    KeepGameData() : d_(GameData::sharedGameData()) { save(); }
    // Assigns the fields in memory and does not flush, so restoring leaves the store as it is.
    ~KeepGameData() {
        d_->isFirstTime = isFirst_;
        d_->astScoreMax = ast_;
        d_->moonScoreMax = moon_;
        d_->backGroundMusic = music_;
        d_->sound = sound_;
        d_->scoreList = list_;
    }

private:
    void save() {
        isFirst_ = d_->isFirstTime;
        ast_ = d_->astScoreMax;
        moon_ = d_->moonScoreMax;
        music_ = d_->backGroundMusic;
        sound_ = d_->sound;
        list_ = d_->scoreList;
    }
    GameData* d_;
    bool isFirst_, music_, sound_;
    int ast_, moon_;
    std::string list_;
};

const std::vector<std::string> kSavedOrder = {
    "isFirstTime bool false",    "astScoreMax int 0", "moonScoreMax int 0",   "isloop int 0",
    "taskFinished int 1",        "highScore int 0",   "lastLoadDate string ", "continueLoginDay int 0",
    "backGroundMusic bool true", "sound bool true",   "data_lvl int 0",       "data_curr_lvl int 0"};

}  // namespace

// An empty store is a first run: the first-run values, saved as the twelve keys in their order,
// never "scoreList".
TEST_F(GameFixture, FirstRunSavesTheTwelveKeys) {
    KeepGameData keep;
    OtherStore store("first.sqlite");
    std::vector<std::string> sets;
    UserDefault::getInstance()->setObserver(
        [&](const std::string& k, const char* t, const std::string& v) { sets.push_back(k + " " + t + " " + v); });
    GameData* d = GameData::sharedGameData();
    // Values unlike the first-run ones are set beforehand, so the checks below prove that init
    // resets the fields and does not merely leave them alone.
    d->astScoreMax = 55;
    d->backGroundMusic = false;
    logs.clear();
    EXPECT_TRUE(d->init());
    EXPECT_EQ(logs.lines().at(0), "GameData.init.isFirstTime=1 ");
    EXPECT_FALSE(logs.contains("GameData.init.load."));
    EXPECT_EQ(sets, kSavedOrder);
    EXPECT_FALSE(d->getIsFirstTime());
    EXPECT_TRUE(d->getBackGroundMusic());
    EXPECT_TRUE(d->getSound());
    EXPECT_EQ(d->astScoreMax, 0);
    EXPECT_EQ(d->getTaskFinished(), 1);
    // The fallback comes back because the key was never written; a stored value would have
    // replaced it.
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("scoreList", "absent"), "absent");
}

// A later run loads every key; missing switches read as off; "scoreList" is loaded but never
// written back; "levelStatus" and "levelSubSarts" are only logged (absent: empty).
TEST_F(GameFixture, LaterRunLoadsTheStore) {
    KeepGameData keep;
    OtherStore store("later.sqlite");
    UserDefault* s = UserDefault::getInstance();
    s->setBoolForKey("isFirstTime", false);
    s->setIntegerForKey("astScoreMax", 340);
    s->setIntegerForKey("moonScoreMax", 90);
    s->setIntegerForKey("taskFinished", 4);
    s->setStringForKey("scoreList", "1,2,3");
    s->setStringForKey("levelStatus", "open");
    std::vector<std::string> sets;
    s->setObserver([&](const std::string& k, const char*, const std::string&) { sets.push_back(k); });
    GameData* d = GameData::sharedGameData();
    logs.clear();
    d->init();
    const std::vector<std::string> expected = {"GameData.init.isFirstTime=0 ",
                                               "GameData.init.load.",
                                               "GameData.init.load.2",
                                               "GameData.init.load.3",
                                               "GameData.init.load.levelStatus=open",
                                               "GameData.init.load.levelSubSarts="};
    EXPECT_EQ(logs.lines(), expected);
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(d->astScoreMax, 340);
    EXPECT_EQ(d->moonScoreMax, 90);
    EXPECT_EQ(d->getTaskFinished(), 4);
    EXPECT_EQ(d->getScoreList(), "1,2,3");
    EXPECT_FALSE(d->getBackGroundMusic());
    EXPECT_FALSE(d->getSound());

    d->Doflush();
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "scoreList"), 0);
    EXPECT_EQ(sets.size(), 12u);
}

// A store holding the game's values is never taken for a first run, whatever its marker holds:
// the best scores survive a marker stored as text, as a real, as NULL, or missing.
TEST_F(GameFixture, AnUnreadableMarkerNeverResetsSavedScores) {
    KeepGameData keep;
    // These are SQL literals, quotes included, so each is stored with its own SQLite type; nullptr
    // stands for no row at all. The integer 1 is the plainest conflict: the marker says first run
    // while the scores say otherwise, and the scores win.
    const char* markers[] = {"'no'", "0.0", "NULL", "'garbage'", "1", nullptr};
    for (const char* marker : markers) {
        SCOPED_TRACE(marker ? marker : "missing");
        OtherStore store("marker.sqlite");
        UserDefault* s = UserDefault::getInstance();
        s->setIntegerForKey("astScoreMax", 340);
        s->setIntegerForKey("moonScoreMax", 90);
        s->setBoolForKey("backGroundMusic", true);
        // Closes the store before a second connection writes to the file. The init below then
        // opens it afresh and reads the marker from disk.
        UserDefault::destroyInstance();
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(store.path().c_str(), &db), SQLITE_OK);
            if (marker) {
                // The row is inserted by hand because setBoolForKey takes a bool and could not
                // store text, a real or NULL. A plain INSERT is enough, as no marker has been
                // written to this store yet.
                const std::string sql = std::string("INSERT INTO kv VALUES('isFirstTime','bool',") + marker + ")";
                ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
            sqlite3_close(db);
        }
        GameData* d = GameData::sharedGameData();
        logs.clear();
        d->init();
        EXPECT_TRUE(logs.contains("GameData.init.isFirstTime=0 "));
        EXPECT_EQ(d->astScoreMax, 340);
        EXPECT_EQ(d->moonScoreMax, 90);
        EXPECT_TRUE(d->getBackGroundMusic());
        // Checks the store as well as the fields: a first run would have saved 0 over the 340.
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("astScoreMax"), 340);
    }
    // Only a store without any of the game's keys is a first run.
    OtherStore empty("marker-empty.sqlite");
    // A key the game does not use makes the store non-empty, yet it must still count as a first
    // run.
    UserDefault::getInstance()->setStringForKey("someoneElse", "x");
    logs.clear();
    GameData::sharedGameData()->init();
    EXPECT_TRUE(logs.contains("GameData.init.isFirstTime=1 "));
    // Nothing in this test set taskFinished in this store, so the 1 shows that init saved the
    // first-run values.
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("taskFinished"), 1);
}

// Doflush is one batch: a process killed at any write of the save (each write of the file in
// turn) leaves the store either as it was (still a first run) or with all twelve keys.
TEST_F(GameFixture, DoflushIsOneBatch) {
    OtherStore store("killed.sqlite");
    int completed = 0, untouched = 0;
    for (int killAt = 1; killAt < 40 && completed == 0; ++killAt) {
        SCOPED_TRACE(killAt);
        UserDefault::destroyInstance();
        fs::remove(store.path());
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testsupport::FaultVfs vfs;
            UserDefault::setStorePath(store.path());
            UserDefault::getInstance();
            vfs.writes = 0;
            vfs.faults.killAtWrite = killAt;
            GameData::sharedGameData()->Doflush();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            ++completed;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }
        UserDefault::setStorePath(store.path());
        UserDefault* s = UserDefault::getInstance();
        const bool saved = !s->getBoolForKey("isFirstTime", true);
        int present = 0;
        for (const char* k :
             {"isFirstTime", "astScoreMax", "moonScoreMax", "isloop", "taskFinished", "highScore", "lastLoadDate",
              "continueLoginDay", "backGroundMusic", "sound", "data_lvl", "data_curr_lvl"})
            present += s->hasKey(k) ? 1 : 0;
        EXPECT_EQ(present, saved ? 12 : 0);
        if (!saved) ++untouched;
        if (saved) { EXPECT_EQ(s->getIntegerForKey("data_curr_lvl", -7), GameData::sharedGameData()->data_curr_lvl); }
    }
    EXPECT_EQ(completed, 1) << "the save never ran to its end";
    EXPECT_GT(untouched, 0) << "no kill came before the save landed";
}

// get4sPoint: w = 540 / height * width truncated; at most 850 moves dx left.
TEST(GameDataHelpers, Get4sPoint) {
    struct Case {
        Size size;
        float expectX;
    };
    const Vec2 p(300, 200);
    // Each case moves the point by 50, from 300 to 250, or leaves it. 1600x1200 gives 540 / 1200 *
    // 1600 = 720 and moves; 2340x1080 gives 1170 and stays. 850.9 is cut to 850 and moves, 851
    // stays. A size of zero leaves the point where it was.
    for (const Case& c : {Case{{810, 540}, 250}, Case{{864, 540}, 300}, Case{{850, 540}, 250}, Case{{720, 540}, 250},
                          Case{{1170, 540}, 300}, Case{{850.9f, 540}, 250}, Case{{851, 540}, 300},
                          Case{{1600, 1200}, 250}, Case{{2340, 1080}, 300}, Case{{0, 0}, 300}}) {
        const Vec2 r = GameData::get4sPoint(p, c.size, 50);
        EXPECT_FLOAT_EQ(r.x, c.expectX) << c.size.width << "x" << c.size.height;
        EXPECT_FLOAT_EQ(r.y, 200);
    }
}

// AddNodeX: +105 on a 1170-wide view, -120 on a 720-wide one, nothing on 960.
TEST_F(GameFixture, AddNodeXCentresA960Layout) {
    for (auto [w, dx] : {std::pair{1170, 105.0f}, {720, -120.0f}, {960, 0.0f}}) {
        boot(w, 540);
        // The node has no parent, so the RefPtr is what keeps it alive during the round.
        RefPtr<Node> n(Node::create());
        n->setPosition(Vec2(10, 20));
        GameData::sharedGameData()->AddNodeX(n.get());
        // The shift is half the difference from 960: (1170 - 960) / 2 = 105 and (720 - 960) / 2 =
        // -120, so x goes from 10 to 115 or -110.
        EXPECT_FLOAT_EQ(n->getPositionX(), 10 + dx) << w;
        EXPECT_FLOAT_EQ(n->getPositionY(), 20);
    }
}

// DoScale on a node of scale 0.7 swings between 0.7 and 0.77, 0.9 s each way, forever.
TEST_F(GameFixture, DoScalePulses) {
    Scene* scene = Scene::create();
    Node* n = Node::create();
    n->setScale(0.7f);
    scene->addChild(n);
    Director::getInstance()->runWithScene(scene);
    // The factor multiplies the node's own scale, 0.7 * 1.1 = 0.77, so a node that is already
    // scaled keeps its size as the low point of the swing.
    GameData::sharedGameData()->DoScale(n, 1.1f);
    for (int pass = 0; pass < 3; ++pass) {
        // 54 frames are 0.9 s, one half of the swing. Three passes show that the scale returns to
        // its start without drifting.
        stepFrames(54);
        EXPECT_NEAR(n->getScale(), 0.77f, 1e-5) << pass;
        stepFrames(54);
        EXPECT_NEAR(n->getScale(), 0.7f, 1e-5) << pass;
    }
    // One action after three full swings: the pulse repeats itself and does not pile up new
    // actions.
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
}

// initItem registers the sheet and the two animations once; a second call does nothing.
TEST_F(GameFixture, InitItemOnce) {
    GameData* d = GameData::sharedGameData();
    d->itemsLoaded = false;
    AnimationCache::getInstance()->clear();
    d->initItem();
    Animation* star = AnimationCache::getInstance()->getAnimation("ani_star");
    Animation* stone = AnimationCache::getInstance()->getAnimation("ani_block_stone");
    ASSERT_NE(star, nullptr);
    ASSERT_NE(stone, nullptr);
    ASSERT_EQ(star->frames().size(), 9u);
    SpriteFrame* x1 = SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png");
    SpriteFrame* x2 = SpriteFrameCache::getInstance()->getSpriteFrameByName("x2.png");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(star->frames()[i].get(), x1);
    EXPECT_EQ(star->frames()[8].get(), x2);
    EXPECT_FLOAT_EQ(star->delayPerUnit(), 0.5f);
    EXPECT_EQ(star->loops(), 0xffffffffu);
    ASSERT_EQ(stone->frames().size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(stone->frames()[k].get(),
                  SpriteFrameCache::getInstance()->getSpriteFrameByName("stonebreak" + std::to_string(k + 1) + ".png"));
    EXPECT_FLOAT_EQ(stone->delayPerUnit(), 0.1f);
    EXPECT_EQ(stone->loops(), 1u);

    AnimationCache::getInstance()->clear();
    d->initItem();
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("ani_star"), nullptr);
}

// initArmatByPos registers a set's pieces once; a set of no pieces registers nothing but is
// marked; initAstronaut registers its export on every call.
TEST_F(GameFixture, ArmatureLoaders) {
    GameData* d = GameData::sharedGameData();
    auto* mgr = armature::ArmatureDataManager::getInstance();
    d->armatureLoaded[3] = false;
    d->armatureLoaded[40] = false;
    mgr->destroyInstance();
    mgr = armature::ArmatureDataManager::getInstance();
    d->initArmatByPos(40);
    EXPECT_TRUE(d->armatureLoaded[40]);
    EXPECT_EQ(mgr->exportCount(), 0u);
    d->initArmatByPos(3);
    EXPECT_TRUE(d->armatureLoaded[3]);
    EXPECT_TRUE(mgr->isExportRegistered("picOrbs/ani/solarsystemyx3/solarsystemyx3.ExportJson"));
    const size_t after = mgr->exportCount();
    armature::ArmatureDataManager::destroyInstance();
    d->initArmatByPos(3);
    EXPECT_EQ(armature::ArmatureDataManager::getInstance()->exportCount(), 0u);
    EXPECT_EQ(after, 1u);

    d->initAstronaut();
    EXPECT_TRUE(
        armature::ArmatureDataManager::getInstance()->isExportRegistered("picOrbs/ani/astronaut/astronaut.ExportJson"));
    armature::ArmatureDataManager::destroyInstance();
    d->initAstronaut();
    EXPECT_TRUE(
        armature::ArmatureDataManager::getInstance()->isExportRegistered("picOrbs/ani/astronaut/astronaut.ExportJson"));
}

// The switches gate playing; stopping and pausing always act.
TEST_F(GameFixture, SoundManagerFollowsTheSwitches) {
    GameData* d = GameData::sharedGameData();
    SoundManager* s = SoundManager::sharedSoundManager();
    d->setBackGroundMusic(false);
    s->playBackgroundMusic("snd/bg.mp3");
    s->resumeBackgroundMusic();
    s->pauseBackgroundMusic();
    s->stopBackgroundMusic();
    s->playEffectSound("snd/btn.mp3");
    EXPECT_EQ(audio()->calls(),
              (std::vector<std::string>{"pauseBackgroundMusic", "stopBackgroundMusic", "playEffect snd/btn.mp3"}));

    audio()->clearCalls();
    d->setBackGroundMusic(true);
    d->setSound(false);
    s->playBackgroundMusic("snd/bg2.mp3");
    s->setBackgroundMusicVolume(0.5f);
    s->playEffectSound("snd/btn.mp3");
    s->pauseBackgroundMusic();
    s->resumeBackgroundMusic();
    s->stopAllEffectSound();
    EXPECT_EQ(audio()->calls(),
              (std::vector<std::string>{"playBackgroundMusic snd/bg2.mp3 loop", "setBackgroundMusicVolume 0.5",
                                        "pauseBackgroundMusic", "resumeBackgroundMusic", "stopAllEffects"}));
    EXPECT_EQ(audio()->musicState(), RecordingAudioBackend::MusicState::Playing);
    d->setSound(true);
}
