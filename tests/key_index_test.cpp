// The hash index over a dictionary's keys answers every lookup exactly as the dictionary's own
// binary search does, on dictionaries it can index and on those it must leave to the search.
#include "package/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/dict_builder.h"

namespace rpkgpatch {
namespace {

using dicttest::DictRecord;
using dicttest::DictText;

// Keys shaped like subtitle keys: long shared beginnings that differ late.
std::string SubtitleLikeKey(std::mt19937& rnd) {
    char key[160];
    std::snprintf(key, sizeof key, "base=%08Xh,%08u:00001800h,00000000h,%08Xh,lng=00000000h",
                  static_cast<unsigned>(rnd() % 4096), static_cast<unsigned>(rnd() % 50),
                  static_cast<unsigned>(rnd() % 8));
    return key;
}

// Draws one to six characters from five: two letters, a blank and two bytes above 0x7F. The blank
// brings trimming into play, and the high bytes sort differently if chars are compared as signed.
std::string ShortKey(std::mt19937& rnd) {
    std::string key(1 + rnd() % 6, 'a');
    for (char& c : key) c = static_cast<char>("ab \x80\xfe"[rnd() % 5]);
    return key;
}

enum class Order { kStrictlyAscending, kWithDuplicates, kShuffled };

// The record count is the number of keys drawn, not of records loaded. Short keys repeat often, as
// only five have length one, so removing duplicates leaves fewer than were drawn.
struct IndexCase {
    const char* name;
    Order order;
    bool subtitleLike;
    std::size_t records;
    bool indexed;
};

class KeyIndexAgreement : public ::testing::TestWithParam<IndexCase> {};

TEST_P(KeyIndexAgreement, AnswersAsTheSearchDoes) {
    const IndexCase& c = GetParam();
    // The fixed seed repeats the same draws on each run. The Duplicates case needs at least one
    // key drawn twice; without it the keys would be strictly ascending and could be indexed.
    std::mt19937 rnd(7);
    auto make = [&] { return c.subtitleLike ? SubtitleLikeKey(rnd) : ShortKey(rnd); };
    std::vector<std::string> engs;
    while (engs.size() < c.records) engs.push_back(make());
    // Strings compare as unsigned bytes, so 0x80 and 0xFE sort after the letters. Sorting must
    // come before the duplicates are removed, since unique drops only neighbouring equals.
    std::sort(engs.begin(), engs.end());
    if (c.order != Order::kWithDuplicates) {
        engs.erase(std::unique(engs.begin(), engs.end()), engs.end());
    }
    // Shuffled after the duplicates are gone, so the order alone is what rules out the index.
    if (c.order == Order::kShuffled) std::shuffle(engs.begin(), engs.end(), rnd);
    std::vector<DictRecord> records;
    for (const std::string& eng : engs) records.push_back({eng, "chi:" + eng, ""});
    const std::string text = DictText(records);
    MVTStringDict dict;
    dict.LoadFromTXTBufferA(text.c_str());
    // If loading dropped or merged records, the keys probed below would no longer match the
    // dictionary's entries.
    ASSERT_EQ(dict.entryCount, engs.size());

    const KeyIndex index(dict);
    EXPECT_EQ(index.Indexed(), c.indexed);

    // Every record's key, keys that are absent, the same keys with blanks the search trims,
    // and the empty key.
    std::vector<std::string> probes = engs;
    for (int i = 0; i < 400; ++i) probes.push_back(make());
    for (std::size_t i = 0; i < engs.size(); i += 7) {
        probes.push_back(" " + engs[i]);
        probes.push_back(engs[i] + "  ");
        // The first half of a one-character key is the empty string.
        probes.push_back(engs[i].substr(0, engs[i].size() / 2));
    }
    probes.push_back("");
    for (const std::string& key : probes) {
        // The results are compared as pointers: among records with equal keys the index must
        // return the very entry the search returns, and null for an absent key.
        ASSERT_EQ(index.Find(key.c_str()), dict.Find(key.c_str())) << '"' << key << '"';
    }
    for (std::size_t at = 0; at < probes.size(); at += KeyIndex::kBatch) {
        // The last batch may be shorter than the rest, which also covers a count below kBatch.
        const std::size_t n = std::min(probes.size() - at, KeyIndex::kBatch);
        const char* keys[KeyIndex::kBatch];
        const DictEntry* found[KeyIndex::kBatch];
        // These pointers stay valid because probes no longer grows at this point.
        for (std::size_t i = 0; i < n; ++i) keys[i] = probes[at + i].c_str();
        index.FindAll(keys, n, found);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(found[i], dict.Find(keys[i])) << '"' << keys[i] << '"';
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyIndex, KeyIndexAgreement,
    ::testing::Values(IndexCase{"SubtitleKeys", Order::kStrictlyAscending, true, 3000, true},
                      IndexCase{"ShortKeys", Order::kStrictlyAscending, false, 3000, true},
                      IndexCase{"OneRecord", Order::kStrictlyAscending, false, 1, true},
                      IndexCase{"Duplicates", Order::kWithDuplicates, true, 3000, false},
                      IndexCase{"Shuffled", Order::kShuffled, true, 3000, false},
                      IndexCase{"ShuffledShort", Order::kShuffled, false, 3000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyIndex, AnEmptyDictionaryFindsNothing) {
    MVTStringDict dict;
    const KeyIndex index(dict);
    EXPECT_FALSE(index.Indexed());
    EXPECT_EQ(index.Find("base="), nullptr);
    // A null key is accepted here and finds nothing, as any other key does.
    EXPECT_EQ(index.Find(nullptr), nullptr);
}

}  // namespace
}  // namespace rpkgpatch
