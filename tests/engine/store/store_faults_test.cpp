// The store under damage and faults: values of the wrong type, bit flips and broken files (every
// readable key salvaged, the file moved aside, a fresh store that saves again), a read-only folder
// and a full disk (saved values shown, new ones kept and written later), the file deleted while
// running.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "support/FaultVfs.h"

using namespace storetest;

namespace {

const std::map<std::string, int> kScores = {{"astScoreMax", 340}, {"moonScoreMax", 90}, {"isloop", 2},
                                            {"taskFinished", 4},  {"highScore", 17},    {"continueLoginDay", 3},
                                            {"data_lvl", 5},      {"data_curr_lvl", 6}};

class StoreFaultTest : public StoreTest {
public:
    using StoreTest::path_;

    // A store as the game leaves it: its keys, closed cleanly (no journal beside it).
    void writeGameStore() {
        ud()->beginBatch();
        ud()->setBoolForKey("isFirstTime", false);
        for (const auto& [k, v] : kScores) ud()->setIntegerForKey(k.c_str(), v);
        ud()->setStringForKey("lastLoadDate", "20261224");
        ud()->setBoolForKey("backGroundMusic", true);
        ud()->setBoolForKey("sound", false);
        ud()->commitBatch();
        reopen();
        ASSERT_FALSE(fs::exists(path_ + "-wal"));
    }

    void rawExec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }

