// The incremental matcher, driven through its states by sequences of pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace rpkgpatch {
namespace {

using dicttest::DictRecord;
using dicttest::DictText;

// Four two-byte GBK characters.
constexpr char kHelloWorldChi[] = "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7";

// Kept in rising ENG byte order, as the bisection in the lookup needs. A new record must go in at
// its sorted place, and a new record 0 would also change what the EmptyPieces case expects.
const std::vector<DictRecord> kRecords = {
    {"abc def", "\x81\x40x\x81\x7e", ""},  // trail bytes below 0x80
    {"hello world", kHelloWorldChi, ""},  {"prefix one", "P1", ""}, {"prefix two", "P2", ""},
    {"tiny chi text here", "x", ""},
};

// One Match call and the state it must leave behind. The piece has to be non-null, because the
// trace message joins it to a std::string.
struct Step {
    const char* piece;
    // The size Match is told, not the real one; it may not exceed the 64 bytes of the test's
    // buffer.
    std::uint32_t outSize;
    // 0: nothing handed out; 1: text handed out for part of a key; 2: this piece completed the
    // key.
    std::int32_t result;
    const char* out;  // what out holds afterwards; null: not written
    bool activeAfter;
};

struct MatchCase {
    const char* name;
    std::vector<Step> steps;
};

// Serves both the TEST_P sequences and the TEST_F tests below. The latter have no parameter, so
// they must not call GetParam.
class DictMatch : public ::testing::TestWithParam<MatchCase> {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs on a partly loaded
        // dictionary.
        ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kRecords).c_str()), kRecords.size());
    }
    // matchKey is the part of the key still to come. Idle is an empty string rather than a null
    // pointer.
    bool Active() const { return dict.matchKey[0] != '\0'; }
    MVTStringDict dict;
};

// One dictionary lives through all steps of a case, so each step starts in the state the previous
// one left.
TEST_P(DictMatch, FollowsTheStates) {
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + " \"" + step.piece + "\"");
        char out[64];
        // The fill tells an untouched buffer from one that received an empty string, whose first
        // byte would be NUL.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(dict.Match(step.piece, out, step.outSize), step.result);
        if (step.out != nullptr) {
            EXPECT_STREQ(out, step.out);
        } else {
            EXPECT_EQ(out[0], '#');
        }
        EXPECT_EQ(Active(), step.activeAfter);
        if (!Active()) {
            EXPECT_STREQ(dict.matchText, "");
        }
    }
}

