// The dictionary object's lifecycle and the parsing of dictionary texts into records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace rpkgpatch {
namespace {

using dicttest::DictRecord;
using dicttest::DictText;
using dicttest::RecordText;

constexpr char kEngStart[] = "zelkt_res_ENG_Start\r\n";
constexpr char kEngEnd[] = "zelkt_res_ENG_End\r\n";
constexpr char kChiStart[] = "zelkt_res_CHI_Start\r\n";
constexpr char kChiEnd[] = "zelkt_res_CHI_End\r\n";
constexpr char kRemarkStart[] = "zelkt_res_Remark00_Start\r\n";
constexpr char kRemarkEnd[] = "zelkt_res_Remark00_End\r\n";

std::string Text(const char* p, std::uint32_t n) {
    return std::string(p, n);
}

void ExpectRecord(const DictEntry& e, const DictRecord& want) {
    EXPECT_EQ(Text(e.eng, e.engLen), want.eng);
    EXPECT_EQ(Text(e.chi, e.chiLen), want.chi);
    EXPECT_EQ(Text(e.remark, e.remarkLen), want.remark);
    // Each text ends with a NUL exactly at its length.
    EXPECT_EQ(std::strlen(e.eng), e.engLen);
    EXPECT_EQ(std::strlen(e.chi), e.chiLen);
    EXPECT_EQ(std::strlen(e.remark), e.remarkLen);
}

// True when every text of the records in use lies inside the pool.
bool TextsInsidePool(const MVTStringDict& dict) {
    auto inside = [&](const char* text, std::uint32_t length) {
        return text >= dict.pool && text + length < dict.pool + dict.poolCapacity + 4;
    };
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const DictEntry& e = dict.entries[i];
        if (!inside(e.eng, e.engLen) || !inside(e.chi, e.chiLen) ||
            !inside(e.remark, e.remarkLen)) {
            return false;
        }
    }
    return true;
}

std::string Gbk(const std::string& utf8) {
    std::string gbk;
    EXPECT_TRUE(platform::Utf8ToGbk(utf8, gbk));
    return gbk;
}

TEST(DictObject, NewObjectIsEmptyAndSearchesFindNothing) {
    MVTStringDict dict;
    EXPECT_EQ(dict.GetDataSize(), 0u);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_NE(dict.pool, nullptr);
    EXPECT_NE(dict.entryStore, nullptr);
    EXPECT_EQ(dict.path[0], '\0');
    EXPECT_STREQ(dict.matchKey, "");
    EXPECT_STREQ(dict.matchText, "");
    EXPECT_EQ(dict.Find("x"), nullptr);
    EXPECT_EQ(dict.Find(""), nullptr);
    EXPECT_EQ(dict.FindByCode(0), nullptr);
    EXPECT_EQ(dict.FindIndex("x"), -1);
    EXPECT_STREQ(dict.LastParseError(), "");
    EXPECT_EQ(dict.LastParseErrorRecord(), -1);
}

TEST(DictParse, LoadsRecordsInTextOrder) {
    const std::vector<DictRecord> records = {
        {"abc", "\xc4\xe3\xba\xc3", ""}, {"abd", "two\r\nlines", "note"}, {"b", "", "r"}};
    const std::string text = DictText(records);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 3u);
    EXPECT_EQ(dict.entryCount, 3u);
    EXPECT_EQ(dict.entryCapacity, 3u);
    EXPECT_EQ(dict.GetDataSize(), text.size());
    EXPECT_EQ(dict.poolCapacity, text.size());
    EXPECT_EQ(dict.poolUsed, text.size());
    EXPECT_EQ(dict.entries, dict.entryStore);
    for (std::size_t i = 0; i < records.size(); ++i) ExpectRecord(dict.entries[i], records[i]);
    EXPECT_TRUE(TextsInsidePool(dict));
    // The texts are terminated in place, in text order: no copy was made.
    EXPECT_LT(dict.entries[0].eng, dict.entries[0].chi);
    EXPECT_LT(dict.entries[1].remark, dict.entries[2].eng);
}

// One record whose ENG section is written out byte by byte, to pin down how a section's text is
// cut from between its markers.
struct SectionCase {
    const char* name;
    std::string section;  // from the ENG start marker to the ENG end marker, both included
    std::string eng;
};

