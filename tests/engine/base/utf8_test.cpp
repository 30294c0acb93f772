// The engine's one UTF-8 decoder: well-formed sequences of every length and their edges, and each
// kind of ill-formed input (overlong forms, surrogates, beyond U+10FFFF, stray and missing
// continuation bytes) as one U+FFFD for its maximal subpart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Utf8.h"

using engine::decodeUtf8;
using engine::kReplacementCharacter;

namespace {

// Decodes the whole text: the code points and the byte length of each step.
struct Decoded {
    std::vector<uint32_t> codePoints;
    std::vector<size_t> lengths;
};

// Walks the text from byte 0, moving on by each step's own length, so the recorded lengths add up
// to the text's size. A step of length 0 would keep the loop at the same byte.
Decoded decodeAll(const std::string& text) {
    Decoded d;
    for (size_t i = 0; i < text.size();) {
        engine::Utf8Step s = decodeUtf8(text, i);
        EXPECT_GE(s.length, 1u);
        // A decoded U+FFFD is ambiguous: it stands for ill-formed input, but the bytes EF BF BD
        // encode it properly. Only in the second case may the step be valid with that code point.
        EXPECT_EQ(s.valid, s.codePoint != kReplacementCharacter || text.compare(i, 3, "\xEF\xBF\xBD") == 0);
        d.codePoints.push_back(s.codePoint);
        d.lengths.push_back(s.length);
        i += s.length;
    }
    return d;
}

constexpr uint32_t R = kReplacementCharacter;

}  // namespace

TEST(Utf8, DecodesWellFormedAndReplacesEachIllFormedSubpartOnce) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> codePoints;
        std::vector<size_t> lengths;
    };
    const std::vector<Case> cases = {
        {"ASCII and NUL", std::string("a\0~", 3), {'a', 0, '~'}, {1, 1, 1}},
        {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}, {2, 2}},
        {"three bytes, edges around the surrogates",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         {0x800, 0xD7FF, 0xE000, 0xFFFF},
         {3, 3, 3, 3}},
        {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, {4, 4}},
        {"a replacement character itself", "\xEF\xBF\xBD", {0xFFFD}, {3}},
        {"overlong two bytes (C0, C1)", "\xC0\x80\xC1\xBF", {R, R, R, R}, {1, 1, 1, 1}},
        {"overlong three bytes", "\xE0\x80\x80", {R, R, R}, {1, 1, 1}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {R, R, R, R}, {1, 1, 1, 1}},
        {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF", {R, R, R, R, R, R}, {1, 1, 1, 1, 1, 1}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", {R, R, R, R, R, R}, {1, 1, 1, 1, 1, 1}},
        {"lone continuation bytes", "\x80\xBF", {R, R}, {1, 1}},
        {"a lead byte cut short by the end", "a\xE2\x82", {'a', R}, {1, 2}},
        {"a lead byte cut short by ASCII",
         "\xF0\x9F\x98"
         "a",
         {R, 'a'},
         {3, 1}},
        {"a lead byte before another lead", "\xC3\xC3\xA9", {R, 0xE9}, {1, 2}},
        {"GBK text (zhong wen)", "\xD6\xD0\xCE\xC4", {R, R, R, R}, {1, 1, 1, 1}},
        {"GBK bytes that happen to form UTF-8", "\xB4\xCB\xBA\xAF", {R, 0x2FA, R}, {1, 2, 1}},
        {"FE and FF", "\xFE\xFF", {R, R}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decodeAll(c.text);
        EXPECT_EQ(d.codePoints, c.codePoints);
        EXPECT_EQ(d.lengths, c.lengths);
    }
    EXPECT_EQ(decodeUtf8("ab", 2).length, 0u) << "nothing left to take at the end";
}
