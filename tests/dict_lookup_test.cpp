// Key comparison, blank trimming and the binary searches.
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

class DictLookup : public ::testing::Test {
  protected:
    void Load(const std::vector<DictRecord>& records) {
        ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(records).c_str()), records.size());
    }
    MVTStringDict dict;
};

TEST_F(DictLookup, FindIgnoresBlanksAroundTheKey) {
    Load({{"apple", "A", ""}, {"banana", "B", ""}, {"cherry", "C", ""}});
    const DictEntry* e = dict.Find("   banana  ");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->chi, "B");
    EXPECT_EQ(dict.Find("bananas"), nullptr);
    EXPECT_EQ(dict.FindIndex("aardvark"), 0);
    EXPECT_EQ(dict.FindIndex("blueberry"), 2);
    EXPECT_EQ(dict.FindIndex("zucchini"), 3);
}

}  // namespace
}  // namespace rpkgpatch
