// The network picture sprite: cache names, the 5000-byte rule, downloads against the loopback
// HTTPS server, error pages, whole-or-nothing cache files, refused addresses and sprites that
// leave the scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "engine/asset/TextureCache.h"
#include "menus/HomeLayer.h"
#include "promo/DtModel.h"
#include "promo_support.h"

using namespace promotest;
using engine::FileUtils;

namespace {

constexpr const char* kLocal = "gmore/dt/x1.qjpg";

class DtModelTest : public PromoFixture {
protected:
    // A sprite showing the local picture, in the running scene.
    DtModel* icon() {
        if (!scene_) {
            scene_ = engine::Scene::create();
            run(scene_);
        }
        DtModel* m = DtModel::create(kLocal);
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return nullptr;
        m->localPicPath = kLocal;
        scene_->addChild(m);
        return m;
    }
    std::string cacheFile(const std::string& address) { return DtModel::getImagePath(address); }
    engine::Scene* scene_ = nullptr;
};

TEST_F(DtModelTest, CacheNameIsTheAddressWithoutSeparators) {
    const std::string dir = FileUtils::getWritablePath();  // ends in "/"
    struct Case {
        std::string address, file;
    };
    const Case cases[] = {
        {"a/b\\c:d.e.png", "abcdepng.png"},
        {"https://cdn.example.org/icons/star.png", "httpscdnexampleorgiconsstarpng.png"},
        {"https://cdn.example.org/get?name=star.png&v=2", "httpscdnexampleorgget?name=starpng&v=2.png"},
        {"https://cdn.example.org/icons/star.jpeg", "httpscdnexampleorgiconsstarjpeg.jpg"},
        {"https://cdn.example.org/icons/star.gif", "httpscdnexampleorgiconsstargif.jpg"},
        {"https://cdn.example.org/a%20b-c_d", "httpscdnexampleorga%20b-c_d.jpg"},
        {"", ".jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DtModel::getImagePath(c.address), dir + c.file) << c.address;
        EXPECT_TRUE(logs.contains("getImagePath=" + dir + c.file)) << c.address;
    }
    // Addresses that differ only in the removed characters share one file.
    EXPECT_EQ(DtModel::getImagePath("https://h/x.png"), DtModel::getImagePath("https:\\\\h.x.png"));
    // A writable path ending in "//" still gives one "/" before the name.
    FileUtils::setWritablePath(cache_.string() + "//");
    EXPECT_EQ(DtModel::getImagePath("x.png").find("//"), std::string::npos);
}

TEST_F(DtModelTest, ReplaceAllEndsAndReplacesEveryOccurrence) {
    struct Case {
        std::string text, pattern, replacement, result;
    };
    const Case cases[] = {
        {"a//b////c", "//", "/", "a/b/c"},  // collapsed until none is left
        {"////", "//", "/", "/"},          {"a.b.c", ".", "", "abc"},
        {"abc", "", "x", "abc"},       // an empty pattern finds nothing
        {"aaa", "a", "aa", "aaaaaa"},  // a replacement holding the pattern: one pass
        {"xyy", "xy", "y", "yy"},          {"", "/", "", ""},
    };
    for (Case c : cases) {
        std::string text = c.text;
        EXPECT_EQ(DtModel::replace_all(text, c.pattern, c.replacement), c.result) << c.text << " " << c.pattern;
        EXPECT_EQ(text, c.result);
    }
    // Long runs stay fast (one pass, not one search per removal).
    std::string slashes(1 << 20, '/');
    EXPECT_EQ(DtModel::replace_all(slashes, "//", "/"), "/");
}

TEST_F(DtModelTest, CacheFilesBelow5000BytesAreNoPictureAndAreNotFetched) {
    const std::string small = url("/small.png"), usable = url("/usable.png");
    ASSERT_TRUE(FileUtils::writeDataToFile(std::vector<uint8_t>(4999, 0), cacheFile(small)));
    const std::string picture = pngPicture(8, 8, 5000);
    ASSERT_EQ(picture.size(), 5000u);
    ASSERT_TRUE(FileUtils::writeDataToFile(std::vector<uint8_t>(picture.begin(), picture.end()), cacheFile(usable)));

    DtModel* a = icon();
    logs.clear();
    EXPECT_TRUE(a->initNetPic(small.c_str()));
    EXPECT_TRUE(logs.contains("exit.size=4999"));
    EXPECT_EQ(a->getTexture()->name(), kLocal);
    EXPECT_EQ(a->netPicUrl, small);

    DtModel* b = icon();
    EXPECT_TRUE(b->initNetPic(usable.c_str()));
    EXPECT_TRUE(logs.contains("exit.size=5000"));
    EXPECT_EQ(b->getTexture()->name(), cacheFile(usable));
    EXPECT_EQ(b->getContentSize().width, 8);

    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(settle());
    EXPECT_EQ(state_->hitsOf("/small.png") + state_->hitsOf("/usable.png"), 0);
}

TEST_F(DtModelTest, DownloadIsCachedAndShownAndSharedByLaterSprites) {
    const std::string picture = pngPicture(64, 64);
    ASSERT_GT(picture.size(), 5000u);
    state_->setFile("/icons/comet.png", picture);
    const std::string address = url("/icons/comet.png");

    DtModel* m = icon();
    EXPECT_FALSE(DtModel::isExist(address));
    EXPECT_TRUE(m->initNetPic(address.c_str()));
    EXPECT_EQ(m->getTexture()->name(), kLocal);  // the local picture until the download is in
    EXPECT_EQ(sent, std::vector<std::string>{address});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logs.contains("response code: 200"));
    EXPECT_TRUE(logs.contains("onDownloadCompleted.size=" + std::to_string(picture.size())));
    EXPECT_TRUE(DtModel::isExist(address));
    EXPECT_TRUE(readBytes(cacheFile(address)) == picture);
    EXPECT_EQ(m->getTexture()->name(), cacheFile(address));
    EXPECT_EQ(m->getContentSize().width, 64);
    EXPECT_FALSE(fs::exists(cacheFile(address) + ".part"));

    // Another sprite for the address: the cached file at once, the same texture, no download.
    DtModel* n = icon();
    sent.clear();
    EXPECT_TRUE(n->initNetPic(address.c_str()));
    EXPECT_EQ(n->getTexture(), m->getTexture());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(state_->hitsOf("/icons/comet.png"), 1);
}

TEST_F(DtModelTest, FailedDownloadsWriteNothingAndAreTriedAgain) {
    const loopback::ClosedPort closed;
    state_->setFile("/icons/gone.png", pngPicture(64, 64), 404);  // an error page holding a picture
    state_->setFile("/icons/broken.png", std::string(6000, 'x'), 500);
    struct Case {
        std::string address, error;
    };
    const Case cases[] = {
        {url("/icons/gone.png"), "error buffer: HTTP status 404"},
        {url("/icons/broken.png"), "error buffer: HTTP status 500"},
        {"https://127.0.0.1:" + std::to_string(closed.port()) + "/icon.png", "error buffer: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DtModel* m = icon();
        logs.clear();
        sent.clear();
        m->initNetPic(c.address.c_str());
        ASSERT_TRUE(settle());
        EXPECT_TRUE(logs.contains("response failed"));
        EXPECT_TRUE(logs.contains(c.error));
        EXPECT_FALSE(DtModel::isExist(c.address));
        EXPECT_EQ(m->getTexture()->name(), kLocal);
        // No file was written, so the next look fetches again.
        m->initNetPic(c.address.c_str());
        EXPECT_EQ(sent.size(), 2u);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(state_->hitsOf("/icons/gone.png"), 2);
}

TEST_F(DtModelTest, EachDownloadFillsTheFileOfItsOwnAddress) {
    // A sprite pointed at two addresses in turn (a reply naming one entry twice): both downloads
    // run; each is stored under its own address, and the sprite shows the latest one.
    const std::string first = pngPicture(64, 64), second = pngPicture(40, 40);
    state_->setFile("/icons/first.png", first);
    state_->setFile("/icons/second.png", second);
    DtModel* m = icon();
    m->initNetPic(url("/icons/first.png").c_str());
    m->initNetPic(url("/icons/second.png").c_str());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(readBytes(cacheFile(url("/icons/first.png"))) == first);
    EXPECT_TRUE(readBytes(cacheFile(url("/icons/second.png"))) == second);
    EXPECT_EQ(m->getTexture()->name(), cacheFile(url("/icons/second.png")));
    EXPECT_EQ(m->getContentSize().width, 40);
}

// A 2xx reply that is no picture (an empty body, a captive portal's page, a cut PNG, packed bytes,
// a picture outside the size rules) is not cached: the local picture stays, and the next
// initNetPic fetches the address again. A real picture below 5000 bytes is cached but not shown,
// and not fetched again.
TEST_F(DtModelTest, OnlyARepliedPictureIsCached) {
    const std::string png = pngPicture(64, 64);
    ASSERT_GT(png.size(), 5000u);
    std::string huge = pngPicture(8, 8);  // its header claims 5000 x 5000
    huge[16] = 0, huge[17] = 0, huge[18] = 0x13, huge[19] = static_cast<char>(0x88);
    huge[20] = 0, huge[21] = 0, huge[22] = 0x13, huge[23] = static_cast<char>(0x88);
    std::string gzip = "\x1f\x8b\x08";
    gzip.resize(9000, 'z');
    const std::string html =
        "<!DOCTYPE html><html><body>Sign in to the network" + std::string(6000, ' ') + "</body></html>";
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {{"empty", ""},
                          {"a captive portal's page", html},
                          {"a cut PNG", png.substr(0, png.size() / 2)},
                          {"gzip bytes", gzip},
                          {"a PNG of 5000 x 5000", huge}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/icons/bad" + std::to_string(++n) + ".png";
        state_->setFile(path, c.body);
        const std::string address = url(path);
        DtModel* m = icon();
        logs.clear();
        m->initNetPic(address.c_str());
        ASSERT_TRUE(settle());
        EXPECT_TRUE(logs.contains("is not a picture; not cached"));
        EXPECT_FALSE(fs::exists(cacheFile(address)));
        EXPECT_EQ(m->getTexture()->name(), kLocal);
        sent.clear();
        icon()->initNetPic(address.c_str());
        EXPECT_EQ(sent, std::vector<std::string>{address}) << "fetched again";
        ASSERT_TRUE(settle());
    }

    const std::string small = pngPicture(4, 4);
    ASSERT_LT(small.size(), 5000u);
    state_->setFile("/icons/small.png", small);
    const std::string address = url("/icons/small.png");
    DtModel* m = icon();
    m->initNetPic(address.c_str());
    ASSERT_TRUE(settle());
    EXPECT_EQ(readBytes(cacheFile(address)), small);
    EXPECT_EQ(m->getTexture()->name(), kLocal);
    sent.clear();
    icon()->initNetPic(address.c_str());
    EXPECT_TRUE(sent.empty());
}

// An icon's reply is capped far below the list's: a larger one fails unread and writes nothing.
TEST_F(DtModelTest, AnIconReplyOverItsCapFailsAndIsNotCached) {
    std::string big = pngPicture(64, 64);
    big.resize(DtModel::kMaxIconBytes + 1, '\0');
    state_->setFile("/icons/big.png", big);
    const std::string address = url("/icons/big.png");
    DtModel* m = icon();
    m->initNetPic(address.c_str());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logs.contains("response body over " + std::to_string(DtModel::kMaxIconBytes) + " bytes"));
    EXPECT_FALSE(fs::exists(cacheFile(address)));
    EXPECT_EQ(m->getTexture()->name(), kLocal);
}

// Icons download a few at a time; the rest wait and follow as the first finish.
TEST_F(DtModelTest, IconsDownloadAFewAtATime) {
    const std::string png = pngPicture(32, 32, 6000);
    std::vector<std::string> addresses;
    for (int i = 0; i < 10; ++i) {
        const std::string path = "/icons/many" + std::to_string(i) + ".png";
        state_->setFile(path, png);
        addresses.push_back(url(path));
        icon()->initNetPic(addresses.back().c_str());
    }
    EXPECT_EQ(sent.size(), DtModel::kParallelDownloads);
    EXPECT_EQ(DtModel::waitingDownloads(), 10 - DtModel::kParallelDownloads);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_EQ(DtModel::waitingDownloads(), 0u);
    for (const std::string& a : addresses) EXPECT_EQ(readBytes(cacheFile(a)), png) << a;
}

// The cache files stay within their budget: the least recently used (written or shown) go first;
// the store and other files of the folder are not cache files.
TEST_F(DtModelTest, ThePictureCacheKeepsItsBudgetDroppingTheLeastRecentlyUsed) {
    const std::string filler(1 << 20, 'f');
    std::vector<std::string> old;
    for (int i = 0; i < 9; ++i) {  // 9 MiB of older cache files, the first the oldest
        old.push_back((cache_ / ("httpsoldiconsold" + std::to_string(i) + "png.png")).string());
        ASSERT_TRUE(FileUtils::writeDataToFile(std::vector<uint8_t>(filler.begin(), filler.end()), old.back()));
        const auto t = fs::file_time_type::clock::now() - std::chrono::hours(10 - i);
        fs::last_write_time(old.back(), t);
    }
    const fs::path store = cache_ / "UserDefault.sqlite";
    std::ofstream(store) << std::string(3 << 20, 's');
    // Showing the oldest one (through a cache file that is a usable picture) makes it recent.
    const std::string shown = url("/icons/shown.png");
    const std::string png = pngPicture(64, 64);
    ASSERT_TRUE(FileUtils::writeDataToFile(std::vector<uint8_t>(png.begin(), png.end()), cacheFile(shown)));
    fs::last_write_time(cacheFile(shown), fs::file_time_type::clock::now() - std::chrono::hours(20));
    icon()->initNetPic(shown.c_str());

    state_->setFile("/icons/new.png", png);
    const std::string fresh = url("/icons/new.png");
    icon()->initNetPic(fresh.c_str());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fs::exists(cacheFile(fresh)));
    EXPECT_TRUE(fs::exists(cacheFile(shown)));
    EXPECT_TRUE(fs::exists(store));
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(cache_))
        if (e.path().extension() == ".png" || e.path().extension() == ".jpg") total += e.file_size();
    EXPECT_LE(total, DtModel::kCacheBudgetBytes);
    EXPECT_FALSE(fs::exists(old[0]));  // the least recently used went first
    EXPECT_FALSE(fs::exists(old[1]));
    EXPECT_TRUE(fs::exists(old[8]));
}

