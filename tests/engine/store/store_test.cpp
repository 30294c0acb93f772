#include "engine/store/UserDefault.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "StoreFixture.h"
#include "engine/base/Log.h"

using namespace storetest;

namespace {

// A set outside a batch must be on disk by the time it returns. SIGKILL cannot be caught, so the
// child runs no destructor and no closing code; 130 can be read afterwards only if the set itself
// committed it.
TEST_F(StoreTest, SetIsDurableInAProcessKilledRightAfter) {
    ud()->setIntegerForKey("astScoreMax", 10);
    inKilledChild([&] {
        // The child opens the store through an instance of its own, since an SQLite connection
        // must not be carried across a fork.
        UserDefault::setStorePath(path_);
        UserDefault::getInstance()->setIntegerForKey("astScoreMax", 130);
        UserDefault::getInstance()->setBoolForKey("backGroundMusic", false);
        UserDefault::getInstance()->setStringForKey("lastLoadDate", "20261222");
        raise(SIGKILL);
    });
    // A 10 here would mean the child's set was lost. The default true for backGroundMusic differs
    // from the stored false, so a missing row fails too.
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 130);
    EXPECT_FALSE(ud()->getBoolForKey("backGroundMusic", true));
    EXPECT_EQ(ud()->getStringForKey("lastLoadDate"), "20261222");
}

TEST_F(StoreTest, BatchCutShortByAKillLandsNotAtAll) {
    for (int i = 0; i < 12; ++i) ud()->setIntegerForKey(("k" + std::to_string(i)).c_str(), i);
    ud()->setStringForKey("before", "kept");
    inKilledChild([&] {
        UserDefault::setStorePath(path_);
        UserDefault* u = UserDefault::getInstance();
        u->beginBatch();
        for (int i = 0; i < 12; ++i) {
            // By now k0 to k5 and the string have been set, so the process dies with writes
            // pending and commitBatch is never reached.
            if (i == 6) raise(SIGKILL);
            u->setIntegerForKey(("k" + std::to_string(i)).c_str(), 1000 + i);
            if (i == 3) u->setStringForKey("before", "changed in batch");
        }
        u->commitBatch();
    });
    // The next open has to discard the unfinished transaction. A 1003 at k3 would mean that part
    // of the batch got through.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ud()->getIntegerForKey(("k" + std::to_string(i)).c_str()), i) << i;
    EXPECT_EQ(ud()->getStringForKey("before"), "kept");
    // The store still takes writes after the interrupted batch.
    ud()->setIntegerForKey("k0", 7);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("k0"), 7);
}

TEST_F(StoreTest, NestedBatchCommitsOnlyAtTheOutermostEnd) {
    ud()->setIntegerForKey("a", 1);
    ud()->beginBatch();
    ud()->setIntegerForKey("a", 2);
    ud()->beginBatch();
    ud()->setIntegerForKey("b", 3);
    // This ends the inner level only. If it committed, the raw read below would find two rows,
    // with a at 2.
    ud()->commitBatch();
    EXPECT_EQ(ud()->getIntegerForKey("a"), 2);  // the store sees its own pending writes
    // Another connection does not see them yet.
    {
        // A second connection reads the last committed state: a at 1 from before the batch, and no
        // b.
        auto rows = rawRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], std::make_tuple(std::string("a"), std::string("int"), std::string("1")));
    }
    ud()->commitBatch();
    EXPECT_EQ(rawRows().size(), 2u);
    EXPECT_EQ(rawPragma("journal_mode"), "wal");

    LogCapture logs;
    ud()->commitBatch();  // unbalanced: logged and ignored
    EXPECT_TRUE(logs.contains("commitBatch without beginBatch"));

    // Closing inside a batch drops it.
    ud()->beginBatch();
    ud()->setIntegerForKey("a", 99);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("a"), 2);
}

TEST_F(StoreTest, AFailedWriteRollsTheWholeBatchBack) {
    // A table that refuses one key makes a write fail on demand.
    {
        // The table is made before the first ud() call, so the store finds a kv with the columns
        // it needs and writes to it, check included.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE kv(key TEXT PRIMARY KEY, type TEXT, value, CHECK(key <> 'poison'))",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ud()->setIntegerForKey("a", 1);
    LogCapture logs;
    ud()->beginBatch();
    ud()->setIntegerForKey("a", 2);
    ud()->setIntegerForKey("poison", 1);
    ud()->setIntegerForKey("b", 3);
    ud()->commitBatch();
    EXPECT_TRUE(logs.contains("writing key 'poison' in " + path_ + " failed"));
    // The key 'b' breaks no check itself. Once 'poison' has failed the batch can no longer land,
    // so later writes in it are reported as failed too.
    EXPECT_TRUE(logs.contains("writing key 'b'"));
    EXPECT_TRUE(logs.contains("rolled back"));
    // The getters must follow the rollback as well: a is back at 1, not 2, and b has no value, so
    // the default -1 comes back.
    EXPECT_EQ(ud()->getIntegerForKey("a"), 1);
    EXPECT_EQ(ud()->getIntegerForKey("b", -1), -1);

    // Outside a batch a failed write stands alone.
    ud()->setIntegerForKey("poison", 1);
    ud()->setIntegerForKey("b", 4);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("a"), 1);
    EXPECT_EQ(ud()->getIntegerForKey("b"), 4);
    // A refused write is no sign of a damaged file, so nothing may be moved aside.
    EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
}

