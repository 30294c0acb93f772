// Conversion of arbitrary bytes to the modified UTF-8 that JNI's NewStringUTF expects.
//
// The input is decoded as UTF-8 strictly (engine/base/Utf8.h: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF). Every maximal ill-formed subsequence becomes one U+FFFD,
// the way the Unicode standard recommends, so text in another encoding (GBK, Latin-1) still reaches Java as a valid
// string. Output: U+0000 as C0 80; supplementary characters as a surrogate pair, each half in 3 bytes.
#include <cstdint>
#include <string>

#include "engine/base/Utf8.h"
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

}  // namespace

std::string JniHelper::toModifiedUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decodeUtf8(bytes, i);
        putCodePoint(out, step.codePoint);  // U+FFFD for each ill-formed subpart
        i += step.length;
    }
    return out;
}

}  // namespace engine