// A relative writable folder is made absolute: what is written there is found again, whatever the
// asset root.
TEST_F(DtModelTest, ARelativeWritableFolderReadsWhatItWrote) {
    const fs::path before = fs::current_path();
    fs::current_path(cache_);
    FileUtils::setWritablePath("rel/data");
    EXPECT_EQ(FileUtils::getWritablePath(), (cache_ / "rel/data/").string());
    const std::string address = url("/icons/rel.png");
    const std::string png = pngPicture(64, 64);
    ASSERT_TRUE(FileUtils::writeDataToFile(std::vector<uint8_t>(png.begin(), png.end()), cacheFile(address)));
    fs::current_path(before);
    EXPECT_TRUE(DtModel::isExist(address));
    DtModel* m = icon();
    m->initNetPic(address.c_str());
    EXPECT_EQ(m->getTexture()->name(), cacheFile(address));
    EXPECT_TRUE(sent.empty());
}

TEST_F(DtModelTest, UnfetchableAddressesKeepTheLocalPicture) {
    const std::string longName = url("/" + std::string(400, 'n') + ".png");
    struct Case {
        std::string address, logged;
    };
    const Case cases[] = {
        {"abc", ""},  // 3 characters: no download
        {"file:///etc/hostname", "not an http or https address"},
        {"ftp://127.0.0.1/icon.png", "not an http or https address"},
        {"javascript:alert(1)", "not an http or https address"},
        {longName, "no cache file can be named"},
        {url("/icon\n.png"), "no cache file can be named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DtModel* m = icon();
        logs.clear();
        EXPECT_TRUE(m->initNetPic(c.address.c_str()));
        EXPECT_EQ(m->getTexture()->name(), kLocal);
        if (!c.logged.empty()) { EXPECT_TRUE(logs.contains(c.logged)); }
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(settle());
}

TEST_F(DtModelTest, CacheFileIsWrittenWholeOrNotAtAll) {
    state_->setFile("/icons/stuck.png", pngPicture(64, 64));
    const std::string address = url("/icons/stuck.png");
    // The writer's temporary file cannot be made (a folder has its name): the write fails, and
    // neither a cache file nor a piece of one is left to block the address.
    fs::create_directories(cacheFile(address) + ".part");
    DtModel* m = icon();
    m->initNetPic(address.c_str());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logs.contains("FileUtils: cannot write " + cacheFile(address)));
    EXPECT_FALSE(fs::exists(cacheFile(address)));
    EXPECT_EQ(m->getTexture()->name(), kLocal);
    // Once the fault is gone the address is fetched again and cached.
    fs::remove(cacheFile(address) + ".part");
    m->initNetPic(address.c_str());
    ASSERT_TRUE(settle());
    EXPECT_EQ(fs::file_size(cacheFile(address)), pngPicture(64, 64).size());
    EXPECT_EQ(m->getTexture()->name(), cacheFile(address));
    EXPECT_EQ(state_->hitsOf("/icons/stuck.png"), 2);
}

TEST_F(DtModelTest, SpriteThatLeftTheSceneIsNotChangedButTheCacheIsFilled) {
    state_->setFile("/icons/late.png", pngPicture(64, 64));
    const std::string address = url("/icons/late.png");
    DtModel* m = icon();
    engine::RefPtr<DtModel> watch(m);
    m->initNetPic(address.c_str());
    m->removeFromParentAndCleanup(true);
    logs.clear();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(DtModel::isExist(address));
    // The written file is read back and its size logged, but the sprite is not re-initialised.
    EXPECT_TRUE(logs.contains("onDownloadCompleted.size=" + std::to_string(pngPicture(64, 64).size())));
    EXPECT_EQ(watch->getTexture()->name(), kLocal);

    // A sprite dropped by everyone but its request completes safely and then goes.
    state_->setFile("/icons/orphan.png", pngPicture(64, 64));
    DtModel* orphan = icon();
    orphan->initNetPic(url("/icons/orphan.png").c_str());
    orphan->removeFromParentAndCleanup(true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(DtModel::isExist(url("/icons/orphan.png")));
}

}  // namespace
