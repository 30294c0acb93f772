#include "engine/asset/PictureFile.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace engine::picture_file {

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'P', 'I', 'C'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 1;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An LZ4 length that goes on in extra bytes (each adds its value; 255 means another follows).
bool extendLength(const uint8_t*& ip, const uint8_t* end, size_t& length) {
    uint8_t b;
    do {
        if (ip == end) return false;
        b = *ip++;
        length += b;
    } while (b == 255);
    return true;
}

// The four bytes at `p` (R, G, B, A in memory) as one little-endian number.
inline uint32_t loadRgba(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// Bytewise sum of two pixels, modulo 256 in each byte (no carry from one into the next).
inline uint32_t addBytes(uint32_t a, uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// One row in place: the RGBA bytes become pixels in the order `Order` gives (its r, g, b, a
// shifts), and, with `above`, the row above (already in that order) is added back byte by byte.
// The bytes of every pixel move the same way in both rows, so the sums are those of the RGBA bytes.
template <bool kUp, class Order>
void placeRow(uint8_t* row, const uint8_t* above, uint32_t width, Order order) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = loadRgba(row + size_t(x) * 4);
        uint32_t pixel = (v & 0xFF) << order.r() | (v >> 8 & 0xFF) << order.g() | (v >> 16 & 0xFF) << order.b() |
                         (v >> 24) << order.a();
        if (kUp) {
            uint32_t up;
            std::memcpy(&up, above + size_t(x) * 4, 4);
            pixel = addBytes(pixel, up);
        }
        std::memcpy(row + size_t(x) * 4, &pixel, 4);
    }
}

// The renderers' usual orders as constants (the loop then compiles to a few instructions a pixel),
// any other as numbers.
template <unsigned R, unsigned G, unsigned B, unsigned A>
struct FixedOrder {
    static constexpr unsigned r() { return R; }
    static constexpr unsigned g() { return G; }
    static constexpr unsigned b() { return B; }
    static constexpr unsigned a() { return A; }
};
struct AnyOrder {
    PixelOrder o;
    unsigned r() const { return o.r; }
    unsigned g() const { return o.g; }
    unsigned b() const { return o.b; }
    unsigned a() const { return o.a; }
};

template <class Order>
void placeRows(uint8_t* pixels, size_t pitch, const Header& header, Order order) {
    for (uint32_t y = 0; y < header.height; ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        if (header.filter == kFilterUp && y > 0)
            placeRow<true>(row, row - pitch, header.width, order);
        else
            placeRow<false>(row, nullptr, header.width, order);
    }
}

}  // namespace

namespace {

template <unsigned kStep, class Order>
void convertRows(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, uint32_t width, uint32_t height,
                 Order order) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * srcPitch;
        uint8_t* out = dst + size_t(y) * dstPitch;
        uint32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if constexpr (kStep == 3 && std::is_same_v<Order, FixedOrder<16, 8, 0, 24>>) {
            // JPEG into ARGB8888: four bytes read at once (the fourth is the next pixel's, so not
            // for the row's last pixel), their order turned round.
            for (; x + 1 < width; ++x, in += 3) {
                uint32_t v;
                std::memcpy(&v, in, 4);
                const uint32_t pixel = __builtin_bswap32(v) >> 8 | 0xFF000000u;
                std::memcpy(out + size_t(x) * 4, &pixel, 4);
            }
        }
#endif
        for (; x < width; ++x, in += kStep) {
            const uint32_t a = kStep == 4 ? in[3] : 0xFF;
            const uint32_t pixel = uint32_t(in[0]) << order.r() | uint32_t(in[1]) << order.g() |
                                   uint32_t(in[2]) << order.b() | a << order.a();
            std::memcpy(out + size_t(x) * 4, &pixel, 4);
        }
    }
}

template <unsigned kStep>
void convertRows(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, uint32_t width, uint32_t height,
                 PixelOrder order) {
    if (order.r == 16 && order.g == 8 && order.b == 0 && order.a == 24)
        convertRows<kStep>(src, srcPitch, dst, dstPitch, width, height, FixedOrder<16, 8, 0, 24>{});
    else if (order.r == 0 && order.g == 8 && order.b == 16 && order.a == 24)
        convertRows<kStep>(src, srcPitch, dst, dstPitch, width, height, FixedOrder<0, 8, 16, 24>{});
    else
        convertRows<kStep>(src, srcPitch, dst, dstPitch, width, height, AnyOrder{order});
}

}  // namespace

