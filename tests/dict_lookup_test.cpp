// Key comparison, blank trimming and the binary searches, checked against cases and against a
// std::map model of random dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace rpkgpatch {
namespace {

using dicttest::DictRecord;
using dicttest::DictText;

struct CompareCase {
    const char* first;
    const char* second;
    std::int32_t result;
};

TEST(DictCompare, UnsignedByteOrder) {
    const CompareCase cases[] = {
        {"", "", MVTStringDict::kEqual},
        {"abc", "abc", MVTStringDict::kEqual},
        {"ab", "abc", MVTStringDict::kLess},  // a proper beginning sorts first
        {"abc", "ab", MVTStringDict::kGreater},
        {"", "a", MVTStringDict::kLess},
        {"A", "a", MVTStringDict::kLess},     // case counts
        {"z", "\x80", MVTStringDict::kLess},  // GBK bytes sort after every ASCII byte
        {"\xff", "\xfe\xff", MVTStringDict::kGreater},
        {"a\t", "a ", MVTStringDict::kLess},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(MVTStringDict::Compare(c.first, c.second), c.result)
            << '"' << c.first << "\" vs \"" << c.second << '"';
    }
}

struct TrimCase {
    const char* input;
    std::int32_t mode;
    std::ptrdiff_t resultOffset;  // -1: null result
    const char* result;
    std::uint32_t length;
    const char* bufferAfter;  // the whole buffer's string after the call
};

TEST(DictTrimSpaces, Modes) {
    const TrimCase cases[] = {
        {"   abc  ", 0, 3, "abc", 3, "   abc"},
        {"   abc  ", 1, 0, "abc", 3, "abc"},
        {"   abc  ", 2, -1, nullptr, 99, "   abc"},  // trailing blanks are gone all the same
        {"abc", 0, 0, "abc", 3, "abc"},
        {"    ", 0, 0, "", 0, ""},
        {"    ", 1, 0, "", 0, ""},
        {"    ", 7, 0, "", 0, ""},  // nothing left: returned whatever the mode
        {"", 0, 0, "", 0, ""},
        // Only 0x20 is a blank: tab, CR, LF and the two-byte GBK space stay.
        {"\tab\t", 0, 0, "\tab\t", 4, "\tab\t"},
        {" ab\r\n", 1, 0, "ab\r\n", 4, "ab\r\n"},
        {"\xa1\xa1"
         "ab \xa1\xa1",
         0, 0,
         "\xa1\xa1"
         "ab \xa1\xa1",
         7,
         "\xa1\xa1"
         "ab \xa1\xa1"},
        {" a b ", 0, 1, "a b", 3, " a b"},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.input + "\" mode " + std::to_string(c.mode));
        char buffer[32];
        std::strcpy(buffer, c.input);
        std::uint32_t length = 99;
        const char* result = TrimSpaces(buffer, c.mode, &length);
        if (c.resultOffset < 0) {
            EXPECT_EQ(result, nullptr);
        } else {
            EXPECT_EQ(result, buffer + c.resultOffset);
            EXPECT_STREQ(result, c.result);
        }
        EXPECT_EQ(length, c.length);
        EXPECT_STREQ(buffer, c.bufferAfter);
    }
}

TEST(DictTrimSpaces, NullTextAndNullLength) {
    std::uint32_t length = 99;
    EXPECT_EQ(TrimSpaces(nullptr, 0, &length), nullptr);
    EXPECT_EQ(length, 99u);
    char buffer[] = " x ";
    EXPECT_STREQ(TrimSpaces(buffer, 1, nullptr), "x");
}

class DictLookup : public ::testing::Test {
  protected:
    void Load(const std::vector<DictRecord>& records) {
        ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(records).c_str()), records.size());
    }
    MVTStringDict dict;
};

TEST_F(DictLookup, FindIgnoresBlanksAroundTheKeyOnly) {
    Load({{"", "empty", ""},
          {" lead", "L", ""},
          {"apple", "A", ""},
          {"banana", "B", ""},
          {"tab\t", "T", ""},
          {"trail ", "R", ""}});
    const DictEntry* e = dict.Find("   banana  ");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->chi, "B");
    EXPECT_EQ(dict.Find("bananas"), nullptr);
    // Stored texts are not trimmed, so a stored blank at either end can never be matched.
    EXPECT_EQ(dict.Find(" lead"), nullptr);
    EXPECT_EQ(dict.Find("trail "), nullptr);
    // A key of blanks only is the empty key.
    ASSERT_NE(dict.Find("   "), nullptr);
    EXPECT_STREQ(dict.Find("   ")->chi, "empty");
    // A tab is not a blank.
    ASSERT_NE(dict.Find("tab\t"), nullptr);
    EXPECT_EQ(dict.Find("tab"), nullptr);
}

TEST_F(DictLookup, FindLeavesTheCallersKeyAlone) {
    Load({{"key", "K", ""}});
    char key[] = "  key  ";
    ASSERT_NE(dict.Find(key), nullptr);
    EXPECT_STREQ(key, "  key  ");
    EXPECT_EQ(dict.FindIndex(key), 0);
    EXPECT_STREQ(key, "  key  ");
}

TEST_F(DictLookup, LongKeysAreFoundToo) {
    const std::string longKey(5000, 'k');
    Load({{"a", "1", ""}, {longKey, "long", ""}});
    ASSERT_NE(dict.Find(("  " + longKey + "  ").c_str()), nullptr);
    EXPECT_STREQ(dict.Find(longKey.c_str())->chi, "long");
    EXPECT_EQ(dict.FindIndex((longKey + "k").c_str()), 2);
}

