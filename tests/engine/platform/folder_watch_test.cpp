// FolderWatch, the browser build's test for "the data folder needs writing back": every kind of
// change to a file in the folder or below is seen once, and nothing is seen when nothing changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/FolderWatch.h"

namespace fs = std::filesystem;

namespace {

// Drives FolderWatch over a real temporary directory and checks what changed() answers. SetUp
// makes the directory afresh and TearDown deletes it; in between, write() and touch() put files
// there with chosen contents and times. A watch keeps state between calls, each answer being
// relative to the call before, so the first test asks twice after a change: true, then false.
class FolderWatchTest : public ::testing::Test {
public:
    void SetUp() override {
        // Process id and test name together keep test processes that run at once out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("folder-watch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
    }
    // Sets a file's modification time to `sec` seconds (and `usec`) since the epoch.
    void touch(const std::string& name, long sec, long usec = 0) {
        // utimes takes the access time first, then the modification time; both get the same value.
        timeval tv[2] = {{sec, usec}, {sec, usec}};
        ASSERT_EQ(::utimes((dir_ / name).c_str(), tv), 0);
    }
    fs::path dir_;
};

TEST_F(FolderWatchTest, EachChangeIsSeenOnce) {
    engine::FolderWatch watch(dir_.string());
    EXPECT_FALSE(watch.changed()) << "an empty folder is what the first call compares with";
    write("UserDefault.sqlite", "one");
    touch("UserDefault.sqlite", 1000);
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());

    struct Step {
        const char* what;
        void (*apply)(FolderWatchTest&);
    } steps[] = {
        {"same size, new time",
         [](FolderWatchTest& t) {
             t.write("UserDefault.sqlite", "two");
             t.touch("UserDefault.sqlite", 1000, 1);
         }},
        {"same time, new size",
         [](FolderWatchTest& t) {
             t.write("UserDefault.sqlite", "three");
             t.touch("UserDefault.sqlite", 1000, 1);
         }},
        {"a new file below", [](FolderWatchTest& t) { t.write("icons/a.png", "png"); }},
        {"a file removed", [](FolderWatchTest& t) { fs::remove(t.dir_ / "icons/a.png"); }},
    };
    for (const Step& s : steps) {
        s.apply(*this);
        EXPECT_TRUE(watch.changed()) << s.what;
        EXPECT_FALSE(watch.changed()) << s.what << ", asked again";
    }
}

TEST_F(FolderWatchTest, FoldersAloneAndMissingFoldersAreQuiet) {
    engine::FolderWatch watch(dir_.string());
    fs::create_directories(dir_ / "empty");
    EXPECT_FALSE(watch.changed());
    engine::FolderWatch missing((dir_ / "nowhere").string());
    EXPECT_FALSE(missing.changed());
}

}  // namespace
