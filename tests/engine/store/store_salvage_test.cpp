// The store's salvage of damaged files: a first start killed at any moment never costs a best
// score, damage to the first page alone (header, schema, cell pointers) leaves the rows on their
// own page to be recovered, a file whose schema refuses our rows is taken as damaged, a WAL store in
// a read-only folder without its -shm shows what the log holds.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"

using namespace storetest;

namespace {

constexpr size_t kPage = 4096;

class SalvageTest : public StoreTest {
public:
    // A store as the game leaves it, closed cleanly (no log beside it).
    void writeGameStore() {
        ud()->beginBatch();
        ud()->setBoolForKey("isFirstTime", false);
        ud()->setIntegerForKey("astScoreMax", 340);
        ud()->setIntegerForKey("moonScoreMax", 90);
        ud()->setIntegerForKey("data_curr_lvl", 6);
        ud()->setStringForKey("lastLoadDate", "20261224");
        ud()->setBoolForKey("sound", false);
        ud()->commitBatch();
        reopen();
        ASSERT_FALSE(fs::exists(path_ + "-wal"));
        ASSERT_EQ(fs::file_size(path_), 3 * kPage);  // schema, the table, its key index
    }

    void clearDir() {
        reopen();
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    }

    void rawExec(const std::string& path, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << " in " << sql;
        sqlite3_free(err);
        sqlite3_close(db);
    }