class DictSectionBytes : public ::testing::TestWithParam<SectionCase> {};

TEST_P(DictSectionBytes, CutsTheTextBetweenItsMarkers) {
    const SectionCase& c = GetParam();
    const std::string text = "header\r\nzelkt_res_No.00000000\r\n" + c.section + kChiStart +
                             "chi\r\n" + kChiEnd + kRemarkStart + "rem\r\n" + kRemarkEnd;
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 1u);
    ExpectRecord(dict.entries[0], {c.eng, "chi", "rem"});
    EXPECT_TRUE(TextsInsidePool(dict));
}

INSTANTIATE_TEST_SUITE_P(
    Sections, DictSectionBytes,
    ::testing::Values(
        SectionCase{"ThreeBytes", std::string(kEngStart) + "abc\r\n" + kEngEnd, "abc"},
        SectionCase{"InnerLineBreakStays", std::string(kEngStart) + "a\r\nb\r\n" + kEngEnd,
                    "a\r\nb"},
        SectionCase{"EndMarkerRightAfterStart", std::string(kEngStart) + kEngEnd, ""},
        SectionCase{"EmptyLine", std::string(kEngStart) + "\r\n" + kEngEnd, ""},
        // One byte before the end marker cannot hold a text and its line break: empty, and the
        // NUL goes over that byte rather than before the text.
        SectionCase{"OneByteThenEndMarker", std::string(kEngStart) + "x" + kEngEnd, ""},
        // The two bytes before the end marker are dropped whatever they are.
        SectionCase{"NoLineBreakBeforeEnd", std::string(kEngStart) + "abcde" + kEngEnd, "abc"},
        SectionCase{"BytesBetweenNumberAndStartSkipped",
                    std::string("junk\r\nmore") + kEngStart + "k\r\n" + kEngEnd, "k"},
        SectionCase{"GbkBytes", std::string(kEngStart) + "\xd6\xd0\xce\xc4\r\n" + kEngEnd,
                    "\xd6\xd0\xce\xc4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictParse, WhateverFollowsTheEntryMarkerIsSkipped) {
    const std::string body = std::string(kEngStart) + "k\r\n" + kEngEnd + kChiStart + "c\r\n" +
                             kChiEnd + kRemarkStart + "r\r\n" + kRemarkEnd;
    for (const char* number : {"00000000\r\n", "42\r\n", "\xff\xfe junk\r\n", "", "\r\n"}) {
        MVTStringDict dict;
        const std::string text = std::string("h\r\nzelkt_res_No.") + number + body;
        ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 1u) << number;
        ExpectRecord(dict.entries[0], {"k", "c", "r"});
    }
}

TEST(DictParse, LastRecordWithoutFinalLineBreakStillLoads) {
    std::string text = DictText({{"a", "1", "x"}, {"b", "2", "y"}}, "");
    text.resize(text.rfind("zelkt_res_Remark00_End") + std::strlen("zelkt_res_Remark00_End"));
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 2u);
    ExpectRecord(dict.entries[1], {"b", "2", "y"});
    EXPECT_EQ(dict.GetDataSize(), text.size());
}

TEST(DictParse, EntryMarkerInsideARemarkCountsButStartsNoRecord) {
    const std::vector<DictRecord> records = {{"a", "1", "see\r\nzelkt_res_No.99 inside"},
                                             {"b", "2", ""}};
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(records).c_str()), 2u);
    EXPECT_EQ(dict.entryCapacity, 3u);
    ExpectRecord(dict.entries[0], records[0]);
    ExpectRecord(dict.entries[1], records[1]);
}

TEST(DictParse, EntryMarkerAtTheVeryStartIsNotARecord) {
    // The entry marker begins with CR LF; without it the first record is invisible.
    std::string text = DictText({{"a", "1", ""}, {"b", "2", ""}}, "");
    ASSERT_EQ(text.compare(0, 2, "\r\n"), 0);
    text.erase(0, 2);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 1u);
    EXPECT_EQ(dict.entryCapacity, 1u);
    // The search for record 0's ENG section starts at the second entry marker.
    ExpectRecord(dict.entries[0], {"b", "2", ""});
}

