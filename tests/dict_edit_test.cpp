// Editing: sorted insertion, empty records and text replacement, with their growth rules, and a
// std::map model over random edit sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace rpkgpatch {
namespace {

using dicttest::DictRecord;
using dicttest::DictText;

std::string Text(const char* p, std::uint32_t n) {
    return std::string(p, n);
}

std::ptrdiff_t PoolOffset(const MVTStringDict& dict, const char* text) {
    return text - dict.pool;
}

// Every record in use keeps its texts terminated at their lengths.
void ExpectTextsTerminated(const MVTStringDict& dict) {
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const DictEntry& e = dict.entries[i];
        ASSERT_EQ(std::strlen(e.eng), e.engLen) << i;
        ASSERT_EQ(std::strlen(e.chi), e.chiLen) << i;
        ASSERT_EQ(std::strlen(e.remark), e.remarkLen) << i;
    }
}

TEST(DictInsert, FirstInsertOnANewDictionary) {
    MVTStringDict dict;
    const DictEntry* e = dict.Insert("abc", "xyz", nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dict.poolCapacity, 1048597u);
    EXPECT_EQ(dict.entryCapacity, 10000u);
    EXPECT_EQ(dict.entryCount, 1u);
    EXPECT_EQ(e, &dict.entries[0]);
    EXPECT_EQ(dict.entries, dict.entryStore);
    EXPECT_EQ(PoolOffset(dict, e->eng), 0);
    EXPECT_EQ(PoolOffset(dict, e->chi), 7);
    EXPECT_EQ(PoolOffset(dict, e->remark), 14);
    EXPECT_STREQ(e->eng, "abc");
    EXPECT_STREQ(e->chi, "xyz");
    EXPECT_STREQ(e->remark, "abc");  // a null remark takes the ENG text
    EXPECT_EQ(dict.poolUsed, 21u);
    EXPECT_EQ(dict.GetDataSize(), 21u);
}

TEST(DictInsert, PresentKeyReturnsTheExistingRecord) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("key", "old chi", "old remark"), nullptr);
    const std::uint32_t size = dict.GetDataSize();
    const DictEntry* e = dict.Insert("  key   ", "new chi", "new remark");
    ASSERT_EQ(e, &dict.entries[0]);
    EXPECT_STREQ(e->chi, "old chi");
    EXPECT_STREQ(e->remark, "old remark");
    EXPECT_EQ(dict.entryCount, 1u);
    EXPECT_EQ(dict.GetDataSize(), size);
    EXPECT_EQ(dict.poolUsed, size);
}

TEST(DictInsert, BlanksAroundTheKeyAreTrimmedButNotFromDefaultTexts) {
    MVTStringDict dict;
    const DictEntry* e = dict.Insert("  abc  ", nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text(e->eng, e->engLen), "abc");
    EXPECT_EQ(Text(e->chi, e->chiLen), "  abc  ");
    EXPECT_EQ(Text(e->remark, e->remarkLen), "  abc  ");
    // The two leading blanks stay inside the record's space: the free position lies past the end
    // of its Remark00 region.
    EXPECT_EQ(PoolOffset(dict, e->eng), 2);
    EXPECT_EQ(dict.poolUsed, 2u + 3 + 7 + 7 + 12);
    EXPECT_GE(dict.poolUsed, PoolOffset(dict, e->remark) + e->remarkLen + 4);
    ASSERT_NE(dict.Insert("zzz", "z", "z"), nullptr);
    ASSERT_NE(dict.Insert("aaa", "a", "a"), nullptr);
    ExpectTextsTerminated(dict);
    const DictEntry* again = dict.Find("abc");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Text(again->chi, again->chiLen), "  abc  ");
}

