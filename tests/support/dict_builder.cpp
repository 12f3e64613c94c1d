/*
 * Builds binary dictionary files for tests: the format word, the row count, six words per row,
 * then the text pool. BinaryDict derives rows and pool from records, while BinaryDictFile writes
 * the rows it is given without checking them against the pool.
 */
#include "support/dict_builder.h"

#include "support/package_builder.h"

namespace rpkgpatch::dicttest {

std::string BinaryDictFile(const std::vector<BinaryRow>& rows, const std::string& pool,
                           std::uint32_t formatWord) {
    std::string out;
    rpkgtest::PutLE32(out, formatWord);
    rpkgtest::PutLE32(out, static_cast<std::uint32_t>(rows.size()));
    for (const BinaryRow& row : rows) {
        for (std::uint32_t v : {row.engOffset, row.chiOffset, row.remarkOffset, row.engLen,
                                row.chiLen, row.remarkLen}) {
            rpkgtest::PutLE32(out, v);
        }
    }
    return out + pool;
}

std::string BinaryDict(const std::vector<DictRecord>& records) {
    std::vector<BinaryRow> rows;
    std::string pool;
    // Returns the text's offset from the start of the pool. The closing zero takes space but is
    // not in the lengths: "ab" then "c" land at 0 and 3, and the next text at 5.
    auto place = [&pool](const std::string& text) {
        const auto offset = static_cast<std::uint32_t>(pool.size());
        pool += text;
        pool += '\0';
        return offset;
    };
    for (const DictRecord& r : records) {
        BinaryRow row{};
        row.engOffset = place(r.eng);
        row.chiOffset = place(r.chi);
        row.remarkOffset = place(r.remark);
        row.engLen = static_cast<std::uint32_t>(r.eng.size());
        row.chiLen = static_cast<std::uint32_t>(r.chi.size());
        row.remarkLen = static_cast<std::uint32_t>(r.remark.size());
        rows.push_back(row);
    }
    return BinaryDictFile(rows, pool);
}

}  // namespace rpkgpatch::dicttest
