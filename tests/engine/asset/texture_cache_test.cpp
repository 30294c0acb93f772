#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/asset/AssetTestSupport.h"

using namespace engine;
using testsupport::AssetTest;

namespace {

// Bitwise CRC-32 as PNG uses it: the register starts as all ones, bits go in lowest first, and the
// result is inverted. Empty input gives 0.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG integers are big-endian, so the top byte goes first: 5000 is appended as 00 00 13 88.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// Appends length, type, data and CRC. The length counts the data alone, but the CRC covers type
// and data, so start is taken after the length is written. An empty chunk is 12 bytes. type must
// have at least four characters.
void chunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
    put32(v, uint32_t(data.size()));
    size_t start = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    put32(v, crc32(v.data() + start, v.size() - start));
}

// A well-formed PNG skeleton (IHDR, empty IDAT, IEND) whose header claims w x h.
std::vector<uint8_t> pngClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // 8 bits per channel, colour type 6 (RGBA), then default compression and filter, not
    // interlaced; with the two sizes this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(v, "IHDR", ihdr);
    chunk(v, "IDAT", {});
    chunk(v, "IEND", {});
    return v;
}

// Rewrites the size in the first start-of-frame segment of a JPEG.
std::vector<uint8_t> jpegClaiming(std::vector<uint8_t> j, uint16_t w, uint16_t h) {
    // The scan starts after the two-byte start marker, and the bound keeps the write at i + 8
    // inside the buffer. C0 marks a baseline frame, C2 a progressive one.
    for (size_t i = 2; i + 9 < j.size(); ++i)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
            // Marker, length and precision take five bytes; then the height comes before the
            // width.
            j[i + 5] = uint8_t(h >> 8), j[i + 6] = uint8_t(h);
            j[i + 7] = uint8_t(w >> 8), j[i + 8] = uint8_t(w);
            return j;
        }
    ADD_FAILURE() << "no SOF segment";
    return j;
}

// Flips bytes inside the first IDAT chunk, keeping the structure (libpng then fails on the CRC).
std::vector<uint8_t> corruptIdat(std::vector<uint8_t> png) {
    for (size_t i = 8; i + 20 < png.size(); ++i)
        if (std::memcmp(&png[i], "IDAT", 4) == 0) {
            // Skips the four type bytes and the first two data bytes. The length and type stay
            // intact, so the chunk is still found and read whole.
            for (size_t k = 6; k < 14; ++k) png[i + k] ^= 0x5A;
            return png;
        }
    ADD_FAILURE() << "no IDAT";
    return png;
}

const SDL_Color kRed{230, 20, 20, 255};

class TextureCacheTest : public AssetTest {};

}  // namespace

TEST_F(TextureCacheTest, LoadsPngOncePerPathAndSharesIt) {
    testsupport::savePng(dir.file("pics/a.qtex"), 12, 7, testsupport::solid(kRed));
    Texture* a = TextureCache::getInstance()->addImage("pics/a.qtex");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pixelsWide(), 12);
    EXPECT_EQ(a->pixelsHigh(), 7);
    EXPECT_EQ(TextureCache::getInstance()->addImage("pics/a.qtex"), a);
    EXPECT_EQ(TextureCache::getInstance()->get("pics/a.qtex"), a);
    EXPECT_EQ(TextureCache::getInstance()->size(), 1u);
    // The cache holds it across frames.
    ReleasePool::drain();
    EXPECT_EQ(TextureCache::getInstance()->get("pics/a.qtex"), a);
    EXPECT_EQ(a->pixelsWide(), 12);
}

TEST_F(TextureCacheTest, JpegIsDecodedToRgba) {
    testsupport::saveJpeg(dir.file("bg.qjpg"), 16, 16, testsupport::solid(kRed));
    Texture* t = TextureCache::getInstance()->addImage("bg.qjpg");
    ASSERT_NE(t, nullptr);
    SDL_Surface* pixels = t->readPixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->format->format, uint32_t(SDL_PIXELFORMAT_RGBA32));
    SDL_Color c = testsupport::pixelAt(pixels, 8, 8);
    SDL_FreeSurface(pixels);
    EXPECT_EQ(c.a, 255);
    EXPECT_NEAR(c.r, kRed.r, 12);
    EXPECT_NEAR(c.g, kRed.g, 12);
    EXPECT_NEAR(c.b, kRed.b, 12);
}

