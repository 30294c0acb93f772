// The one whole-file read every reader shares: what it reads, what it refuses (missing, not a
// file, over the cap), and that a refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/WholeFile.h"

namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("solar-whole-file-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, size_t bytes) {
        const fs::path p = dir / name;
        std::ofstream out(p, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i) out.put(char(i * 7 + 3));
        return p.string();
    }
    fs::path dir;
};

TEST_F(WholeFileTest, ReadsWholeFilesUpToTheCapAndRefusesTheRest) {
    struct Case {
        const char* name;
        size_t bytes;
        size_t cap;
        bool ok;
    };
    const Case cases[] = {
        {"empty", 0, 16, true},
        {"small", 5, 16, true},
        {"at the cap", 16, 16, true},
        {"one over the cap", 17, 16, false},
        {"several reads long", (size_t(1) << 16) * 3 + 11, size_t(1) << 20, true},
        {"over the cap after several reads", (size_t(1) << 16) * 3 + 11, (size_t(1) << 16) * 2, false},
    };
    for (const Case& c : cases) {
        const std::string path = write("file", c.bytes);
        std::vector<uint8_t> out{1, 2, 3};
        std::string why;
        EXPECT_EQ(engine::readWholeFile(path, out, c.cap, &why), c.ok) << c.name << ": " << why;
        if (c.ok) {
            ASSERT_EQ(out.size(), c.bytes) << c.name;
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], uint8_t(i * 7 + 3)) << c.name << " at " << i;
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
            EXPECT_EQ(why, "file too large") << c.name;
        }
    }
}

TEST_F(WholeFileTest, WhatIsNoFileIsRefused) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {(dir / "missing").string(), "no such file"},
        {"", "no path"},
        {dir.string(), "not a file"},
        {"/dev/zero", "not a file"},
        {fifo, "not a file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out{9};
        std::string why;
        EXPECT_FALSE(engine::readWholeFile(c.path, out, 1024, &why)) << c.path;
        EXPECT_TRUE(out.empty()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_FALSE(engine::fileExists(c.path)) << c.path;
    }
    EXPECT_TRUE(engine::fileExists(write("there", 3)));
}

// Readers on threads of their own (the picture worker, the armature parses) read at once.
TEST_F(WholeFileTest, ThreadsReadAtOnce) {
    const std::string path = write("shared", 100000);
    std::vector<std::thread> readers;
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&, i] {
            std::vector<uint8_t> out;
            ok[i] = engine::readWholeFile(path, out) && out.size() == 100000;
            std::vector<uint8_t> none;
            engine::readWholeFile(path + ".missing", none);
        });
    for (auto& t : readers) t.join();
    EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace
