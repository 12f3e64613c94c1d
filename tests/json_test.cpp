// The --json writer: texts always come out as valid JSON in UTF-8, whatever bytes they held (a
// byte that is not UTF-8, or GBK that converts to nothing, as the text \xNN); fields keep the
// order they were added in; numbers, seconds, booleans and null as scripts read them.
#include "terminal/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using rpkg::cli::JsonArray;
using rpkg::cli::JsonObject;
using rpkg::cli::JsonQuoted;
using rpkg::cli::JsonQuotedGbk;

// The input is a std::string and not a char pointer so that a NUL inside it survives. The expected
// JSON includes its surrounding quotes, and the label only names the case when it fails.
struct TextCase {
    const char* what;
    std::string text;
    std::string json;
};

TEST(JsonTest, Utf8TextsAsJsonStrings) {
    // A byte that is not valid UTF-8 becomes the four characters \xNN, whose backslash JSON then
    // escapes: FF is written \\xFF and parses back as \xFF. Overlong forms and surrogates are
    // spelled out byte by byte in the same way.
    const TextCase cases[] = {
        {"plain", "abc", R"("abc")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"line ends and tab", "a\nb\r\tc", R"("a\nb\r\tc")"},
        {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"UTF-8 stays as it is", "\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},
        {"a stray byte", "a\xFFz", R"("a\\xFFz")"},
        {"a cut character", "\xE4\xB8", R"("\\xE4\\xB8")"},
        {"an overlong form", "\xC0\xAF", R"("\\xC0\\xAF")"},
        {"a surrogate", "\xED\xA0\x80", R"("\\xED\\xA0\\x80")"},
        {"a NUL", std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(JsonQuoted(c.text), c.json) << c.what;
        // Array elements and object fields must quote exactly as the bare function does.
        EXPECT_EQ(JsonArray().String(c.text).Text(), "[" + c.json + "]") << c.what;
        EXPECT_EQ(JsonObject().String("t", c.text).Text(), "{\"t\":" + c.json + "}") << c.what;
    }
}

TEST(JsonTest, GbkTextsConvertedToUtf8) {
    // Only the byte that fails to convert is spelled out; the characters before it are still
    // converted. JSON escaping applies as well, so a quote next to GBK text gets its backslash.
    const TextCase cases[] = {
        {"ASCII", "Long ago.", R"("Long ago.")"},
        {"GBK", "\xD6\xD0\xCE\xC4", "\"\xE4\xB8\xAD\xE6\x96\x87\""},  // zhong wen
        {"a byte that converts to nothing", "\xD6\xD0\xFF", "\"\xE4\xB8\xAD\\\\xFF\""},
        {"a lead byte at the end", "a\x81", R"("a\\x81")"},
        {"a quote among GBK", "\xD6\xD0\"\xFF", "\"\xE4\xB8\xAD\\\"\\\\xFF\""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(JsonQuotedGbk(c.text), c.json) << c.what;
        EXPECT_EQ(JsonObject().Gbk("t", c.text).Text(), "{\"t\":" + c.json + "}") << c.what;
    }
}

TEST(JsonTest, FieldsInTheOrderAddedAndValuesAsScriptsReadThem) {
    JsonObject inner;
    inner.String("name", "x").Number("count", 0);
    JsonArray list;
    // The same inner object is added here and again to the outer one, so adding it must leave it
    // intact.
    list.Object(inner).Object(JsonObject());
    JsonObject o;
    // The names run from zeta to alpha so that sorting them would show. The largest 64-bit number
    // must keep all its digits, which a double could not hold. Seconds round to three decimals
    // (1.23456 gives 1.235), keep at least one (2 gives 2.0), and a negative value comes out as
    // 0.0.
    o.String("zeta", "first")
        .Number("big", std::numeric_limits<std::uint64_t>::max())
        .Seconds("seconds", 1.23456)
        .Seconds("whole", 2)
        .Seconds("negative", -0.5)
        .Bool("yes", true)
        .Bool("no", false)
        .Null("nothing")
        .Object("inner", inner)
        .Array("list", list)
        .Array("empty", JsonArray())
        .String("alpha", "last");
    EXPECT_EQ(o.Text(),
              R"({"zeta":"first","big":18446744073709551615,"seconds":1.235,"whole":2.0,)"
              R"("negative":0.0,"yes":true,"no":false,"nothing":null,)"
              R"("inner":{"name":"x","count":0},"list":[{"name":"x","count":0},{}],"empty":[],)"
              R"("alpha":"last"})");
    EXPECT_EQ(JsonObject().Text(), "{}");
    EXPECT_TRUE(JsonArray().Empty());
    // An empty object is still an element, so this list of two is not empty.
    EXPECT_FALSE(list.Empty());
}

}  // namespace
