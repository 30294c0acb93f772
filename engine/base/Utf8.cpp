/*
 * Decodes one sequence per call: the lead byte fixes the length, the first payload bits and the
 * range of the second byte, and the loop adds six bits per continuation byte. Adding the returned
 * length to `i` each time walks a whole text.
 */
#include "engine/base/Utf8.h"

namespace engine {

Utf8Step decodeUtf8(std::string_view text, size_t i) {
    const size_t n = text.size();
    if (i >= n) return {kReplacementCharacter, 0, false};
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return {b0, 1, true};
    // Length of the sequence and the allowed range of its second byte, which rules out overlong
    // forms, surrogates and values above U+10FFFF.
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
        return {kReplacementCharacter, 1, false};
    }
    // On a failure k counts the bytes accepted so far, so the offending byte is left for the next
    // call: E2 82 41 gives length 2, then 41 decodes as "A".
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= n) return {kReplacementCharacter, k, false};
        const auto b = static_cast<unsigned char>(text[i + k]);
        const bool inRange = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
        if (!inRange) return {kReplacementCharacter, k, false};
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

}  // namespace engine
