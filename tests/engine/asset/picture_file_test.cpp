// The game's own picture file: exact pixels in every upload order, and every kind of bad file
// refused with a reason (through the texture cache: logged naming the file, no texture).
#include "engine/asset/PictureFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "engine/asset/AssetTestSupport.h"
#include "engine/base/Log.h"

using namespace engine;
using testsupport::AssetTest;
namespace pf = engine::picture_file;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// The picture of data/pattern.qtex, which tools/assetgen/picfile.py wrote (LZ4's own encoder, the
// one the asset root is made with) from this same formula: flat rows, then a gradient, then
// bytes with little repetition.
Rgba patternAt(int x, int y) {
    if (y < 6) return {200, 40, 90, 255};
    if (y < 12) return {uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y), uint8_t(255 - x * 3)};
    return {uint8_t(x * x + y * 13), uint8_t(x * y * 3), uint8_t(x + y * y), uint8_t(x * 29 + y * 17)};
}
constexpr int kPatternW = 37, kPatternH = 23;

std::vector<uint8_t> readFixture(const char* name) {
    const char* src = std::getenv("SOLAR_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/tests/engine/asset/data/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An LZ4 block of `in` by a plain greedy encoder (a hash of 4 bytes, the last place seen): long
// literal runs, long and overlapping matches, each length past 15 in extra bytes.
std::vector<uint8_t> lz4(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    auto length = [&](size_t n) {
        for (; n >= 255; n -= 255) out.push_back(255);
        out.push_back(uint8_t(n));
    };
    auto sequence = [&](size_t from, size_t to, size_t offset, size_t match) {
        const size_t lit = to - from;
        const size_t m = match ? match - 4 : 0;
        out.push_back(uint8_t((std::min<size_t>(lit, 15) << 4) | std::min<size_t>(m, 15)));
        if (lit >= 15) length(lit - 15);
        out.insert(out.end(), in.begin() + long(from), in.begin() + long(to));
        if (!match) return;
        out.push_back(uint8_t(offset));
        out.push_back(uint8_t(offset >> 8));
        if (m >= 15) length(m - 15);
    };
    std::unordered_map<uint32_t, size_t> seen;
    size_t anchor = 0, i = 0;
    while (i + 4 <= in.size()) {
        const uint32_t key =
            uint32_t(in[i]) | uint32_t(in[i + 1]) << 8 | uint32_t(in[i + 2]) << 16 | uint32_t(in[i + 3]) << 24;
        auto it = seen.find(key);
        const bool hit = it != seen.end() && i - it->second <= 65535;
        const size_t at = hit ? it->second : 0;
        seen[key] = i;
        if (!hit) {
            ++i;
            continue;
        }
        size_t len = 4;
        while (i + len < in.size() && in[at + len] == in[i + len]) ++len;
        sequence(anchor, i, i - at, len);
        i += len;
        anchor = i;
    }
    sequence(anchor, in.size(), 0, 0);
    return out;
}

std::vector<uint8_t> header(uint32_t w, uint32_t h, uint8_t filter = 1, uint8_t version = 1) {
    std::vector<uint8_t> v = {'Q', 'P', 'I', 'C', version, filter, 0, 0};
    for (uint32_t x : {w, h})
        for (int s = 0; s < 32; s += 8) v.push_back(uint8_t(x >> s));
    return v;
}

// A file of w x h pixels from `at`, rows filtered as `filter` says.
template <class At>
std::vector<uint8_t> encode(uint32_t w, uint32_t h, At at, uint8_t filter = 1) {
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgba p = at(int(x), int(y)), up = y > 0 && filter == 1 ? at(int(x), int(y) - 1) : Rgba{0, 0, 0, 0};
            uint8_t* o = &rows[(size_t(y) * w + x) * 4];
            o[0] = uint8_t(p.r - up.r), o[1] = uint8_t(p.g - up.g), o[2] = uint8_t(p.b - up.b),
            o[3] = uint8_t(p.a - up.a);
        }
    std::vector<uint8_t> file = header(w, h, filter);
    const std::vector<uint8_t> block = lz4(rows);
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// Decodes `file` in `order` with `pitch` bytes a row and checks every pixel against `at`.
template <class At>
void expectPixels(const std::vector<uint8_t>& file, pf::PixelOrder order, size_t extraPitch, At at) {
    pf::Header head;
    std::string fault;
    ASSERT_TRUE(pf::readHeader(file.data(), file.size(), head, fault)) << fault;
    const size_t pitch = size_t(head.width) * 4 + extraPitch;
    std::vector<uint8_t> pixels(pitch * head.height, 0xEE);
    ASSERT_TRUE(pf::decode(file.data(), file.size(), head, pixels.data(), pitch, order, fault)) << fault;
    for (uint32_t y = 0; y < head.height; ++y)
        for (uint32_t x = 0; x < head.width; ++x) {
            uint32_t v;
            std::memcpy(&v, &pixels[y * pitch + x * 4], 4);
            const Rgba got{uint8_t(v >> order.r), uint8_t(v >> order.g), uint8_t(v >> order.b), uint8_t(v >> order.a)};
            const Rgba want = at(int(x), int(y));
            ASSERT_TRUE(got == want) << "pixel " << x << "," << y << ": " << int(got.r) << " " << int(got.g) << " "
                                     << int(got.b) << " " << int(got.a);
        }
}

class PictureFileTest : public AssetTest {};

}  // namespace

TEST(PictureFile, TheGeneratorsFileDecodesExactlyInEveryOrder) {
    const std::vector<uint8_t> file = readFixture("pattern.qtex");
    ASSERT_GT(file.size(), pf::kHeaderSize);
    for (pf::PixelOrder order :
         {pf::PixelOrder{16, 8, 0, 24}, pf::PixelOrder{0, 8, 16, 24}, pf::PixelOrder{24, 16, 8, 0}})
        for (size_t extra : {size_t(0), size_t(12)}) {
            SCOPED_TRACE(testing::Message() << "order r" << order.r << " a" << order.a << ", pitch +" << extra);
            expectPixels(file, order, extra, patternAt);
        }
}

TEST(PictureFile, LongRunsOverlappingCopiesAndBothFiltersDecodeExactly) {
    // A wide picture: flat halves (long overlapping matches, lengths in several extra bytes),
    // stripes of a few pixels (short offsets) and a noisy band (literal runs past 15).
    const auto at = [](int x, int y) {
        if (y < 3) return x < 300 ? Rgba{10, 20, 30, 255} : Rgba{0, 0, 0, 0};
        if (y < 6) return (x / 3) % 2 ? Rgba{255, 255, 255, 128} : Rgba{1, 2, 3, 4};
        const uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        return Rgba{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    };
    for (uint8_t filter : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(filter));
        expectPixels(encode(700, 9, at, filter), pf::PixelOrder{16, 8, 0, 24}, 0, at);
    }
}

TEST_F(PictureFileTest, TheTextureHoldsThePicturesPixels) {
    testsupport::writeBytes(dir.file("pics/pattern.qtex"), readFixture("pattern.qtex"));
    Texture* t = TextureCache::getInstance()->addImage("pics/pattern.qtex");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelsWide(), kPatternW);
    EXPECT_EQ(t->pixelsHigh(), kPatternH);
    SDL_Surface* back = t->readPixels();
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < kPatternH; ++y)
        for (int x = 0; x < kPatternW; ++x) {
            const SDL_Color c = testsupport::pixelAt(back, x, y);
            const Rgba want = patternAt(x, y);
            ASSERT_TRUE((Rgba{c.r, c.g, c.b, c.a} == want)) << x << "," << y;
        }
    SDL_FreeSurface(back);
}

