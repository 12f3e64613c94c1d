// Builders for dictionary texts and binary dictionary files, for tests and benchmarks.
//
// The text builders are inline so that benchmark programs, which do not link the test support
// sources, can use them too; the binary ones live in dict_builder.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rpkgpatch::dicttest {

struct DictRecord {
    std::string eng;
    std::string chi;
    std::string remark;
};

inline constexpr char kEndLine[] = "\r\n\r\n\r\nzelkt_res_All_End\r\n";
inline constexpr char kSampleHeader[] =
    "Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 2024-01-02 03:04:05\r\n\r\n\r\n";

// One record as the writer lays it out: entry marker with an eight-digit number, then the three
// sections, each text followed by CR LF before its end marker.
inline std::string RecordText(std::size_t index, const DictRecord& record) {
    char number[32];
    std::snprintf(number, sizeof number, "%08zu", index);
    std::string out;
    out.reserve(161 + record.eng.size() + record.chi.size() + record.remark.size());
    out += "\r\nzelkt_res_No.";
    out += number;
    out += "\r\nzelkt_res_ENG_Start\r\n";
    out += record.eng;
    out += "\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\n";
    out += record.chi;
    out += "\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n";
    out += record.remark;
    out += "\r\nzelkt_res_Remark00_End\r\n";
    return out;
}

// A whole dictionary text: header, records numbered from 0, end line.
inline std::string DictText(const std::vector<DictRecord>& records,
                            const std::string& header = kSampleHeader) {
    std::string out = header;
    for (std::size_t i = 0; i < records.size(); ++i) out += RecordText(i, records[i]);
    out += kEndLine;
    return out;
}

// One row of a binary dictionary's record table: offsets into the text pool, then lengths.
struct BinaryRow {
    std::uint32_t engOffset;
    std::uint32_t chiOffset;
    std::uint32_t remarkOffset;
    std::uint32_t engLen;
    std::uint32_t chiLen;
    std::uint32_t remarkLen;
};

// A binary dictionary file: format word, record count, the rows and the text pool as given.
std::string BinaryDictFile(const std::vector<BinaryRow>& rows, const std::string& pool,
                           std::uint32_t formatWord = 1);

// A binary dictionary file whose pool holds each record's three texts one after another, each
// followed by a NUL.
std::string BinaryDict(const std::vector<DictRecord>& records);

}  // namespace rpkgpatch::dicttest
