#pragma once
// Strict UTF-8 decoding, the one decoder of the engine (bitmap-font text, the JNI string
// conversion, the headless dump's JSON strings).
//
// Well-formed means what the Unicode standard says: no overlong forms (C0, C1, E0 80..9F,
// F0 80..8F), no encoded surrogates (ED A0..BF), nothing above U+10FFFF (F4 90.., F5..FF), every
// continuation byte present.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
    uint32_t codePoint;  // the decoded code point, or U+FFFD when `valid` is false
    size_t length;       // bytes taken, at least 1 (0 only at or past the end of the text)
    bool valid;
};

// Decodes the sequence that starts at `i`. An ill-formed one takes its maximal subpart (the lead
// byte and the continuation bytes in range that follow it), so that each error becomes one U+FFFD
// as the Unicode standard recommends, and decoding goes on after it.
Utf8Step decodeUtf8(std::string_view text, size_t i);

}  // namespace engine
