#include "engine/json/Json.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/Log.h"

using engine::LogCapture;
namespace ej = engine::json;

namespace {

// The depth counts the arrays themselves, with the innermost one empty: nested(2) gives "[[]]".
std::string nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

// Every rejected input logs one line naming the input and the reason, and yields nullopt.
struct BadInput {
    // Becomes the suffix of the generated test name, so it has to be unique in the table and use
    // only letters, digits and underscores.
    const char* label;
    // Held as std::string because some inputs contain a NUL byte, which would end a C string
    // early.
    std::string text;
    const char* reason;  // part of the logged line
};

class JsonRejects : public testing::TestWithParam<BadInput> {};

TEST_P(JsonRejects, LogsNameAndReason) {
    const BadInput& c = GetParam();
    LogCapture logs;
    auto v = ej::parse(c.text, "gmore/dt1.json");
    EXPECT_FALSE(v.has_value());
    // Fatal on a mismatch, because the checks below index the first line.
    ASSERT_EQ(logs.lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(logs.lines()[0].rfind("gmore/dt1.json: not valid JSON", 0), 0u) << logs.lines()[0];
    EXPECT_NE(logs.lines()[0].find(c.reason), std::string::npos) << logs.lines()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonRejects,
    testing::Values(BadInput{"empty", "", "unexpected end of input"},
                    BadInput{"whitespace", "  \n ", "unexpected end of input"},
                    BadInput{"truncatedArray", "[1, 2", "line 1"},
                    BadInput{"truncatedObject", "{\"posid\": 3, \"packagename\": \"com.a", "line 1"},
                    BadInput{"truncatedEscape", "[\"\\u12", "line 1"},
                    BadInput{"trailingGarbage", "[1,2] x", "end of input"},
                    BadInput{"twoDocuments", "{} {}", "end of input"}, BadInput{"trailingComma", "[1,2,]", "line 1"},
                    BadInput{"singleQuotes", "{'a': 1}", "line 1"}, BadInput{"bareWord", "nope", "line 1"},
                    BadInput{"htmlErrorPage", "<html><body>502 Bad Gateway</body></html>", "line 1"},
                    BadInput{"controlCharInString", std::string("[\"a\x01\"]"), "line 1"},
                    BadInput{"numberOverflow", "[1e999]", "number overflow"},
                    BadInput{"invalidUtf8", std::string("[\"\xff\xfe\"]"), "line 1"},
                    BadInput{"nul", std::string("[1,\0 2]", 7), "line 1"},
                    BadInput{"deepArrays", nested(100000), "nested deeper than 64"},
                    BadInput{"deepObjects",
                             [] {
                                 std::string s;
                                 for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                                 return s;
                             }(),
                             "nested deeper than 64"},
                    BadInput{"deepUnclosed", std::string(100000, '['), "nested deeper than 64"},
                    BadInput{"justOverDepth", nested(ej::kMaxDepth + 1), "nested deeper than 64"},
                    BadInput{"overSize", "[" + std::string(ej::kMaxBytes, ' ') + "]", "over the limit"}),
    [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.label); });

TEST(Json, DepthLimitIsInclusiveAndBracketsInStringsDoNotCount) {
    LogCapture logs;
    auto atLimit = ej::parse(nested(ej::kMaxDepth), "at limit");
    ASSERT_TRUE(atLimit.has_value());
    // The deepest array survives intact: walk down to it.
    const nlohmann::json* p = &*atLimit;
    // Starts at 1 because p already points at the outermost array; kMaxDepth - 1 steps then reach
    // the innermost one.
    for (size_t i = 1; i < ej::kMaxDepth; ++i) {
        // Checked before stepping down, since indexing a const array past its end is undefined.
        ASSERT_TRUE(p->is_array() && p->size() == 1);
        p = &(*p)[0];
    }
    EXPECT_TRUE(p->is_array() && p->empty());

    // 1000 brackets would be far over the limit if the depth count did not skip string contents.
    auto inString = ej::parse("[\"" + std::string(1000, '[') + "\"]", "brackets in a string");
    ASSERT_TRUE(inString.has_value());
    EXPECT_EQ((*inString)[0].get_ref<const std::string&>().size(), 1000u);
    EXPECT_TRUE(logs.lines().empty());
}

TEST(Json, ParsesServerReply) {
    LogCapture logs;
    auto v = ej::parse(R"( [ {"posid": 23, "packagename": "com.kelvora.a", "iconurl": "https://x/i.png"},
                             {"posid": 0.0, "extra": [1, {"k": null}]} ] )",
                       "server reply");
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->is_array());
    ASSERT_EQ(v->size(), 2u);
    const auto& a = (*v)[0];
    EXPECT_EQ(ej::getInt(a, "posid"), 23);
    EXPECT_EQ(ej::getString(a, "packagename"), "com.kelvora.a");
    EXPECT_EQ(ej::getString(a, "iconurl"), "https://x/i.png");
    // The default of -1 tells a real zero, written as 0.0, from a fallback.
    EXPECT_EQ(ej::getInt((*v)[1], "posid", -1), 0);
    EXPECT_TRUE((*v)[1]["extra"][1]["k"].is_null());
    EXPECT_TRUE(logs.lines().empty());

    auto emptySpaced = ej::parse("[ ]", "server reply");
    ASSERT_TRUE(emptySpaced.has_value());
    EXPECT_TRUE(emptySpaced->is_array() && emptySpaced->empty());

    // Editors write a byte-order mark before layouts.
    auto bom = ej::parse("\xEF\xBB\xBF{\"tag\": 906}\n", "layout with BOM");
    // The three mark bytes before the brace and the newline after it are both accepted.
    ASSERT_TRUE(bom.has_value());
    EXPECT_EQ(ej::getInt(*bom, "tag"), 906);

    // Exactly kMaxBytes is still accepted.
    auto full = ej::parse("[" + std::string(ej::kMaxBytes - 2, ' ') + "]", "full size");
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->is_array());

    // Duplicate keys: the last one wins, as in the usual DOM parser.
    auto dup = ej::parse(R"({"a": 1, "a": 2})", "dup");
    ASSERT_TRUE(dup.has_value());
    EXPECT_EQ(ej::getInt(*dup, "a"), 2);
}