    static int countLines(const LogCapture& logs, const std::string& part) {
        int n = 0;
        for (const auto& l : logs.lines()) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

void put16(std::string& b, size_t at, unsigned v) {
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}
void put32(std::string& b, size_t at, unsigned long v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
size_t find(const std::string& b, const std::string& what) {
    const size_t at = b.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? 0 : at;
}

// One-byte and one-field damages to the first page; the table's own page (2) stays intact, so
// every row must come back.
struct PageOneDamage {
    const char* name;
    std::function<void(std::string&)> apply;
};

const std::vector<PageOneDamage>& pageOneDamages() {
    static const std::vector<PageOneDamage> cases = {
        {"header string: first byte", [](std::string& b) { b[0] = 'X'; }},
        {"header string: its closing NUL", [](std::string& b) { b[15] = 'x'; }},
        {"page size 4096 -> 8192", [](std::string& b) { put16(b, 16, 8192); }},
        {"page size 4096 -> 1024", [](std::string& b) { put16(b, 16, 1024); }},
        {"page size -> 300 (not a power of two)", [](std::string& b) { put16(b, 16, 300); }},
        {"write version -> 9", [](std::string& b) { b[18] = 9; }},
        {"read version -> 9", [](std::string& b) { b[19] = 9; }},
        {"reserved bytes per page -> 200", [](std::string& b) { b[20] = static_cast<char>(200); }},
        {"max payload fraction -> 0", [](std::string& b) { b[21] = 0; }},
        {"min payload fraction -> 0", [](std::string& b) { b[22] = 0; }},
        {"leaf payload fraction -> 0", [](std::string& b) { b[23] = 0; }},
        {"change counter", [](std::string& b) { put32(b, 24, 0xdeadbeef); }},
        {"page count -> 0xffffffff", [](std::string& b) { put32(b, 28, 0xffffffff); }},
        {"page count -> 1", [](std::string& b) { put32(b, 28, 1); }},
        {"freelist trunk -> page 2", [](std::string& b) { put32(b, 32, 2); }},
        {"freelist count -> 99", [](std::string& b) { put32(b, 36, 99); }},
        {"schema cookie", [](std::string& b) { put32(b, 40, 0x7fffffff); }},
        {"schema format -> 9", [](std::string& b) { put32(b, 44, 9); }},
        {"largest root page (auto-vacuum) -> 3", [](std::string& b) { put32(b, 52, 3); }},
        {"text encoding -> UTF-16be", [](std::string& b) { put32(b, 56, 3); }},
        {"text encoding -> 9", [](std::string& b) { put32(b, 56, 9); }},
        {"incremental vacuum -> 1", [](std::string& b) { put32(b, 64, 1); }},
        {"reserved expansion bytes", [](std::string& b) { b[80] = 1; }},
        {"b-tree page type -> index leaf", [](std::string& b) { b[100] = 0x0a; }},
        {"b-tree page type -> 0x07", [](std::string& b) { b[100] = 0x07; }},
        {"first freeblock -> 0x0fff", [](std::string& b) { put16(b, 101, 0x0fff); }},
        {"cell count -> 0", [](std::string& b) { put16(b, 103, 0); }},
        {"cell count -> 200", [](std::string& b) { put16(b, 103, 200); }},
        {"cell content start -> 0x0100", [](std::string& b) { put16(b, 105, 0x0100); }},
        {"fragmented bytes -> 255", [](std::string& b) { b[107] = static_cast<char>(255); }},
        {"cell pointer 1 -> 0x0fff", [](std::string& b) { put16(b, 108, 0x0fff); }},
        {"cell pointer 1 -> 0x0001", [](std::string& b) { put16(b, 108, 0x0001); }},
        {"cell pointer 2 -> cell 1", [](std::string& b) { b[110] = b[108], b[111] = b[109]; }},
        {"schema text: CREATE -> CREAUE", [](std::string& b) { b[find(b, "CREATE TABLE kv") + 4] = 'U'; }},
        {"schema text: kv -> kw", [](std::string& b) { b[find(b, "CREATE TABLE kv") + 14] = 'w'; }},
        {"schema text: PRIMARY -> PRIMERY", [](std::string& b) { b[find(b, "PRIMARY") + 4] = 'E'; }},
        {"schema text: value -> valuf", [](std::string& b) { b[find(b, " value)") + 5] = 'f'; }},
        {"schema row: the table's root page -> 3", [](std::string& b) { b[find(b, "CREATE TABLE kv") - 1] = 3; }},
        {"schema row: the table's root page -> 9", [](std::string& b) { b[find(b, "CREATE TABLE kv") - 1] = 9; }},
        {"the page after its header zeroed",
         [](std::string& b) { std::fill(b.begin() + 100, b.begin() + kPage, '\0'); }},
        {"the whole page zeroed", [](std::string& b) { std::fill(b.begin(), b.begin() + kPage, '\0'); }},
    };
    return cases;
}

// Every damage to page 1 alone gives back both best scores, and the store saves again. The table
// of what each damage gave is printed.
TEST_F(SalvageTest, DamageToTheFirstPageAloneKeepsTheBestScores) {
    writeGameStore();
    const std::string original = readFile(path_);
    std::printf("| first-page damage | astScoreMax | moonScoreMax | data_curr_lvl | lastLoadDate |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const PageOneDamage& c : pageOneDamages()) {
        SCOPED_TRACE(c.name);
        clearDir();
        std::string bytes = original;
        c.apply(bytes);
        ASSERT_NE(bytes, original);
        writeFile(path_, bytes);
        LogCapture logs;
        const int ast = ud()->getIntegerForKey("astScoreMax", -1);
        const int moon = ud()->getIntegerForKey("moonScoreMax", -1);
        const int lvl = ud()->getIntegerForKey("data_curr_lvl", -1);
        const std::string date = ud()->getStringForKey("lastLoadDate", "-");
        std::printf("| %s | %d | %d | %d | %s |\n", c.name, ast, moon, lvl, date.c_str());
        EXPECT_EQ(ast, 340);
        EXPECT_EQ(moon, 90);
        EXPECT_EQ(lvl, 6);
        EXPECT_EQ(date, "20261224");
        EXPECT_FALSE(ud()->getBoolForKey("isFirstTime", true));
        ud()->setIntegerForKey("astScoreMax", 341);
        reopen();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 341);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 90);
    }
}

// The first start of a damaged store killed at random moments (reading it, moving it aside,
// writing the salvage): the next start never shows a lower best score. A few seconds at most; the
// soak runs the same for longer.
TEST_F(SalvageTest, AKilledFirstStartOfADamagedStoreNeverLosesTheBestScores) {
    writeGameStore();
    std::string damaged = readFile(path_);
    damaged[find(damaged, "CREATE TABLE kv") + 4] = 'U';  // page 1: rows only through recovery
    const std::string damagedIndex = [&] {                // page 3: the rows read, the file damaged
        std::string b = readFile(path_);
        for (size_t i = 2 * kPage + 8; i < 3 * kPage; ++i) b[i] = static_cast<char>(i * 7);
        return b;
    }();

    auto firstStart = [&] {
        UserDefault::setStorePath(path_);
        const int v = UserDefault::getInstance()->getIntegerForKey("astScoreMax");
        UserDefault::destroyInstance();
        _exit(v == 340 ? 0 : 1);
    };
    auto runChild = [&](long delayMicros) {  // true when it was killed before it ended
        UserDefault::destroyInstance();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) firstStart();
        if (delayMicros >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) { EXPECT_EQ(WEXITSTATUS(status), 0) << "the unkilled start read a lower score"; }
        return WIFSIGNALED(status);
    };

