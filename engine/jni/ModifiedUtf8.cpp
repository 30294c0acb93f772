// Conversion of arbitrary bytes to the modified UTF-8 that JNI's NewStringUTF expects.
//
// The input is decoded as UTF-8 strictly (no overlong forms, no encoded surrogates, nothing above
// U+10FFFF). Every maximal ill-formed subsequence becomes one U+FFFD, the way the Unicode standard
// recommends, so text in another encoding (GBK, Latin-1) still reaches Java as a valid string.
// Output: U+0000 as C0 80; supplementary characters as a surrogate pair, each half in 3 bytes.
#include <cstdint>
#include <string>

#include "engine/jni/JniHelper.h"

namespace engine {

namespace {

void put3(std::string& out, uint32_t cp) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

void putCodePoint(std::string& out, uint32_t cp) {
    if (cp == 0) {
        out.push_back(static_cast<char>(0xC0));
        out.push_back(static_cast<char>(0x80));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put3(out, cp);
    } else {
        uint32_t v = cp - 0x10000;
        put3(out, 0xD800 + (v >> 10));
        put3(out, 0xDC00 + (v & 0x3FF));
    }
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string JniHelper::toModifiedUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            putCodePoint(out, b0);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (which rules out
        // overlong forms, surrogates and values above U+10FFFF).
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            putCodePoint(out, 0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        bool ok = true;
        for (; k < len; ++k) {
            if (i + k >= n) {
                ok = false;
                break;
            }
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const bool inRange = (k == 1) ? (b >= lo && b <= hi) : isContinuation(b);
            if (!inRange) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            putCodePoint(out, cp);
            i += len;
        } else {
            // The maximal subpart (lead byte plus the valid continuation bytes seen) is one error.
            putCodePoint(out, 0xFFFD);
            i += k;
        }
    }
    return out;
}

}  // namespace engine