// Every bad file: null, one logged error naming the file and why, nothing cached, no crash.
TEST_F(PictureFileTest, BadFilesAreLoggedAndRejected) {
    const auto flat = [](int, int) { return Rgba{9, 8, 7, 255}; };
    const std::vector<uint8_t> good = encode(20, 10, flat);
    const std::vector<uint8_t> block(good.begin() + pf::kHeaderSize, good.end());
    auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> v = good;
        v[at] = value;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    const Case cases[] = {
        {"magic_only.qtex", {'Q', 'P', 'I', 'C'}, "truncated QPIC header"},
        {"cut_header.qtex", std::vector<uint8_t>(good.begin(), good.begin() + 12), "truncated QPIC header"},
        {"version2.qtex", patched(4, 2), "QPIC version 2"},
        {"filter7.qtex", patched(5, 7), "malformed QPIC header"},
        {"reserved.qtex", patched(7, 1), "malformed QPIC header"},
        {"zero_wide.qtex", with(header(0, 10), block), "0x10"},
        {"huge.qtex", with(header(5000, 5000), block), "5000x5000"},
        {"wide.qtex", with(header(4097, 1), block), "4097x1"},
        {"no_pixels.qtex", header(20, 10), "corrupt QPIC pixel data"},
        {"cut_pixels.qtex", std::vector<uint8_t>(good.begin(), good.end() - 3), "corrupt QPIC pixel data"},
        {"trailing.qtex", with(good, {0, 0, 0}), "corrupt QPIC pixel data"},
        {"too_few.qtex", with(header(21, 10), block), "corrupt QPIC pixel data"},
        {"too_many.qtex", with(header(19, 10), block), "corrupt QPIC pixel data"},
        // A match before the start of the output, a match of offset 0, a length whose extra
        // bytes run off the end.
        {"before_start.qtex", with(header(2, 1), {0x14, 1, 2, 3, 4, 9, 0, 0x00}), "corrupt QPIC pixel data"},
        {"offset0.qtex", with(header(2, 1), {0x40, 1, 2, 3, 4, 0x00, 0, 0, 0x00}), "corrupt QPIC pixel data"},
        {"endless.qtex", with(header(20, 10), {0xF0, 255, 255}), "corrupt QPIC pixel data"},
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
    // The good one still loads.
    testsupport::writeBytes(dir.file("good.qtex"), good);
    EXPECT_NE(TextureCache::getInstance()->addImage("good.qtex"), nullptr);
}

// What a PNG or JPEG decoder gives (RGBA or RGB bytes, rows padded) into every upload order,
// each row's last pixel included.
TEST(PictureFile, DecodedRowsConvertExactlyIntoEveryOrder) {
    constexpr uint32_t w = 5, h = 3;
    const auto at = [](int x, int y) {
        return Rgba{uint8_t(x * 40 + y), uint8_t(200 - x * 9), uint8_t(y * 70), uint8_t(x * 50 + 5)};
    };
    for (unsigned bytes : {3u, 4u})
        for (pf::PixelOrder order :
             {pf::PixelOrder{16, 8, 0, 24}, pf::PixelOrder{0, 8, 16, 24}, pf::PixelOrder{24, 16, 8, 0}}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, r at " << order.r);
            const size_t srcPitch = w * bytes + 3, dstPitch = w * 4 + 8;
            std::vector<uint8_t> src(srcPitch * h, 0xAB), dst(dstPitch * h, 0xCD);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const Rgba p = at(int(x), int(y));
                    uint8_t* o = &src[y * srcPitch + x * bytes];
                    o[0] = p.r, o[1] = p.g, o[2] = p.b;
                    if (bytes == 4) o[3] = p.a;
                }
            pf::convert(src.data(), srcPitch, bytes, dst.data(), dstPitch, w, h, order);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t v;
                    std::memcpy(&v, &dst[y * dstPitch + x * 4], 4);
                    Rgba want = at(int(x), int(y));
                    if (bytes == 3) want.a = 255;
                    const Rgba got{uint8_t(v >> order.r), uint8_t(v >> order.g), uint8_t(v >> order.b),
                                   uint8_t(v >> order.a)};
                    EXPECT_TRUE(got == want) << x << "," << y;
                }
            EXPECT_EQ(dst[w * 4], 0xCD);  // the padding past each row is left alone
        }
}
