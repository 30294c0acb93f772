/*
 * Checks how FileUtils resolves paths and reads and writes whole files, using real files in a
 * temporary folder. The asset root and writable path are static state shared by the whole process,
 * so the fixture sets the root again before each test.
 */
#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/asset/AssetTestSupport.h"

using namespace engine;

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path, dir.file() would name files directly under "/"; a fatal failure here
        // keeps the test body from running.
        ASSERT_FALSE(dir.path().empty());
        FileUtils::setAssetRoot(dir.path());
    }
    testsupport::TempDir dir;
};

TEST_F(FileUtilsTest, RelativePathsResolveUnderTheAssetRoot) {
    EXPECT_EQ(FileUtils::assetRoot(), dir.path() + "/");
    EXPECT_EQ(FileUtils::fullPathForFilename("snd/btn.mp3"), dir.path() + "/snd/btn.mp3");
    EXPECT_EQ(FileUtils::fullPathForFilename("/etc/hosts"), "/etc/hosts");
    // A root that already ends in a slash doesn't get a second one.
    FileUtils::setAssetRoot(dir.path() + "/");
    EXPECT_EQ(FileUtils::fullPathForFilename("a"), dir.path() + "/a");
}

TEST_F(FileUtilsTest, ReadsWholeFilesAsBytes) {
    // The zeros and the newline would reveal a read that stops at a terminator or translates line
    // ends.
    const std::vector<uint8_t> bytes = {0, 1, 2, 255, 0, '\n', 'x'};
    testsupport::writeBytes(dir.file("data/blob.bin"), bytes);
    EXPECT_TRUE(FileUtils::isFileExist("data/blob.bin"));
    EXPECT_TRUE(FileUtils::isFileExist(dir.file("data/blob.bin")));
    bool ok = false;
    EXPECT_EQ(FileUtils::getDataFromFile("data/blob.bin", &ok), bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FileUtils::getStringFromFile("data/blob.bin").size(), bytes.size());

    testsupport::writeBytes(dir.file("empty"), {});
    EXPECT_TRUE(FileUtils::getDataFromFile("empty", &ok).empty());
    // Only the flag tells an empty file from a failed read, as both return no bytes.
    EXPECT_TRUE(ok);
}

TEST_F(FileUtilsTest, MissingFilesAndFoldersReadAsFailure) {
    std::filesystem::create_directories(dir.file("folder"));
    for (const char* path : {"missing.txt", "folder", ""}) {
        SCOPED_TRACE(path);
        // Starts as true, so the call itself must write the false.
        bool ok = true;
        EXPECT_FALSE(FileUtils::isFileExist(path));
        EXPECT_TRUE(FileUtils::getDataFromFile(path, &ok).empty());
        EXPECT_FALSE(ok);
    }
}

TEST_F(FileUtilsTest, WritablePathIsCreatedOnDemandAndEndsWithSlash) {
    const std::string w = dir.file("user/data");
    FileUtils::setWritablePath(w);
    // Setting the path creates nothing; the getter makes the folder, parent included.
    EXPECT_FALSE(std::filesystem::exists(w));
    EXPECT_EQ(FileUtils::getWritablePath(), w + "/");
    EXPECT_TRUE(std::filesystem::is_directory(w));

    // The second content is shorter, so leftover bytes of the first would show.
    const std::vector<uint8_t> first = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> second = {9};
    const std::string file = FileUtils::getWritablePath() + "icon.png";
    ASSERT_TRUE(FileUtils::writeDataToFile(first, file));
    ASSERT_TRUE(FileUtils::writeDataToFile(second, file));  // truncates
    EXPECT_EQ(testsupport::readBytes(file), second);
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
}

TEST_F(FileUtilsTest, WriteIntoMissingFolderFailsLogged) {
    LogCapture logs;
    // Unlike the writable path, missing parent folders aren't created by a write.
    EXPECT_FALSE(FileUtils::writeDataToFile({1}, dir.file("no/such/dir/f.bin")));
    EXPECT_TRUE(logs.contains("no/such/dir/f.bin"));
    EXPECT_FALSE(FileUtils::writeDataToFile({1}, ""));
}