    // How long a whole first start takes, to spread the kills over it.
    clearDir();
    writeFile(path_, damaged);
    const auto t0 = std::chrono::steady_clock::now();
    runChild(-1);
    const long whole = std::max<long>(
        200, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

    std::mt19937 rng(20270103);
    int kills = 0, runs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (runs < 400 && std::chrono::steady_clock::now() < deadline) {
        clearDir();
        writeFile(path_, runs % 2 ? damagedIndex : damaged);
        const long delay = static_cast<long>(rng() % static_cast<unsigned>(whole * 12 / 10));
        kills += runChild(delay) ? 1 : 0;
        ++runs;
        // The next start, in this process.
        UserDefault::setStorePath(path_);
        SCOPED_TRACE("run " + std::to_string(runs) + ", killed after " + std::to_string(delay) + " us");
        ASSERT_EQ(ud()->getIntegerForKey("astScoreMax", -1), 340);
        ASSERT_EQ(ud()->getIntegerForKey("moonScoreMax", -1), 90);
        ASSERT_FALSE(ud()->getBoolForKey("isFirstTime", true));
        ASSERT_TRUE(fs::exists(path_)) << "the salvage is not in place";
    }
    std::printf("%d first starts, %d killed (a whole start takes %ld us)\n", runs, kills, whole);
    // Some of the kills must land inside a start (how many depends on the machine's timing: under
    // an emulator a start takes far longer than the one measured).
    EXPECT_GE(kills, std::max(1, runs / 10));
}

// A start that finds no store but a moved-aside one (a salvage cut short between the move and the
// new file) salvages from that, with the log the move left behind.
TEST_F(SalvageTest, NoStoreButAMovedAsideOneIsSalvaged) {
    writeGameStore();
    // A newer best score in the log, never checked into the file.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE kv SET value = 777 WHERE key = 'astScoreMax'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_GT(fs::file_size(path_ + "-wal"), 0u);
        fs::copy_file(path_, dir_ + "/main.copy");
        fs::copy_file(path_ + "-wal", dir_ + "/wal.copy");
        sqlite3_close(db);
    }
    for (bool walMoved : {true, false}) {
        SCOPED_TRACE(walMoved ? "the log moved with it" : "the log left at the store's place");
        reopen();
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("UserDefault", 0) == 0) fs::remove(e.path());
        fs::copy_file(dir_ + "/main.copy", path_ + ".corrupt-1");
        fs::copy_file(dir_ + "/wal.copy", walMoved ? path_ + ".corrupt-1-wal" : path_ + "-wal");
        LogCapture logs;
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 777);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 90);
        EXPECT_EQ(countLines(logs, "no store at"), 1);
        EXPECT_TRUE(fs::exists(path_));
        reopen();
        EXPECT_TRUE(fs::exists(path_));
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 777);
        EXPECT_FALSE(fs::exists(path_ + ".corrupt-2"));
        EXPECT_FALSE(fs::exists(path_ + ".new"));
        const auto rows = rawRows();  // in the file itself
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            std::make_tuple(std::string("astScoreMax"), std::string("int"), std::string("777"))),
                  rows.end());
    }
}