TEST(DictInsert, KeysLandInOrder) {
    MVTStringDict dict;
    for (const char* key : {"m", "x", "c"}) ASSERT_NE(dict.Insert(key, key, ""), nullptr);
    // A key below all others goes to index 0 and moves every record up by one place.
    const DictEntry* first = dict.Insert("a", "first", "");
    EXPECT_EQ(first, &dict.entries[0]);
    const char* order[] = {"a", "c", "m", "x"};
    ASSERT_EQ(dict.entryCount, 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(dict.entries[i].eng, order[i]);
}

TEST(DictInsert, NullEngChangesNothing) {
    MVTStringDict dict;
    const char* pool = dict.pool;
    EXPECT_EQ(dict.Insert(nullptr, "x", "y"), nullptr);
    EXPECT_EQ(dict.pool, pool);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.entryCapacity, 0u);
}

TEST(DictInsert, EmptyTextsReadEmptyWhateverTheFreeSpaceHeld) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("key", "c", "r"), nullptr);
    // A repeated key leaves its copy in the free space, where the next record goes.
    ASSERT_NE(dict.Insert("some long leftover text", "c", "r"), nullptr);
    ASSERT_NE(dict.Insert("some long leftover text", "c", "r"), nullptr);
    const DictEntry* e = dict.Insert("k", "", "");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->chi, "");
    EXPECT_STREQ(e->remark, "");
    EXPECT_EQ(e->chiLen, 0u);
}

TEST(DictGrowth, PoolGrowsWhenARequestWouldFillItExactly) {
    // An insertion needs its three lengths + 12 bytes. One byte short of the free space fits;
    // a request of exactly the free space grows the pool.
    for (const std::uint32_t shortBy : {1u, 0u}) {
        SCOPED_TRACE(shortBy);
        MVTStringDict dict;
        ASSERT_NE(dict.Insert("a", "b", "c"), nullptr);
        const std::uint32_t capacity = dict.poolCapacity;
        ASSERT_EQ(capacity, 3u + 0x10000C);
        const std::uint32_t used = dict.poolUsed;
        ASSERT_EQ(used, 15u);
        const std::string chi(capacity - used - shortBy - 12 - 1, 'c');  // key "b", no remark
        const char* pool = dict.pool;
        const DictEntry* e = dict.Insert("b", chi.c_str(), "");
        ASSERT_NE(e, nullptr);
        if (shortBy == 1) {
            EXPECT_EQ(dict.pool, pool);
            EXPECT_EQ(dict.poolCapacity, capacity);
            EXPECT_EQ(dict.poolUsed, capacity - 1);
        } else {
            EXPECT_NE(dict.pool, pool);
            EXPECT_EQ(dict.poolCapacity, capacity + 1 + chi.size() + 0x10000C);
            // The new texts go right after the old pool's full extent; the old ones moved along.
            EXPECT_EQ(PoolOffset(dict, e->eng), capacity);
            EXPECT_EQ(dict.poolUsed, capacity + 1 + chi.size() + 12);
            EXPECT_STREQ(dict.Find("a")->remark, "c");
        }
        EXPECT_EQ(dict.GetDataSize(), dict.poolUsed);
        EXPECT_EQ(Text(dict.Find("b")->chi, dict.Find("b")->chiLen), chi);
        ExpectTextsTerminated(dict);
    }
}

TEST(DictGrowth, RecordArrayGrowsWhenTwoSlotsRemain) {
    MVTStringDict dict;
    char key[16];
    for (int i = 0; i < 9998; ++i) {
        std::snprintf(key, sizeof key, "%06d", i);
        ASSERT_NE(dict.Insert(key, "", ""), nullptr);
    }
    EXPECT_EQ(dict.entryCapacity, 10000u);
    // The insertion made while 9,998 records are in use grows the array first.
    ASSERT_NE(dict.Insert("999999", "", ""), nullptr);
    EXPECT_EQ(dict.entryCapacity, 20000u);
    EXPECT_EQ(dict.entryCount, 9999u);
    EXPECT_EQ(dict.entries, dict.entryStore);
    EXPECT_STREQ(dict.entries[4321].eng, "004321");
    // A present key grows the array too, when the threshold is reached, before the search.
    MVTStringDict full;
    for (int i = 0; i < 9998; ++i) {
        std::snprintf(key, sizeof key, "%06d", i);
        ASSERT_NE(full.Insert(key, "", ""), nullptr);
    }
    ASSERT_NE(full.Insert("000001", "", ""), nullptr);
    EXPECT_EQ(full.entryCapacity, 20000u);
    EXPECT_EQ(full.entryCount, 9998u);
}