TEST(Json, TypedGettersFallBackOnWrongTypesWithoutThrowing) {
    auto v = ej::parse(R"({
        "s": "text", "i": 42, "neg": -7, "f": 2.75, "negf": -2.75, "b": true, "n": null,
        "arr": [1], "obj": {"s": "inner"}, "big": 99999999999, "huge": 1e300, "tiny": -1e300,
        "u": 18446744073709551615, "numstr": "12"
    })",
                       "getters");
    ASSERT_TRUE(v.has_value());
    const auto& o = *v;

    EXPECT_EQ(ej::getString(o, "s"), "text");
    for (const char* k : {"i", "f", "b", "n", "arr", "obj", "missing"}) {
        EXPECT_EQ(ej::getString(o, k, "def"), "def") << k;
    }

    EXPECT_EQ(ej::getInt(o, "i"), 42);
    EXPECT_EQ(ej::getInt(o, "neg"), -7);
    EXPECT_EQ(ej::getInt(o, "f"), 2);
    EXPECT_EQ(ej::getInt(o, "negf"), -2);
    EXPECT_EQ(ej::getInt(o, "big"), 2147483647);
    EXPECT_EQ(ej::getInt(o, "huge"), 2147483647);
    EXPECT_EQ(ej::getInt(o, "tiny"), -2147483647 - 1);
    EXPECT_EQ(ej::getInt(o, "u"), 2147483647);
    for (const char* k : {"s", "b", "n", "arr", "obj", "numstr", "missing"}) {
        EXPECT_EQ(ej::getInt(o, k, -5), -5) << k;
    }

    EXPECT_DOUBLE_EQ(ej::getNumber(o, "f"), 2.75);
    EXPECT_DOUBLE_EQ(ej::getNumber(o, "i"), 42.0);
    EXPECT_DOUBLE_EQ(ej::getNumber(o, "u"), 18446744073709551615.0);
    for (const char* k : {"s", "b", "n", "numstr", "missing"}) { EXPECT_DOUBLE_EQ(ej::getNumber(o, k, 0.5), 0.5) << k; }

    EXPECT_TRUE(ej::getBool(o, "b"));
    for (const char* k : {"i", "s", "n", "missing"}) {
        EXPECT_TRUE(ej::getBool(o, k, true)) << k;
        EXPECT_FALSE(ej::getBool(o, k, false)) << k;
    }

    // Getters on non-objects and with a null key answer the default.
    EXPECT_EQ(ej::getString(o["arr"], "s", "d"), "d");
    EXPECT_EQ(ej::getInt(o["s"], "s", 3), 3);
    EXPECT_EQ(ej::getInt(nlohmann::json(), "s", 4), 4);
    EXPECT_EQ(ej::getString(o, nullptr, "d"), "d");
    EXPECT_EQ(ej::getString(o["obj"], "s"), "inner");
}

}  // namespace