TEST(DictParse, MissingSectionTakesTheNextRecordsMarker) {
    // Record 0 has no Remark00 section: its remark search runs on into record 1, whose remark it
    // takes; the search for the next entry marker then starts behind record 1.
    std::string text = RecordText(0, {"a", "1", "r0"}) + RecordText(1, {"b", "2", "r1"});
    const std::size_t cut = text.find(kRemarkStart);
    text.erase(cut, text.find(kRemarkEnd) + std::strlen(kRemarkEnd) - cut);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 1u);
    EXPECT_EQ(dict.entryCapacity, 2u);
    ExpectRecord(dict.entries[0], {"a", "1", "r1"});
}

TEST(DictParse, OutOfOrderRecordsLoadAndAreCounted) {
    const std::vector<DictRecord> records = {
        {"m", "1", ""}, {"c", "2", ""}, {"x", "3", ""}, {"a", "4", ""}, {"z", "5", ""}};
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(records).c_str()), 5u);
    for (std::size_t i = 0; i < records.size(); ++i) ExpectRecord(dict.entries[i], records[i]);
    // The bisection meets "x" first and goes right: "a" lies behind it and is missed.
    EXPECT_NE(dict.Find("x"), nullptr);
    EXPECT_EQ(dict.Find("a"), nullptr);
}

// A text missing one section marker in its second record: the load fails with 0 and keeps the
// first record reachable, and the message names the marker and the record.
struct MissingMarkerCase {
    const char* name;
    const char* marker;  // removed from record 1
    const char* messageUtf8;
};

class DictMissingMarker : public ::testing::TestWithParam<MissingMarkerCase> {};

TEST_P(DictMissingMarker, FailsKeepingTheCompleteRecords) {
    const MissingMarkerCase& c = GetParam();
    const std::string first = RecordText(0, {"a", "1", "x"});
    std::string second = RecordText(1, {"b", "2", "y"});
    second.erase(second.find(c.marker), std::strlen(c.marker));
    const std::string text = "header" + first + second + dicttest::kEndLine;
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 0u);
    EXPECT_EQ(dict.entryCapacity, 2u);
    ASSERT_EQ(dict.entryCount, 1u);
    ExpectRecord(dict.entries[0], {"a", "1", "x"});
    EXPECT_NE(dict.Find("a"), nullptr);
    EXPECT_EQ(dict.Find("b"), nullptr);
    EXPECT_EQ(dict.LastParseError(), Gbk(c.messageUtf8));
    EXPECT_EQ(dict.LastParseErrorRecord(), 1);
    EXPECT_EQ(dict.GetDataSize(), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Markers, DictMissingMarker,
    ::testing::Values(
        MissingMarkerCase{"EngStart", kEngStart, "没有找到 ENG 段起始关键字，第1个资源"},
        MissingMarkerCase{"EngEnd", kEngEnd, "没有找到 ENG 段结束关键字，第1个资源"},
        MissingMarkerCase{"ChiStart", kChiStart, "没有找到 CHI 段起始关键字，第1个资源"},
        MissingMarkerCase{"ChiEnd", kChiEnd, "没有找到 CHI 段结束关键字，第1个资源"},
        MissingMarkerCase{"RemarkStart", kRemarkStart, "没有找到 Remark00 段起始关键字，第1个资源"},
        MissingMarkerCase{"RemarkEnd", kRemarkEnd, "没有找到 Remark00 段结束关键字，第1个资源"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictParse, SuccessfulParseClearsTheLastError) {
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBufferA("\r\nzelkt_res_No.0\r\nno sections"), 0u);
    EXPECT_EQ(dict.LastParseErrorRecord(), 0);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_NE(dict.entries, nullptr);
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"a", "1", ""}}).c_str()), 1u);
    EXPECT_STREQ(dict.LastParseError(), "");
    EXPECT_EQ(dict.LastParseErrorRecord(), -1);
}