TEST_F(DictLookup, NullKey) {
    Load({{"a", "1", ""}});
    EXPECT_EQ(dict.Find(nullptr), nullptr);
    EXPECT_EQ(dict.FindIndex(nullptr), -1);
}

TEST_F(DictLookup, RecordArrayWithoutRecords) {
    // A parse that fails at its first record leaves a record array with no record in use.
    EXPECT_EQ(dict.LoadFromTXTBufferA("\r\nzelkt_res_No.0\r\nnothing else"), 0u);
    ASSERT_NE(dict.entries, nullptr);
    ASSERT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.Find(""), nullptr);
    EXPECT_EQ(dict.FindIndex("x"), 0);
    EXPECT_EQ(dict.FindByCode(0), nullptr);
}

TEST_F(DictLookup, FindIndexGivesEveryInsertionPosition) {
    // For every size from 1 to 9 and every gap between and around the records, including the
    // first gap, where hi wraps below 0 when the bisection reaches record 0.
    for (std::uint32_t size = 1; size <= 9; ++size) {
        std::vector<DictRecord> records;
        for (std::uint32_t i = 0; i < size; ++i)
            records.push_back({std::string(1, 'b' + 2 * i), "", ""});
        MVTStringDict sized;
        ASSERT_EQ(sized.LoadFromTXTBufferA(DictText(records).c_str()), size);
        for (std::uint32_t k = 0; k <= size; ++k) {
            const std::string between(1, static_cast<char>('a' + 2 * k));
            EXPECT_EQ(sized.FindIndex(between.c_str()), static_cast<std::int32_t>(k))
                << "size " << size << " key " << between;
            EXPECT_EQ(sized.Find(between.c_str()), nullptr);
        }
        for (std::uint32_t k = 0; k < size; ++k) {
            EXPECT_EQ(sized.FindIndex(records[k].eng.c_str()), static_cast<std::int32_t>(k));
            EXPECT_EQ(sized.Find(records[k].eng.c_str()), &sized.entries[k]);
        }
    }
}

TEST_F(DictLookup, FindByCodeReadsTheFirstFourBytesLittleEndian) {
    // Records rising by their code word (the fourth byte weighs most), which is not ENG order.
    Load({{"", "empty", ""},
          {"ab", "short", ""},
          {"zzza", "1", ""},
          {"aaab", "2", ""},
          {"abcdlonger", "3", ""}});
    const struct {
        std::uint32_t code;
        const char* chi;
    } cases[] = {
        {0, "empty"},           {0x00006261u, "short"},  // bytes after the NUL count as zero
        {0x617a7a7au, "1"},     {0x62616161u, "2"},     {0x64636261u, "3"},
        {0x00000061u, nullptr}, {0x62616162u, nullptr}, {0xffffffffu, nullptr}};
    for (const auto& c : cases) {
        const DictEntry* e = dict.FindByCode(c.code);
        if (c.chi == nullptr) {
            EXPECT_EQ(e, nullptr) << std::hex << c.code;
        } else {
            ASSERT_NE(e, nullptr) << std::hex << c.code;
            EXPECT_STREQ(e->chi, c.chi);
        }
    }
}

// Random sorted dictionaries written in the text format, parsed, and searched against a
// std::map (whose std::string order is the same unsigned byte order as Compare).
TEST(DictLookupModel, SearchesAgreeWithAMap) {
    std::mt19937 rng(20240611);
    const std::string alphabet = std::string("ab z\t") + "\x7f\x80\xb0\xfe";
    auto randomText = [&](std::size_t maxLength) {
        std::string s(rng() % (maxLength + 1), ' ');
        for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
        return s;
    };
    auto stripBlanks = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        std::size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    for (int round = 0; round < 60; ++round) {
        std::map<std::string, std::string> model;
        // A text without records leaves no record array at all, so every dictionary has one.
        const std::size_t size = round < 3 ? static_cast<std::size_t>(round) + 1 : 1 + rng() % 300;
        while (model.size() < size) {
            model.emplace(stripBlanks(randomText(6)), randomText(4) + "\r\n" + randomText(3));
        }
        std::vector<DictRecord> records;
        for (const auto& [eng, chi] : model) records.push_back({eng, chi, randomText(3)});
        MVTStringDict dict;
        ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(records).c_str()), model.size());
        for (int probe = 0; probe < 400; ++probe) {
            std::string key = stripBlanks(randomText(6));
            if (probe % 2 == 0 && !model.empty()) {
                key = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
            }
            const std::string padded =
                std::string(rng() % 3, ' ') + key + std::string(rng() % 3, ' ');
            const auto lower = model.lower_bound(key);
            const bool present = lower != model.end() && lower->first == key;
            const std::int32_t position =
                static_cast<std::int32_t>(std::distance(model.begin(), lower));
            SCOPED_TRACE("round " + std::to_string(round) + " key \"" + key + "\"");
            EXPECT_EQ(dict.FindIndex(padded.c_str()), position);
            const DictEntry* found = dict.Find(padded.c_str());
            ASSERT_EQ(found != nullptr, present);
            if (present) {
                EXPECT_EQ(found, &dict.entries[position]);
                EXPECT_EQ(std::string(found->chi, found->chiLen), lower->second);
            }
        }
    }
}

}  // namespace
}  // namespace rpkgpatch