TEST_F(StoreTest, RandomBytesAreMovedAsideAndTheStoreStartsEmpty) {
    std::mt19937 rng(1234);
    std::string junk(8192, '\0');
    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    for (char& c : junk) c = static_cast<char>(rng());
    writeFile(path_, junk);
    // The first name is taken in advance: the junk has to go to .corrupt-2 and the older file must
    // keep its contents.
    writeFile(path_ + ".corrupt-1", "an earlier casualty");

    LogCapture logs;
    // This first read opens the store and so sets off the move; -1 is the default, as no row was
    // there to find.
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax", -1), -1);
    const std::string aside = path_ + ".corrupt-2";
    EXPECT_EQ(readFile(aside), junk);
    EXPECT_EQ(readFile(path_ + ".corrupt-1"), "an earlier casualty");
    bool named = false;
    // The space after path_ matters: the new name starts with path_ too, so without the space a
    // line naming only the moved file would match both.
    for (const auto& l : logs.lines())
        named = named || (l.find(path_ + " ") != std::string::npos && l.find(aside) != std::string::npos);
    EXPECT_TRUE(named) << "no line names both " << path_ << " and " << aside;

    ud()->setIntegerForKey("astScoreMax", 40);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 40);
}

TEST_F(StoreTest, TruncatedDatabaseIsMovedAside) {
    // Enough rows for the table to span many pages, so the cut loses b-tree pages.
    ud()->beginBatch();
    for (int i = 0; i < 400; ++i)
        ud()->setStringForKey(("key" + std::to_string(i)).c_str(), std::string(200, static_cast<char>('a' + i % 26)));
    ud()->commitBatch();
    reopen();
    auto size = fs::file_size(path_);
    // 400 values of 200 bytes make 80,000 bytes, more than the 65,536 asked for here, so either
    // half of the file spans several pages.
    ASSERT_GT(size, 16u * 4096u);
    // Pages left in a -wal file would be read from there and could hide the cut.
    ASSERT_FALSE(fs::exists(path_ + "-wal"));  // checkpointed into the main file at close
    fs::resize_file(path_, size / 2);
    // The bytes are taken before the first ud() call, which moves the file away.
    const std::string truncated = readFile(path_);

    LogCapture logs;
    // Rows on the pages cut off are gone; those before the cut are salvaged.
    EXPECT_EQ(ud()->getStringForKey("key399", "gone"), "gone");
    EXPECT_EQ(ud()->getStringForKey("key0", "gone"), std::string(200, 'a'));
    EXPECT_EQ(readFile(path_ + ".corrupt-1"), truncated);
    EXPECT_TRUE(logs.contains("is corrupt or not a database"));
    ud()->setBoolForKey("sound", true);
    reopen();
    EXPECT_TRUE(ud()->getBoolForKey("sound"));
}

TEST_F(StoreTest, ReadableStoreIsNeitherMovedNorReset) {
    ud()->setBoolForKey("isFirstTime", false);
    ud()->setIntegerForKey("moonScoreMax", 250);
    reopen();
    {
        LogCapture logs;
        EXPECT_FALSE(ud()->getBoolForKey("isFirstTime", true));
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 250);
        // Opening and reading a sound store logs nothing at all, so a stray warning fails here as
        // well.
        EXPECT_TRUE(logs.lines().empty());
    }
    EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));

    // A sound database made by someone else, without our table, is kept and gains the table.
    reopen();
    // The reopen() above has closed the old connection; removing the file under a live one would
    // make the store write it anew from memory.
    fs::remove(path_);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(5);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ud()->setIntegerForKey("taskFinished", 1);
    reopen();
    EXPECT_EQ(ud()->getIntegerForKey("taskFinished"), 1);
    EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
    // The foreign table is read through a plain connection, because the store's getters know
    // nothing of it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM other", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 5);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(StoreTest, UnopenablePathIsLoggedAndTheStoreWorksInMemory) {
    // SQLite creates a missing file but not missing folders, so this path cannot be opened.
    UserDefault::setStorePath(dir_ + "/no/such/dir/UserDefault.sqlite");
    LogCapture logs;
    ud()->setIntegerForKey("highScore", 5);
    EXPECT_EQ(ud()->getIntegerForKey("highScore"), 5);
    EXPECT_TRUE(logs.contains(dir_ + "/no/such/dir/UserDefault.sqlite"));
    EXPECT_TRUE(logs.contains("in memory only"));
}