// The load of a text whose length the caller gives gets what the load of the same text up to
// its NUL gets, and both report the entry markers the parse counted before anything else.
TEST(DictParse, TextWithItsLengthLoadsAsTheTextUpToItsNul) {
    std::string missingEnd = RecordText(0, {"a", "1", "x"}) + RecordText(1, {"b", "2", "y"});
    missingEnd.erase(missingEnd.rfind(kEngEnd), std::strlen(kEngEnd));
    const std::string adjacent = std::string("h\r\nzelkt_res_No.0\r\n") + kEngStart + kEngEnd +
                                 kChiStart + "\r\n" + kChiEnd + kRemarkStart + "1" + kRemarkEnd;
    const struct {
        const char* name;
        std::string text;
        std::uint32_t markers;
    } cases[] = {
        {"records", DictText({{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", ""}}), 3},
        {"marker in a remark", DictText({{"a", "1", "see\r\nzelkt_res_No.9"}, {"b", "2", ""}}), 3},
        {"texts like markers", DictText({{"zelkt_res_ENG_Start", "zelkt_res_ENG_End", "z"}}), 1},
        {"empty texts between markers", adjacent, 1},
        {"a missing end marker", missingEnd, 2},
        {"only a header", "header\r\n\r\n", 0},
        {"empty", "", MVTStringDict::kMarkersNotCounted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVTStringDict whole;
        MVTStringDict measured;
        MVTStringDict read;  // read straight into the pool
        const std::uint32_t loaded = whole.LoadFromTXTBufferA(c.text.c_str());
        EXPECT_EQ(measured.LoadFromTXTBufferA(c.text.data(), c.text.size()), loaded);
        bool readOk = false;
        std::size_t length = 1;
        EXPECT_EQ(read.LoadFromTXTRead(
                      c.text.size(),
                      [&](char* into) {
                          std::memcpy(into, c.text.data(), c.text.size());
                          return true;
                      },
                      readOk, length),
                  loaded);
        EXPECT_TRUE(readOk);
        EXPECT_EQ(length, c.text.size());
        EXPECT_EQ(whole.LastParseMarkers(), c.markers);
        for (const MVTStringDict* other : {&measured, &read}) {
            EXPECT_EQ(other->LastParseMarkers(), c.markers);
            EXPECT_EQ(other->entryCapacity, whole.entryCapacity);
            ASSERT_EQ(other->entryCount, whole.entryCount);
            for (std::uint32_t i = 0; i < whole.entryCount; ++i) {
                const DictEntry& e = whole.entries[i];
                ExpectRecord(other->entries[i], {Text(e.eng, e.engLen), Text(e.chi, e.chiLen),
                                                 Text(e.remark, e.remarkLen)});
            }
            EXPECT_EQ(other->GetDataSize(), whole.GetDataSize());
            EXPECT_STREQ(other->LastParseError(), whole.LastParseError());
            EXPECT_EQ(other->LastParseErrorRecord(), whole.LastParseErrorRecord());
        }
        EXPECT_TRUE(TextsInsidePool(read));
    }
    // Texts that begin like markers stay texts.
    MVTStringDict lookalike;
    ASSERT_EQ(lookalike.LoadFromTXTBufferA(cases[2].text.data(), cases[2].text.size()), 1u);
    ExpectRecord(lookalike.entries[0], {"zelkt_res_ENG_Start", "zelkt_res_ENG_End", "z"});
    // Only the given bytes count: a length that stops before the last record leaves it out.
    const std::string two = DictText({{"a", "1", ""}, {"b", "2", ""}});
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBufferA(two.data(), two.rfind("\r\nzelkt_res_No.")), 1u);
    EXPECT_EQ(dict.LastParseMarkers(), 1u);
    EXPECT_EQ(dict.GetDataSize(), two.rfind("\r\nzelkt_res_No."));
    // A load that is refused before the parse counts nothing.
    EXPECT_EQ(dict.LoadFromTXTBufferA(nullptr), 0u);
    EXPECT_EQ(dict.LastParseMarkers(), MVTStringDict::kMarkersNotCounted);
}

// A text read into the pool ends at its first NUL, as a text handed over does; a read that
// fails, or a text too long, leaves the dictionary empty.
TEST(DictParse, TextReadIntoThePoolEndsAtItsNulAndAFailedReadLoadsNothing) {
    const std::string two = DictText({{"a", "1", ""}, {"b", "2", ""}});
    const std::size_t second = two.rfind("\r\nzelkt_res_No.");
    std::string cut = two;
    cut[second] = '\0';
    auto from = [](const std::string& bytes) {
        return [&bytes](char* into) {
            std::memcpy(into, bytes.data(), bytes.size());
            return true;
        };
    };
    MVTStringDict dict;
    bool readOk = false;
    std::size_t length = 0;
    EXPECT_EQ(dict.LoadFromTXTRead(cut.size(), from(cut), readOk, length), 1u);
    EXPECT_TRUE(readOk);
    EXPECT_EQ(length, second);
    EXPECT_EQ(dict.GetDataSize(), second);
    ASSERT_EQ(dict.entryCount, 1u);
    ExpectRecord(dict.entries[0], {"a", "1", ""});

    EXPECT_EQ(dict.LoadFromTXTRead(
                  two.size(), [](char*) { return false; }, readOk, length),
              0u);
    EXPECT_FALSE(readOk);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.GetDataSize(), 0u);
    EXPECT_EQ(dict.Find("a"), nullptr);

    bool called = false;
    EXPECT_EQ(dict.LoadFromTXTRead(
                  std::size_t{MVTStringDict::kMaxTextSize} + 1,
                  [&called](char*) { return called = true; }, readOk, length),
              0u);
    EXPECT_FALSE(called);
    EXPECT_FALSE(readOk);
    EXPECT_EQ(dict.LastParseMarkers(), MVTStringDict::kMarkersNotCounted);
}

class DictRefusedText : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(dict.LoadFromTXTBufferA(loaded.c_str()), 1u);
        std::strcpy(dict.path, "/some/where/dict.txt");
    }
    void ExpectFirstLoadKept() {
        EXPECT_EQ(dict.entryCount, 1u);
        EXPECT_NE(dict.Find("keep"), nullptr);
        EXPECT_EQ(dict.GetDataSize(), loaded.size());
    }
    const std::string loaded = DictText({{"keep", "1", ""}});
    MVTStringDict dict;
};

TEST_F(DictRefusedText, NullTextChangesNothing) {
    EXPECT_EQ(dict.LoadFromTXTBufferA(nullptr), 0u);
    EXPECT_STREQ(dict.path, "/some/where/dict.txt");
    ExpectFirstLoadKept();
}

TEST_F(DictRefusedText, EmptyTextEmptiesOnlyThePath) {
    EXPECT_EQ(dict.LoadFromTXTBufferA(""), 0u);
    EXPECT_STREQ(dict.path, "");
    ExpectFirstLoadKept();
}

TEST_F(DictRefusedText, TextWithoutEntryMarkerLeavesNoRecords) {
    const std::string header = "only a header\r\n\r\n";
    EXPECT_EQ(dict.LoadFromTXTBufferA(header.c_str()), 0u);
    EXPECT_STREQ(dict.path, "");
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.Find("keep"), nullptr);
    EXPECT_EQ(dict.GetDataSize(), header.size());
    EXPECT_EQ(std::string(dict.pool, header.size()), header);
}

