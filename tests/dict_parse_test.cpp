// Parsing of dictionary texts into records.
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

TEST(DictParse, LoadsRecordsInTextOrder) {
    const std::vector<DictRecord> records = {
        {"abc", "\xc4\xe3\xba\xc3", ""}, {"abd", "two\r\nlines", "note"}, {"b", "", "r"}};
    const std::string text = DictText(records);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 3u);
    EXPECT_EQ(dict.entryCount, 3u);
    EXPECT_EQ(dict.entryCapacity, 3u);
    EXPECT_EQ(dict.GetDataSize(), text.size());
    EXPECT_EQ(dict.entries, dict.entryStore);
    for (std::size_t i = 0; i < records.size(); ++i) ExpectRecord(dict.entries[i], records[i]);
}

}  // namespace
}  // namespace rpkgpatch