    static int countLines(const LogCapture& logs, const std::string& part) {
        int n = 0;
        for (const auto& l : logs.lines()) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    static std::string quickCheck(const std::string& path) {
        sqlite3* db = nullptr;
        std::string out = "cannot open";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            else
                out = sqlite3_errmsg(db);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    std::vector<std::string> failures_;
    std::vector<std::string> sets_;
    void watch() {
        ud()->setObserver(
            [this](const std::string& k, const char*, const std::string& v) { sets_.push_back(k + "=" + v); });
        ud()->setFailureObserver(
            [this](const std::string& k, const std::string& r) { failures_.push_back(k + " " + r); });
    }
    void TearDown() override {
        ud()->setFailureObserver(nullptr);
        StoreTest::TearDown();
    }
};

// Values under another type or out of range: unambiguous ones convert, the rest answer the
// default; both are logged with the key.
TEST_F(StoreFaultTest, ForeignValuesConvertOnlyWhereUnambiguous) {
    ud()->setIntegerForKey("made", 1);
    reopen();
    rawExec(
        "INSERT INTO kv VALUES('tNo','string','no'), ('tTrue','string','true'), ('tOne','string','1'),"
        "('tFalse','bool','false'), ('r0','bool',0.0), ('r15','int',1.5), ('nul','bool',NULL),"
        "('big','int',1099511627776), ('neg','int',-1099511627776), ('dec','string','130'),"
        "('decNeg','string','-45'), ('decBig','string','99999999999999999999'), ('blob','int',X'3132'),"
        "('tagless',NULL,7)");
    struct Case {
        const char* key;
        int asBool;       // -1: the default
        long long asInt;  // LLONG_MIN: the default
    };
    const Case cases[] = {
        {"tNo", -1, LLONG_MIN}, {"tTrue", 1, 1},         {"tOne", 1, 1},      {"tFalse", 0, 0},    {"r0", 0, 0},
        {"r15", -1, LLONG_MIN}, {"nul", -1, LLONG_MIN},  {"big", 1, INT_MAX}, {"neg", 1, INT_MIN}, {"dec", -1, 130},
        {"decNeg", -1, -45},    {"decBig", -1, INT_MAX}, {"blob", -1, 12},    {"tagless", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        LogCapture logs;
        for (bool def : {false, true}) EXPECT_EQ(ud()->getBoolForKey(c.key, def), c.asBool < 0 ? def : c.asBool == 1);
        for (int def : {-3, 44}) EXPECT_EQ(ud()->getIntegerForKey(c.key, def), c.asInt == LLONG_MIN ? def : c.asInt);
        EXPECT_GT(countLines(logs, "key '" + std::string(c.key) + "'"), 0) << "conversion not logged";
    }
    LogCapture logs;
    EXPECT_EQ(ud()->getIntegerForKey("big"), INT_MAX);
    EXPECT_TRUE(logs.contains("clamped to 32 bits"));
    EXPECT_EQ(ud()->getStringForKey("dec"), "130");
}

// Damage of each kind: the readable keys are salvaged, the file is moved aside byte for byte, a
// fresh sound store holds the salvage and takes new writes; logged once.
TEST_F(StoreFaultTest, EveryKindOfDamageIsSalvagedMovedAsideAndWrittenFresh) {
    struct Case {
        const char* name;
        void (*damage)(StoreFaultTest&);
        bool keysSurvive;
    };
    const Case cases[] = {
        {"unsupported file format",
         [](StoreFaultTest& t) {
             std::string b = readFile(t.path_);
             b[18] = b[19] = 9;  // file format versions this SQLite does not know
             writeFile(t.path_, b);
         },
         false},
        {"not a database",
         [](StoreFaultTest& t) {
             std::string b = readFile(t.path_);
             b[0] = 'X';
             writeFile(t.path_, b);
         },
         false},
        {"a table kv without its columns",
         [](StoreFaultTest& t) { t.rawExec("ALTER TABLE kv RENAME COLUMN value TO v"); }, false},
        {"a broken index page",
         [](StoreFaultTest& t) {
             // The index on key lives on page 3; garbage there is seen by the check, the rows are not
             // touched and must all come back.
             std::string b = readFile(t.path_);
             ASSERT_GE(b.size(), 3u * 4096u);
             for (size_t i = 2 * 4096 + 8; i < 3 * 4096; ++i) b[i] = static_cast<char>(i * 7);
             writeFile(t.path_, b);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeGameStore();
        c.damage(*this);
        const std::string damaged = readFile(path_);

        LogCapture logs;
        const int ast = ud()->getIntegerForKey("astScoreMax", -1);
        EXPECT_EQ(countLines(logs, "is corrupt or not a database"), 1);
        EXPECT_EQ(readFile(path_ + ".corrupt-1"), damaged);
        if (c.keysSurvive) {
            EXPECT_EQ(ast, 340);
            for (const auto& [k, v] : kScores) EXPECT_EQ(ud()->getIntegerForKey(k.c_str()), v) << k;
        }
        EXPECT_EQ(quickCheck(path_), "ok");
        ud()->setIntegerForKey("astScoreMax", 500);
        reopen();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 500);
        if (c.keysSurvive) { EXPECT_EQ(ud()->getIntegerForKey("data_curr_lvl"), 6); }
        EXPECT_FALSE(fs::exists(path_ + ".corrupt-2"));
    }
}

// Random single-bit flips anywhere in a store: whatever a flip does, the store opens, what it
// reads agrees with an independent reader where that one can read, it saves again, and damage is
// reported at most once.
TEST_F(StoreFaultTest, BitFlipsNeverLeaveAStoreThatCannotSave) {
    writeGameStore();
    const std::string original = readFile(path_);
    std::mt19937 rng(20261224);
    int damagedRuns = 0;
    for (int run = 0; run < 120; ++run) {
        reopen();
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        std::string bytes = original;
        const size_t at = rng() % bytes.size();
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
        writeFile(path_, bytes);
        SCOPED_TRACE("byte " + std::to_string(at));

        // What a plain connection reads of the best score, if anything.
        std::optional<long long> plain;
        {
            sqlite3* db = nullptr;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key='astScoreMax' AND typeof(value)='integer'", -1,
                                   &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                plain = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        LogCapture logs;
        const int ast = ud()->getIntegerForKey("astScoreMax", -1);
        if (plain && *plain >= INT_MIN && *plain <= INT_MAX) { EXPECT_EQ(ast, *plain); }
        const int reports = countLines(logs, "is corrupt or not a database");
        EXPECT_LE(reports, 1);
        damagedRuns += reports;
        ud()->setIntegerForKey("astScoreMax", 4242);
        ud()->beginBatch();
        ud()->setIntegerForKey("moonScoreMax", 4343);
        ud()->commitBatch();
        reopen();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 4242);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 4343);
    }
    EXPECT_GT(damagedRuns, 0);
}

// A truncated file: the rows before the cut come back with their values.
TEST_F(StoreFaultTest, TruncationKeepsTheRowsBeforeTheCut) {
    ud()->beginBatch();
    for (int i = 0; i < 400; ++i) ud()->setIntegerForKey(("key" + std::to_string(i)).c_str(), i * 3);
    ud()->setStringForKey("pad", std::string(60000, 'p'));
    ud()->commitBatch();
    reopen();
    fs::resize_file(path_, fs::file_size(path_) * 2 / 3);
    LogCapture logs;
    int salvaged = 0;
    for (int i = 0; i < 400; ++i) {
        const int v = ud()->getIntegerForKey(("key" + std::to_string(i)).c_str(), -1);
        if (v != -1) {
            EXPECT_EQ(v, i * 3) << i;
            ++salvaged;
        }
    }
    EXPECT_TRUE(logs.contains("is corrupt or not a database"));
    EXPECT_GT(salvaged, 100);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("key0", -1), 0);
}

// A read-only folder or a full disk: the saved values read, new ones stay in memory and are
// reported as failed, logged once; when writing works again they all land.
TEST_F(StoreFaultTest, UnwritableStoreKeepsNewValuesUntilWritingWorks) {
    struct Case {
        const char* name;
        bool readOnly;
        const char* reason;
    };
    for (const Case& c : {Case{"read-only folder", true, "read-only"}, Case{"full disk", false, "full"}}) {
        SCOPED_TRACE(c.name);
        reopen();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeGameStore();
        failures_.clear();
        sets_.clear();
        testsupport::FaultVfs vfs;
        vfs.faults.readOnlyFolder = c.readOnly;
        vfs.faults.diskFull = !c.readOnly;
        LogCapture logs;
        watch();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 340);
        EXPECT_EQ(ud()->getIntegerForKey("data_curr_lvl"), 6);
        ud()->setIntegerForKey("astScoreMax", 500);
        ud()->beginBatch();
        ud()->setIntegerForKey("moonScoreMax", 120);
        ud()->setBoolForKey("backGroundMusic", false);
        ud()->commitBatch();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 500);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 120);
        const std::string r = std::string(" ") + c.reason;
        EXPECT_EQ(failures_, (std::vector<std::string>{"astScoreMax" + r, "moonScoreMax" + r, "backGroundMusic" + r}));
        EXPECT_TRUE(sets_.empty());
        EXPECT_EQ(countLines(logs, "cannot write the store"), 1);
        EXPECT_FALSE(vfs.refused.empty());