void convert(const uint8_t* src, size_t srcPitch, unsigned srcBytes, uint8_t* dst, size_t dstPitch, uint32_t width,
             uint32_t height, PixelOrder order) {
    if (srcBytes == 3)
        convertRows<3>(src, srcPitch, dst, dstPitch, width, height, order);
    else
        convertRows<4>(src, srcPitch, dst, dstPitch, width, height, order);
}

bool looksLike(const uint8_t* data, size_t size) {
    return data && size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

bool readHeader(const uint8_t* data, size_t size, Header& header, std::string& fault) {
    if (!looksLike(data, size) || size < kHeaderSize) {
        fault = "truncated QPIC header";
        return false;
    }
    if (data[4] != kVersion) {
        fault = "QPIC version " + std::to_string(data[4]) + " (only 1 is read)";
        return false;
    }
    if ((data[5] != kFilterNone && data[5] != kFilterUp) || data[6] != 0 || data[7] != 0) {
        fault = "malformed QPIC header";
        return false;
    }
    header.filter = data[5];
    header.width = le32(data + 8);
    header.height = le32(data + 12);
    return true;
}

bool unpackLz4Block(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize) {
    if (!src || srcSize == 0) return false;  // even an empty block holds its one token
    const uint8_t* ip = src;
    const uint8_t* const iend = src + srcSize;
    uint8_t* op = dst;
    uint8_t* const oend = dst + dstSize;
    while (true) {
        if (ip == iend) return false;
        const unsigned token = *ip++;
        size_t literals = token >> 4;
        if (literals == 15 && !extendLength(ip, iend, literals)) return false;
        if (literals > size_t(iend - ip) || literals > size_t(oend - op)) return false;
        if (literals <= 16 && iend - ip >= 16 && oend - op >= 16)
            std::memcpy(op, ip, 16);  // one fixed copy; the bytes past `literals` are written again later
        else if (literals)
            std::memcpy(op, ip, literals);
        op += literals;
        ip += literals;
        if (ip == iend) return op == oend;  // the last sequence holds literals only
        if (iend - ip < 2) return false;
        const size_t offset = size_t(ip[0]) | size_t(ip[1]) << 8;
        ip += 2;
        if (offset == 0 || offset > size_t(op - dst)) return false;
        size_t length = (token & 15) + 4;
        if ((token & 15) == 15 && !extendLength(ip, iend, length)) return false;
        if (length > size_t(oend - op)) return false;
        const uint8_t* from = op - offset;
        if (offset == 1) {
            std::memset(op, *from, length);
        } else if (offset >= 16 && size_t(oend - op) >= length + 16) {
            // 16 bytes at a time: every byte read was written before (offset >= 16); the copy may run
            // up to 15 bytes past the match, which later sequences write again (room checked).
            for (size_t done = 0; done < length; done += 16) std::memcpy(op + done, from + done, 16);
        } else {
            // Overlapping copies repeat the last `offset` bytes: copy at most that much at a time.
            for (size_t done = 0; done < length;) {
                const size_t n = std::min(offset, length - done);
                std::memcpy(op + done, from + done, n);
                done += n;
            }
        }
        op += length;
    }
}

bool decode(const uint8_t* data, size_t size, const Header& header, uint8_t* pixels, size_t pitch, PixelOrder order,
            std::string& fault) {
    const size_t rowBytes = size_t(header.width) * 4;
    if (size < kHeaderSize || !pixels || pitch < rowBytes || pitch % 4 != 0) {
        fault = "no room for the QPIC pixels";
        return false;
    }
    const size_t total = rowBytes * header.height;
    std::vector<uint8_t> spare;  // only when the rows are not packed end to end
    uint8_t* rows = pixels;
    if (pitch != rowBytes && header.height > 1) {
        spare.resize(total);
        rows = spare.data();
    }
    if (!unpackLz4Block(data + kHeaderSize, size - kHeaderSize, rows, total)) {
        fault = "corrupt QPIC pixel data";
        return false;
    }
    if (rows != pixels)
        for (uint32_t y = 0; y < header.height; ++y)
            std::memcpy(pixels + size_t(y) * pitch, rows + size_t(y) * rowBytes, rowBytes);
    const auto is = [&](unsigned r, unsigned g, unsigned b, unsigned a) {
        return order.r == r && order.g == g && order.b == b && order.a == a;
    };
    if (is(16, 8, 0, 24))
        placeRows(pixels, pitch, header, FixedOrder<16, 8, 0, 24>{});  // ARGB8888
    else if (is(0, 8, 16, 24))
        placeRows(pixels, pitch, header, FixedOrder<0, 8, 16, 24>{});  // ABGR8888, RGBA bytes
    else
        placeRows(pixels, pitch, header, AnyOrder{order});
    return true;
}

}  // namespace engine::picture_file