// Each piece takes whole characters until their bytes reach its own length, and the last piece
// takes whatever is left. For "hel", "lo", "wor", "ld" against 8 CHI bytes that is 4, 2, 2 and 0.
// "hello" yields 6 bytes, so it needs a size of 7 with the NUL. Case names become gtest names and
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DictMatch,
    ::testing::Values(
        // Five key bytes are made up to three whole characters; the last word completes it.
        MatchCase{"TwoWords",
                  {{"hello", 64, 1, "\xc4\xe3\xba\xc3\xca\xc0", true},
                   {"world", 64, 2, "\xbd\xe7", false}}},
        MatchCase{"WholeKeyInOnePiece", {{"hello world", 64, 0, nullptr, false}}},
        MatchCase{"UnrelatedPieceEndsTheMatchAndIsThenSearchedFromIdle",
                  {{"hello", 64, 1, "\xc4\xe3\xba\xc3\xca\xc0", true},
                   {"prefix", 64, 0, nullptr, false},
                   {"prefix", 64, 1, "P1", true}}},
        MatchCase{"NoKeyBeginsWithThePiece", {{"nothing", 64, 0, nullptr, false}}},
        MatchCase{"PrefixOfTwoKeysTakesTheSmaller",
                  {{"prefix", 64, 1, "P1", true}, {"one", 64, 2, "", false}}},
        MatchCase{"SecondKeyOfAPrefixIsNotReached",
                  {{"prefix", 64, 1, "P1", true}, {"two", 64, 0, nullptr, false}}},
        MatchCase{"BlanksAroundPiecesAreIgnored",
                  {{"  hello  ", 64, 1, "\xc4\xe3\xba\xc3\xca\xc0", true},
                   {" world ", 64, 2, "\xbd\xe7", false}}},
        MatchCase{
            "PieceMustFitWithItsNul",
            {{"hello", 6, 0, nullptr, false}, {"hello", 7, 1, "\xc4\xe3\xba\xc3\xca\xc0", true}}},
        MatchCase{
            "RestThatDoesNotFitEndsTheMatch",
            {{"hello", 64, 1, "\xc4\xe3\xba\xc3\xca\xc0", true}, {"world", 2, 0, nullptr, false}}},
        MatchCase{"RestThatJustFits",
                  {{"hello", 64, 1, "\xc4\xe3\xba\xc3\xca\xc0", true},
                   {"world", 3, 2, "\xbd\xe7", false}}},
        MatchCase{"ChiShorterThanTheKeyHandsOutEmptyPieces",
                  {{"tiny", 64, 1, "x", true},
                   {"chi", 64, 1, "", true},
                   {"text", 64, 1, "", true},
                   {"here", 64, 2, "", false}}},
        MatchCase{"TrailBytesBelow0x80CountAsCharacters",
                  {{"abc", 64, 1, "\x81\x40x", true}, {"def", 64, 2, "\x81\x7e", false}}},
        MatchCase{"SeveralPiecesOfOneWord",
                  {{"hel", 64, 1, "\xc4\xe3\xba\xc3", true},
                   {"lo", 64, 1, "\xca\xc0", true},
                   {"wor", 64, 1, "\xbd\xe7", true},
                   {"ld", 64, 2, "", false}}},
        // An empty piece starts on record 0 while idle, and moves nothing while active.
        MatchCase{"EmptyPieces",
                  {{"   ", 64, 1, "", true},
                   {"", 64, 1, "", true},
                   {"abc", 64, 1, "\x81\x40x", true},
                   {"def", 64, 2, "\x81\x7e", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictMatch, BadArgumentsLeaveAnActiveMatchActive) {
    char out[64];
    ASSERT_EQ(dict.Match("hello", out, sizeof out), 1);
    const char* key = dict.matchKey;
    const char* text = dict.matchText;
    EXPECT_EQ(dict.Match(nullptr, out, sizeof out), 0);
    EXPECT_EQ(dict.Match("world", nullptr, sizeof out), 0);
    EXPECT_EQ(dict.Match("world", out, 0), 0);
    // These compare addresses, not texts: a rejected call may not move either position.
    EXPECT_EQ(dict.matchKey, key);
    EXPECT_EQ(dict.matchText, text);
    EXPECT_EQ(dict.Match("world", out, sizeof out), 2);
    EXPECT_STREQ(out, "\xbd\xe7");
}

TEST_F(DictMatch, CallersPieceIsNotChanged) {
    char out[64];
    char piece[] = "  hello  ";
    EXPECT_EQ(dict.Match(piece, out, sizeof out), 1);
    EXPECT_STREQ(piece, "  hello  ");
    // The match begun above is still waiting for "world", so the first long piece ends it with 0
    // and only the second starts afresh.
    const std::string longPiece = "hello" + std::string(1000, ' ');  // past the stack copy
    EXPECT_EQ(dict.Match(longPiece.c_str(), out, sizeof out), 0);    // continues nothing
    EXPECT_EQ(dict.Match(longPiece.c_str(), out, sizeof out), 1);
}

TEST_F(DictMatch, ReplacingThePoolOrRecordsEndsTheMatch) {
    char out[64];
    ASSERT_EQ(dict.Match("hello", out, sizeof out), 1);
    ASSERT_NE(dict.Insert("new key", "n", ""), nullptr);  // grows the pool and the records
    EXPECT_STREQ(dict.matchKey, "");
    // Getting 1 again shows the matcher was idle: a match still waiting for "world" would have
    // answered 0.
    ASSERT_EQ(dict.Match("hello", out, sizeof out), 1);
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kRecords).c_str()), kRecords.size());
    EXPECT_STREQ(dict.matchKey, "");
    EXPECT_STREQ(dict.matchText, "");
}

// Record 0 equals the empty piece here, so the result is 0 as for any whole key. Where record 0
// has text, an empty piece starts a match and returns 1.
TEST(DictMatchEdges, EmptyPieceIsAWholeKeyWhenAnEngTextIsEmpty) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"", "e", ""}, {"a b", "x", ""}}).c_str()), 2u);
    char out[8];
    EXPECT_EQ(dict.Match("", out, sizeof out), 0);
    EXPECT_EQ(dict.Match("a", out, sizeof out), 1);
}

TEST(DictMatchEdges, KeyWithTrailingBlanksEndsWithTheLastWord) {
    // A stored key that ends in blanks: once only blanks are left, the matcher is idle.
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("x", "", ""), nullptr);
    ASSERT_EQ(dict.SetEng(0, "word  "), 1);
    char out[8];
    // The result is 1, not 2, although the matcher is idle afterwards, so 1 alone does not prove
    // that a match is still active.
    EXPECT_EQ(dict.Match("word", out, sizeof out), 1);
    EXPECT_STREQ(dict.matchKey, "");
}

TEST(DictMatchEdges, NoRecordsMatchNothing) {
    MVTStringDict dict;
    char out[8];
    EXPECT_EQ(dict.Match("a", out, sizeof out), 0);
    // With no record 0 to start on, even the empty piece yields 0.
    EXPECT_EQ(dict.Match("", out, sizeof out), 0);
}

}  // namespace
}  // namespace rpkgpatch