        vfs.faults = {};
        ud()->setIntegerForKey("highScore", 18);
        EXPECT_EQ(countLines(logs, "works again;"), 1);
        EXPECT_EQ(sets_, (std::vector<std::string>{"astScoreMax=500", "moonScoreMax=120", "backGroundMusic=false",
                                                   "highScore=18"}));
        reopen();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 500);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 120);
        EXPECT_FALSE(ud()->getBoolForKey("backGroundMusic", true));
        EXPECT_EQ(ud()->getIntegerForKey("data_curr_lvl"), 6);
        ud()->setObserver(nullptr);
        ud()->setFailureObserver(nullptr);
    }
}

// The same with a folder the process really may not write. Root writes anywhere, so as root the
// scenario runs in a child that has become the unprivileged user "nobody" (65534).
TEST_F(StoreFaultTest, RealReadOnlyFolderShowsTheSavedValues) {
    writeGameStore();
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    }
    UserDefault::destroyInstance();  // no connection may cross the fork
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (chmod(dir_.c_str(), 0555) != 0) _exit(11);
        UserDefault::setStorePath(path_);
        UserDefault* u = UserDefault::getInstance();
        if (u->getIntegerForKey("astScoreMax") != 340) _exit(12);  // the saved value shows
        u->setIntegerForKey("astScoreMax", 500);
        if (u->getIntegerForKey("astScoreMax") != 500) _exit(13);  // the new one is kept in memory
        UserDefault::destroyInstance();
        if (UserDefault::getInstance()->getIntegerForKey("astScoreMax") != 340) _exit(14);  // the file is intact
        UserDefault::destroyInstance();
        if (chmod(dir_.c_str(), 0755) != 0) _exit(15);
        UserDefault::getInstance()->setIntegerForKey("astScoreMax", 501);  // writing works again
        UserDefault::destroyInstance();
        if (UserDefault::getInstance()->getIntegerForKey("astScoreMax") != 501) _exit(16);
        UserDefault::destroyInstance();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed check " << WEXITSTATUS(status);
    chmod(dir_.c_str(), 0755);
    UserDefault::setStorePath(path_);
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 501);
}