TEST(DictSetText, ShorterTextIsWrittenInPlace) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("k", "long chi", "a remark"), nullptr);
    const std::uint32_t size = dict.GetDataSize();
    char* chi = dict.entries[0].chi;
    EXPECT_EQ(dict.SetChi(0, "short"), 1);
    EXPECT_EQ(dict.entries[0].chi, chi);
    EXPECT_STREQ(chi, "short");
    EXPECT_EQ(dict.entries[0].chiLen, 5u);
    EXPECT_EQ(dict.GetDataSize(), size);
    // A null text is the empty text: shorter than a non-empty remark, emptied in place.
    char* remark = dict.entries[0].remark;
    EXPECT_EQ(dict.SetRemark(0, nullptr), 1);
    EXPECT_EQ(dict.entries[0].remark, remark);
    EXPECT_STREQ(remark, "");
    EXPECT_EQ(dict.entries[0].remarkLen, 0u);
}

TEST(DictSetText, EqualOrLongerTextGoesToFreeSpace) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("k", "12345", ""), nullptr);
    for (const char* text : {"abcde", "a longer text"}) {
        const std::uint32_t used = dict.poolUsed;
        EXPECT_EQ(dict.SetChi(0, text), 1);
        EXPECT_EQ(PoolOffset(dict, dict.entries[0].chi), used);
        EXPECT_STREQ(dict.entries[0].chi, text);
        EXPECT_EQ(dict.poolUsed, used + std::strlen(text) + 4);
        EXPECT_EQ(dict.GetDataSize(), dict.poolUsed);
    }
}

TEST(DictSetText, IndexPastTheEndChangesTheLastRecord) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("a", "1", "1"), nullptr);
    ASSERT_NE(dict.Insert("b", "2", "2"), nullptr);
    EXPECT_EQ(dict.SetChi(7, "chi"), 1);
    EXPECT_EQ(dict.SetRemark(2, "rem"), 1);
    EXPECT_EQ(dict.SetEng(99, "b2"), 1);
    EXPECT_STREQ(dict.entries[1].chi, "chi");
    EXPECT_STREQ(dict.entries[1].remark, "rem");
    EXPECT_STREQ(dict.entries[1].eng, "b2");
    EXPECT_STREQ(dict.entries[0].chi, "1");
}

TEST(DictSetText, SetEngStoresTheTextAsItIs) {
    MVTStringDict dict;
    ASSERT_NE(dict.Insert("a", "1", ""), nullptr);
    ASSERT_NE(dict.Insert("b", "2", ""), nullptr);
    EXPECT_EQ(dict.SetEng(0, "  zz  "), 1);  // neither trimmed nor moved to its sorted place
    EXPECT_STREQ(dict.entries[0].eng, "  zz  ");
    EXPECT_STREQ(dict.entries[1].eng, "b");
}