TEST_F(StoreTest, ValuesKeepTheirTypeAndConvertWhereUnambiguous) {
    ud()->setBoolForKey("bTrue", true);
    ud()->setBoolForKey("bFalse", false);
    ud()->setIntegerForKey("i7", 7);
    ud()->setIntegerForKey("i0", 0);
    ud()->setIntegerForKey("iMin", -2147483647 - 1);
    ud()->setStringForKey("s", "12");
    ud()->setStringForKey("sEmpty", "");
    reopen();

    struct Case {
        const char* key;
        bool asBool;
        bool boolFollowsDefault;
        int asInt;
        bool intFollowsDefault;
        const char* asString;  // nullptr: the default
    };
    const Case cases[] = {
        {"bTrue", true, false, 1, false, nullptr},
        {"bFalse", false, false, 0, false, nullptr},
        {"i7", true, false, 7, false, nullptr},
        {"i0", false, false, 0, false, nullptr},
        {"iMin", true, false, -2147483647 - 1, false, nullptr},
        {"s", false, true, 12, false, "12"},
        {"sEmpty", false, true, 0, true, ""},
        {"missing", false, true, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (bool def : {false, true}) {
            EXPECT_EQ(ud()->getBoolForKey(c.key, def), c.boolFollowsDefault ? def : c.asBool);
        }
        for (int def : {-3, 44}) { EXPECT_EQ(ud()->getIntegerForKey(c.key, def), c.intFollowsDefault ? def : c.asInt); }
        EXPECT_EQ(ud()->getStringForKey(c.key, "DEF"), c.asString ? c.asString : "DEF");
    }
    // Defaults of the getters themselves.
    EXPECT_FALSE(ud()->getBoolForKey("missing"));
    EXPECT_EQ(ud()->getIntegerForKey("missing"), 0);
    EXPECT_EQ(ud()->getStringForKey("missing"), "");

    // A later set with another type replaces the row and its type.
    ud()->setStringForKey("i7", "seven");
    EXPECT_EQ(ud()->getIntegerForKey("i7", -1), -1);
    EXPECT_EQ(ud()->getStringForKey("i7"), "seven");

    auto rows = rawRows();
    EXPECT_EQ(rows.front(), std::make_tuple(std::string("bFalse"), std::string("bool"), std::string("0")));
}

TEST_F(StoreTest, HostileKeysAndValuesRoundTrip) {
    // Quotes and SQL fragments would break a statement built by pasting text together. Keys are
    // passed as C strings, so only a value can hold a zero byte; its length of 3 is given because
    // the constructor would otherwise stop at that byte.
    const std::vector<std::pair<std::string, std::string>> kv = {
        {"it's \"quoted\"", "O'Brien said \"hi\""},
        {"x'); DROP TABLE kv; --", "'; DELETE FROM kv; --"},
        {"星球 🌍 ünïcødé", "月亮 🌙"},
        {"gbk", std::string("\xd0\xc7\xc7\xf2")},  // not UTF-8: kept byte for byte
        {"nul inside", std::string("a\0b", 3)},
        {"", "empty key"},
    };
    for (const auto& [k, v] : kv) ud()->setStringForKey(k.c_str(), v);
    reopen();
    for (const auto& [k, v] : kv) EXPECT_EQ(ud()->getStringForKey(k.c_str(), "?"), v) << k;
    // One row per pair shows that no two keys were merged and that the table is still there.
    EXPECT_EQ(rawRows().size(), kv.size());
}

TEST_F(StoreTest, ObserverSeesEverySetAsText) {
    std::vector<std::string> seen;
    ud()->setObserver(
        [&](const std::string& k, const char* t, const std::string& v) { seen.push_back(k + "|" + t + "|" + v); });
    ud()->setBoolForKey("isFirstTime", false);
    ud()->setBoolForKey("sound", true);
    ud()->setIntegerForKey("astScoreMax", -40);
    ud()->setStringForKey("lastLoadDate", "");
    ud()->setStringForKey("s", "a b");
    ud()->beginBatch();
    ud()->setIntegerForKey("inBatch", 2147483647);
    ud()->commitBatch();
    EXPECT_EQ(seen, (std::vector<std::string>{"isFirstTime|bool|false", "sound|bool|true", "astScoreMax|int|-40",
                                              "lastLoadDate|string|", "s|string|a b", "inBatch|int|2147483647"}));
}

TEST_F(StoreTest, DefaultLocationFollowsTheDataDirectory) {
    UserDefault::setStorePath("");
    // The variable has to be set before ud() opens the store, as it decides where the file goes.
    ASSERT_EQ(setenv("SOLAR_DATA_DIR", dir_.c_str(), 1), 0);
    ud()->setIntegerForKey("isloop", 3);
    reopen();
    unsetenv("SOLAR_DATA_DIR");
    // Finding the 3 through path_ shows that the default location is the very file path_ names.
    UserDefault::setStorePath(path_);
    EXPECT_EQ(ud()->getIntegerForKey("isloop"), 3);
}

}  // namespace