// A table kv whose schema refuses the rows the game writes (every save would fail for good), or
// turns a saved text into a number (the string would read as the default): it is taken as damage,
// the rows are salvaged into a fresh store of our own, and the saves land as they were made.
TEST_F(SalvageTest, ASchemaThatRefusesOurRowsIsReplacedAndTheSaveLands) {
    struct Case {
        const char* name;
        const char* create;
        const char* insert;
    };
    const Case cases[] = {
        {"a NOT NULL column without a default",
         "CREATE TABLE kv(key TEXT PRIMARY KEY, type TEXT, value, owner TEXT NOT NULL)",
         "INSERT INTO kv VALUES('astScoreMax', 'int', 340, 'me'), ('moonScoreMax', 'int', 90, 'me')"},
        {"a STRICT table with an INTEGER value column",
         "CREATE TABLE kv(key TEXT PRIMARY KEY, type TEXT, value INTEGER) STRICT",
         "INSERT INTO kv VALUES('astScoreMax', 'int', 340), ('moonScoreMax', 'int', 90)"},
        {"a value column of NUMERIC affinity", "CREATE TABLE kv(key TEXT PRIMARY KEY, type TEXT, value NUMERIC)",
         "INSERT INTO kv VALUES('astScoreMax', 'int', 340), ('moonScoreMax', 'int', 90)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDir();
        rawExec(path_, std::string(c.create) + "; " + c.insert);
        LogCapture logs;
        std::vector<std::string> failures;
        ud()->setFailureObserver([&](const std::string& k, const std::string& r) { failures.push_back(k + " " + r); });
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 340);
        ud()->setIntegerForKey("astScoreMax", 400);
        ud()->setStringForKey("lastLoadDate", "2027-01-03");  // text: refused by the STRICT column
        ud()->setBoolForKey("sound", true);                   // no owner: refused by NOT NULL
        ud()->setStringForKey("lastWin", "20270103");         // numeric text: made a number by the affinity
        ud()->setFailureObserver(nullptr);
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_EQ(countLines(logs, "is corrupt or not a database"), 1);
        reopen();
        EXPECT_EQ(ud()->getIntegerForKey("astScoreMax"), 400);
        EXPECT_EQ(ud()->getIntegerForKey("moonScoreMax"), 90);
        EXPECT_EQ(ud()->getStringForKey("lastLoadDate"), "2027-01-03");
        EXPECT_TRUE(ud()->getBoolForKey("sound"));
        EXPECT_EQ(ud()->getStringForKey("lastWin"), "20270103");
    }
}

// A WAL store in a folder the process may not write, without its -shm file: the values in the log
// show (read through a copy). Root writes anywhere, so as root the child becomes "nobody".
TEST_F(SalvageTest, AReadOnlyWalStoreWithoutItsShmShowsTheLoggedValues) {
    writeGameStore();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE kv SET value = 555 WHERE key = 'astScoreMax'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const std::string saved = dir_ + "/saved";
        fs::create_directories(saved);
        fs::copy_file(path_, saved + "/UserDefault.sqlite");
        fs::copy_file(path_ + "-wal", saved + "/UserDefault.sqlite-wal");
        sqlite3_close(db);
        fs::remove(path_);
        fs::rename(saved + "/UserDefault.sqlite", path_);
        fs::rename(saved + "/UserDefault.sqlite-wal", path_ + "-wal");
        fs::remove(saved);
    }
    ASSERT_FALSE(fs::exists(path_ + "-shm"));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        for (const auto& e : fs::directory_iterator(dir_)) ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
    }
    UserDefault::destroyInstance();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (chmod(dir_.c_str(), 0555) != 0) _exit(11);
        LogCapture logs;
        UserDefault::setStorePath(path_);
        const int ast = UserDefault::getInstance()->getIntegerForKey("astScoreMax");
        UserDefault::destroyInstance();
        if (ast == 340) _exit(12);  // the older value of the file alone
        if (ast != 555) _exit(13);
        if (countLines(logs, "read with its log through a copy") != 1) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(dir_.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed check " << WEXITSTATUS(status);
}

}  // namespace