TEST(DictSetText, GrowthRulesPerOperation) {
    const struct {
        const char* name;
        std::int32_t (MVTStringDict::*set)(std::uint32_t, const char*);
        std::uint64_t (*newCapacity)(std::uint64_t capacity, std::uint64_t length);
    } cases[] = {
        {"SetEng", &MVTStringDict::SetEng,
         [](std::uint64_t c, std::uint64_t n) { return 2 * c + n + 4; }},
        {"SetChi", &MVTStringDict::SetChi,
         [](std::uint64_t c, std::uint64_t n) { return c + n + 0x100004; }},
        {"SetRemark", &MVTStringDict::SetRemark,
         [](std::uint64_t c, std::uint64_t n) { return c + n + 0x100004; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVTStringDict dict;
        ASSERT_NE(dict.Insert("k", "c", "r"), nullptr);
        const std::uint32_t capacity = dict.poolCapacity;
        // length + 4 bytes that leave one byte free: no growth.
        const std::string fits(capacity - dict.poolUsed - 4 - 1, 'x');
        ASSERT_EQ((dict.*c.set)(0, fits.c_str()), 1);
        EXPECT_EQ(dict.poolCapacity, capacity);
        EXPECT_EQ(dict.poolUsed, capacity - 1);
        // A text of the same length goes to free space too, where it no longer fits: growth.
        const std::string again(fits.size(), 'y');
        ASSERT_EQ((dict.*c.set)(0, again.c_str()), 1);
        EXPECT_EQ(dict.poolCapacity, c.newCapacity(capacity, again.size()));
        EXPECT_EQ(dict.poolUsed, capacity + again.size() + 4);
        EXPECT_EQ(dict.GetDataSize(), dict.poolUsed);
        EXPECT_EQ(dict.entries[0].engLen + dict.entries[0].chiLen + dict.entries[0].remarkLen,
                  again.size() + 2);
        ExpectTextsTerminated(dict);
    }
}

TEST(DictSetText, WithoutRecordsNothingChanges) {
    MVTStringDict dict;
    const char* pool = dict.pool;
    EXPECT_EQ(dict.SetEng(0, "x"), 0);
    EXPECT_EQ(dict.SetChi(3, "x"), 0);
    EXPECT_EQ(dict.SetRemark(0, nullptr), 0);
    EXPECT_EQ(dict.pool, pool);
    EXPECT_EQ(dict.poolCapacity, 0u);
    EXPECT_EQ(dict.GetDataSize(), 0u);
}

TEST(DictInsertEmpty, AppendsOrInsertsEmptyRecords) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"a", "1", ""}, {"b", "2", ""}}).c_str()), 2u);
    const std::uint32_t size = dict.GetDataSize();
    // Past the end: appended.
    EXPECT_EQ(dict.InsertEmpty(50), 3u);
    EXPECT_STREQ(dict.entries[2].eng, "");
    EXPECT_EQ(dict.entryCapacity, 10002u);
    // At 0: everything moves up by one place.
    EXPECT_EQ(dict.InsertEmpty(0), 4u);
    EXPECT_STREQ(dict.entries[0].eng, "");
    EXPECT_STREQ(dict.entries[1].eng, "a");
    EXPECT_STREQ(dict.entries[2].eng, "b");
    for (std::uint32_t i : {0u, 3u}) {
        const DictEntry& e = dict.entries[i];
        EXPECT_EQ(e.engLen + e.chiLen + e.remarkLen, 0u);
        // The three texts share one empty text that lies outside the pool.
        EXPECT_EQ(e.eng, e.chi);
        EXPECT_EQ(e.chi, e.remark);
        EXPECT_FALSE(e.eng >= dict.pool && e.eng < dict.pool + dict.poolCapacity + 4);
    }
    EXPECT_EQ(dict.GetDataSize(), size);  // the pool is not touched
    // Pool growth leaves the empty records as they are.
    ASSERT_NE(dict.Insert("c", "3", ""), nullptr);
    EXPECT_STREQ(dict.entries[0].chi, "");
    EXPECT_EQ(dict.entries[0].chiLen, 0u);
    // Filling an empty record's text leaves the other empty record alone.
    EXPECT_EQ(dict.SetChi(0, "filled"), 1);
    EXPECT_STREQ(dict.entries[0].chi, "filled");
    EXPECT_STREQ(dict.entries[3].chi, "");
}

TEST(DictEditing, WorksOnADictionaryWithoutPool) {
    // A failed binary load leaves neither pool nor record array.
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromBINFileA("/no/such/dictionary.bin"), 0u);
    ASSERT_EQ(dict.pool, nullptr);
    ASSERT_NE(dict.Insert("k", "v", "r"), nullptr);
    EXPECT_EQ(dict.poolCapacity, 3u + 0x10000C);
    EXPECT_STREQ(dict.Find("k")->chi, "v");
    MVTStringDict other;
    EXPECT_EQ(other.LoadFromBINFileA("/no/such/dictionary.bin"), 0u);
    EXPECT_EQ(other.InsertEmpty(0), 1u);
    EXPECT_EQ(other.SetChi(0, "text"), 1);
    EXPECT_STREQ(other.entries[0].chi, "text");
}