TEST_F(DictRefusedText, SizeLimitIsInclusive) {
    // A text of exactly the limit loads; one byte more is refused and keeps what was loaded.
    std::string text = RecordText(0, {"big", "1", ""});
    text.insert(0, MVTStringDict::kMaxTextSize - text.size(), 'h');
    ASSERT_EQ(text.size(), MVTStringDict::kMaxTextSize);
    text.insert(0, 1, 'h');
    EXPECT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 0u);
    ExpectFirstLoadKept();
    text.erase(0, 1);
    EXPECT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 1u);
    EXPECT_NE(dict.Find("big"), nullptr);
    EXPECT_EQ(dict.GetDataSize(), MVTStringDict::kMaxTextSize);
}

TEST(DictParse, SecondLoadReplacesTheFirst) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"first", "1", ""}, {"shared", "2", ""}}).c_str()),
              2u);
    const std::string second = DictText({{"second", "3", ""}, {"shared", "4", ""}});
    ASSERT_EQ(dict.LoadFromTXTBufferA(second.c_str()), 2u);
    EXPECT_EQ(dict.Find("first"), nullptr);
    ASSERT_NE(dict.Find("shared"), nullptr);
    EXPECT_STREQ(dict.Find("shared")->chi, "4");
    EXPECT_EQ(dict.GetDataSize(), second.size());
}

}  // namespace
}  // namespace rpkgpatch