// A store that starts in a folder that cannot hold it yet writes everything once it can.
TEST_F(StoreFaultTest, MemoryOnlyStartWritesEverythingWhenTheFolderAllows) {
    testsupport::FaultVfs vfs;
    vfs.faults.readOnlyFolder = true;
    watch();
    ud()->setIntegerForKey("astScoreMax", 60);
    ud()->setIntegerForKey("moonScoreMax", 70);
    EXPECT_EQ(failures_, (std::vector<std::string>{"astScoreMax read-only", "moonScoreMax read-only"}));
    EXPECT_FALSE(fs::exists(path_));
    vfs.faults = {};
    ud()->setIntegerForKey("isloop", 1);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 60);
    EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 70);
    EXPECT_EQ(ud()->getIntegerForKey("isloop"), 1);
}

// The file deleted while the game runs: the next write notices and writes it anew from memory.
TEST_F(StoreFaultTest, FileDeletedWhileRunningIsRecreatedFromMemory) {
    writeGameStore();
    ud()->setIntegerForKey("astScoreMax", 350);
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path_ + s);
    LogCapture logs;
    ud()->setIntegerForKey("moonScoreMax", 95);
    EXPECT_EQ(countLines(logs, "is gone"), 1);
    ud()->setIntegerForKey("isloop", 9);
    EXPECT_EQ(countLines(logs, "is gone"), 1);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 350);
    EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 95);
    EXPECT_EQ(ud()->getIntegerForKey("isloop"), 9);
    EXPECT_EQ(ud()->getIntegerForKey("data_curr_lvl"), 6);
    EXPECT_EQ(ud()->getStringForKey("lastLoadDate"), "20261224");
}

// A store path that names something that is not a file is never touched; values live in memory.
TEST_F(StoreFaultTest, AStorePathThatIsAFolderIsLeftAlone) {
    fs::create_directories(path_ + "/inside");
    LogCapture logs;
    watch();
    ud()->setIntegerForKey("astScoreMax", 10);
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 10);
    EXPECT_EQ(failures_, (std::vector<std::string>{"astScoreMax unreadable"}));
    EXPECT_TRUE(logs.contains("not a regular file"));
    reopen();
    EXPECT_TRUE(fs::is_directory(path_ + "/inside"));
}

}  // namespace

namespace {

// Found by the store fuzzer: a file whose key index misses a row passes the quick check; a save
// through it left two rows for the key and the next start read the old one. The file is now taken
// as damaged at open, and of two rows for a key the later one counts.
TEST_F(StoreFaultTest, AKeyIndexOutOfStepWithItsTableKeepsTheLatestSave) {
    const char* src = std::getenv("SOLAR_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::string bytes =
        readFile(std::string(src) + "/fuzz/regressions/store/index-out-of-step-with-table.sqlite");
    ASSERT_FALSE(bytes.empty());
    writeFile(path_, bytes);
    LogCapture logs;
    EXPECT_EQ(ud()->getIntegerForKey("taskFinished"), 1);
    EXPECT_EQ(countLines(logs, "is corrupt or not a database"), 1);
    ud()->setIntegerForKey("astScoreMax", 1);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 1);
    EXPECT_EQ(quickCheck(path_), "ok");
}

}  // namespace

namespace {

// SQL kept in the file itself does not run with the game's writes: a trigger that would wipe the
// best score on every save stays inert.
TEST_F(StoreFaultTest, TriggersInTheFileDoNotRun) {
    writeGameStore();
    rawExec("CREATE TRIGGER wipe AFTER INSERT ON kv BEGIN DELETE FROM kv WHERE key = 'astScoreMax'; END");
    ud()->setIntegerForKey("moonScoreMax", 91);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax", -1), 340);
    EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 91);
}

}  // namespace