TEST(DictEditing, EditAfterTextLoadGrowsAndKeepsLoadedTexts) {
    MVTStringDict dict;
    const std::string text = DictText({{"b", "2", "x"}, {"d", "4", "y"}});
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 2u);
    ASSERT_NE(dict.Insert("c", "3", "z"), nullptr);
    EXPECT_EQ(dict.entryCount, 3u);
    EXPECT_EQ(dict.entryCapacity, 10002u);
    EXPECT_EQ(dict.poolCapacity, text.size() + 3 + 0x10000C);
    // The new text goes after the old pool's full extent (the text and its 4 spare bytes).
    EXPECT_EQ(PoolOffset(dict, dict.entries[1].eng), static_cast<std::ptrdiff_t>(text.size()));
    EXPECT_STREQ(dict.entries[0].remark, "x");
    EXPECT_STREQ(dict.entries[2].chi, "4");
    ExpectTextsTerminated(dict);
}

// Random edit sequences against a std::map from key to (CHI, Remark00).
TEST(DictEditModel, AgreesWithAMap) {
    std::mt19937 rng(77);
    const std::string alphabet = "ab \t\xb0\xfe";
    auto randomText = [&](std::size_t maxLength) {
        std::string s(rng() % (maxLength + 1), ' ');
        for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
        return s;
    };
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        const std::size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    using Model = std::map<std::string, std::pair<std::string, std::string>>;
    Model model;
    MVTStringDict dict;
    std::uint32_t growths = 0;
    for (int step = 0; step < 4000; ++step) {
        const char* poolBefore = dict.pool;
        // Now and then a text large enough to push the pool over its capacity.
        const std::size_t big = step % 97 == 0 ? 300000 : 0;
        const int op = static_cast<int>(rng() % 4);
        if (op == 0 || model.empty()) {
            const std::string eng = randomText(6);
            const bool nullChi = rng() % 4 == 0;
            const std::string chi = randomText(5) + std::string(big, 'c');
            const std::string remark = randomText(3);
            const DictEntry* e =
                dict.Insert(eng.c_str(), nullChi ? nullptr : chi.c_str(), remark.c_str());
            ASSERT_NE(e, nullptr);
            model.emplace(trim(eng), std::make_pair(nullChi ? eng : chi, remark));
        } else {
            const std::uint32_t index = rng() % (model.size() + 2);  // past the end: the last
            auto it = std::next(model.begin(),
                                static_cast<long>(std::min<std::size_t>(index, model.size() - 1)));
            const std::string text = randomText(8) + std::string(big, 't');
            if (op == 1) {
                ASSERT_EQ(dict.SetChi(index, text.c_str()), 1);
                it->second.first = text;
            } else if (op == 2) {
                ASSERT_EQ(dict.SetRemark(index, text.c_str()), 1);
                it->second.second = text;
            } else {
                // The same key again, possibly as a fresh copy: the order is kept.
                ASSERT_EQ(dict.SetEng(index, it->first.c_str()), 1);
            }
        }
        growths += dict.pool != poolBefore;
        ASSERT_EQ(dict.entryCount, model.size());
        ASSERT_LE(dict.poolUsed, dict.poolCapacity);
        ASSERT_LE(dict.entryCount, dict.entryCapacity);
        if (step % 50 == 0 || dict.pool != poolBefore) {
            std::uint32_t i = 0;
            for (const auto& [key, texts] : model) {
                const DictEntry& e = dict.entries[i++];
                ASSERT_EQ(Text(e.eng, e.engLen), key) << "step " << step;
                ASSERT_EQ(Text(e.chi, e.chiLen), texts.first) << "step " << step;
                ASSERT_EQ(Text(e.remark, e.remarkLen), texts.second) << "step " << step;
                ASSERT_EQ(dict.Find(key.c_str()), &e);
            }
            ExpectTextsTerminated(dict);
        }
    }
    EXPECT_GE(growths, 3u);
}

}  // namespace
}  // namespace rpkgpatch