// Every bad picture: null, one logged error naming the file, nothing cached, no crash.
TEST_F(TextureCacheTest, BadPicturesAreLoggedAndRejected) {
    std::vector<uint8_t> png = testsupport::savePng(dir.file("src.png"), 32, 32, [](int x, int y) {
        return SDL_Color{uint8_t(x * 7), uint8_t(y * 7), uint8_t(x ^ y), 255};
    });
    std::vector<uint8_t> jpg = testsupport::saveJpeg(dir.file("src.jpg"), 32, 32, [](int x, int y) {
        return SDL_Color{uint8_t(x * 7), uint8_t(y * 7), 90, 255};
    });
    ASSERT_GT(png.size(), 60u);
    ASSERT_GT(jpg.size(), 200u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;  // expected in the message
    };
    const Case cases[] = {
        {"truncated.qtex", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)), "truncated"},
        {"header_only.qtex", std::vector<uint8_t>(png.begin(), png.begin() + 20), "truncated"},
        {"no_iend.qtex", std::vector<uint8_t>(png.begin(), png.end() - 12), "truncated"},
        {"text.qtex", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a picture"},
        {"picture.gif", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B}, "not a picture"},
        {"bad_crc.qtex", corruptIdat(png), "corrupt"},
        {"empty.qtex", {}, "empty"},
        {"huge.qtex", pngClaiming(5000, 5000), "5000x5000"},
        {"wide.qtex", pngClaiming(4097, 1), "4097x1"},
        {"zero.qtex", pngClaiming(0, 10), "0x10"},
        {"huge.qjpg", jpegClaiming(jpg, 5000, 5000), "5000x5000"},
        {"truncated.qjpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + long(jpg.size() / 2)), "truncated"},
        {"jpeg_header.qjpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 6), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeBytes(dir.file(c.name), c.bytes);
        LogCapture logs;
        EXPECT_EQ(TextureCache::getInstance()->addImage(c.name), nullptr);
        ASSERT_FALSE(logs.lines().empty());
        EXPECT_TRUE(logs.contains(c.name));
        EXPECT_TRUE(logs.contains(c.fault)) << logs.lines().front();
    }
    EXPECT_EQ(TextureCache::getInstance()->size(), 0u);
}

TEST_F(TextureCacheTest, SizeLimitIsInclusive) {
    std::vector<uint8_t> png = testsupport::savePng(dir.file("edge.qtex"), 4096, 1, testsupport::solid(kRed));
    Texture* t = TextureCache::getInstance()->addImage("edge.qtex");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelsWide(), 4096);
}

TEST_F(TextureCacheTest, MissingFileIsLogged) {
    LogCapture logs;
    EXPECT_EQ(TextureCache::getInstance()->addImage("nope/missing.qtex"), nullptr);
    EXPECT_TRUE(logs.contains("nope/missing.qtex"));
    EXPECT_EQ(TextureCache::getInstance()->addImage(""), nullptr);
}

TEST_F(TextureCacheTest, BytesWithAKeyAreCachedWithoutAKeyAreNot) {
    std::vector<uint8_t> png = testsupport::savePng(dir.file("b.png"), 3, 5, testsupport::solid(kRed));
    Texture* keyed = TextureCache::getInstance()->addImageFromBytes("net/icon.png", png.data(), png.size());
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(TextureCache::getInstance()->get("net/icon.png"), keyed);
    EXPECT_EQ(TextureCache::getInstance()->addImageFromBytes("net/icon.png", nullptr, 0), keyed);
    RefPtr<Texture> anon(TextureCache::getInstance()->addImageFromBytes("", png.data(), png.size()));
    ASSERT_TRUE(anon);
    EXPECT_NE(anon.get(), keyed);
    EXPECT_EQ(TextureCache::getInstance()->size(), 1u);
    TextureCache::getInstance()->remove("net/icon.png");
    EXPECT_EQ(TextureCache::getInstance()->get("net/icon.png"), nullptr);
}
