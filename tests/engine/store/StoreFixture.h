#pragma once
// The store tests' fixture: a fresh directory per test and a closed store pointed at
// "<dir>/UserDefault.sqlite", helpers for killed children and for raw reads of the file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/Log.h"
#include "engine/store/UserDefault.h"

namespace storetest {

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::UserDefault;

// Each test gets a fresh directory and a closed store pointed at "<dir>/UserDefault.sqlite".
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/UserDefault.sqlite";
        UserDefault::destroyInstance();
        UserDefault::setStorePath(path_);
    }
    void TearDown() override {
        UserDefault::setStorePath(path_);
        UserDefault::getInstance()->setObserver(nullptr);
        UserDefault::destroyInstance();
        fs::remove_all(dir_);
    }

    static UserDefault* ud() { return UserDefault::getInstance(); }
    static void reopen() { UserDefault::destroyInstance(); }

    // Runs `body` in a child process that must die of SIGKILL (the body raises it itself).
    template <class Body>
    static void inKilledChild(Body body) {
        UserDefault::destroyInstance();  // no connection may cross the fork
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body();
            _exit(3);  // the body should not get here
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }

    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Values as a separate connection sees them (no help from the store's own cache or state).
    std::vector<std::tuple<std::string, std::string, std::string>> rawRows() {
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key, type, quote(value) FROM kv ORDER BY key", -1, &st, nullptr),
                  SQLITE_OK);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            auto col = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
            rows.emplace_back(col(0), col(1), col(2));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    std::string rawPragma(const char* name) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        std::string sql = std::string("PRAGMA ") + name, out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    std::string dir_;
    std::string path_;
};

}  // namespace storetest
