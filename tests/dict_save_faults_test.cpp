// Fault injection through the platform layer for the dictionary's files: every system call that
// a save or a load makes fails in turn (the Nth call of its kind, for every N). A save reports
// each piece whose open, positioning, write or close failed as -1 and never harms what the file
// held before (it only appends); a load either gives every record of the file or reports 0.
// No exception leaves either.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

namespace faults = rpkgtest::faults;
using rpkgpatch::MVTStringDict;
using rpkgpatch::dicttest::DictRecord;
using rpkgtest::Exists;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

using faults::Op;

const char* OpName(Op op) {
    static const char* const kNames[] = {"None",  "Open",   "Read",   "Write", "Seek", "Flush",
                                         "Close", "Rename", "Delete", "Size",  "Copy"};
    return kNames[static_cast<int>(op)];
}

const std::vector<DictRecord> kRecords = {
    {"alpha", "\xC4\xE3\xBA\xC3", "first"},
    {"beta gamma", "\xCA\xC0\xBD\xE7", ""},
    {"delta", "", "multi\r\nline"},
};

std::string Text(const char* p, std::uint32_t n) {
    return std::string(p, n);
}

bool HoldsRecords(const MVTStringDict& dict, const std::vector<DictRecord>& records) {
    if (dict.entryCount != records.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        if (Text(e.eng, e.engLen) != records[i].eng || Text(e.chi, e.chiLen) != records[i].chi ||
            Text(e.remark, e.remarkLen) != records[i].remark) {
            return false;
        }
    }
    return true;
}

class DictFileFaults : public ::testing::Test {
  protected:
    void SetUp() override { faults::Install(); }
    void TearDown() override { faults::Uninstall(); }
};

// The save's header line shows the time; its 19 characters are masked when a whole header line
// starts at `at`, so that saves made at different seconds compare equal.
void MaskTime(std::string& bytes, std::size_t at) {
    static const std::string kPrefix = "Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 ";
    constexpr std::size_t kTimeLength = 19;
    if (bytes.size() >= at + kPrefix.size() + kTimeLength &&
        bytes.compare(at, kPrefix.size(), kPrefix) == 0) {
        const std::size_t kTimeAt = kPrefix.size();
        bytes.replace(at + kTimeAt, kTimeLength, "0000-00-00 00:00:00");
    }
}

TEST_F(DictFileFaults, SaveReportsEveryFailedPieceAndKeepsWhatTheFileHeld) {
    const std::string header =
        "Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 0000-00-00 00:00:00\r\n\r\n\r\n";
    const std::string endLine = rpkgpatch::dicttest::kEndLine;
    std::string records = rpkgpatch::dicttest::DictText(kRecords, "");
    records.resize(records.size() - endLine.size());
    const std::string pieces[3] = {header, records, endLine};

    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(rpkgpatch::dicttest::DictText(kRecords).c_str()), 3u);

    // A file that exists (an earlier save) and one that does not.
    for (const std::string& previous : {std::string(), std::string("earlier contents\r\n")}) {
        for (const Op op : {Op::kCreate, Op::kSeek, Op::kWrite, Op::kClose}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(OpName(op)) + " call " + std::to_string(n) +
                             (previous.empty() ? ", new file" : ", existing file"));
                TempDir dir;
                const std::string file = dir / "dict.txt";
                if (!previous.empty()) WriteBytes(file, previous);

                faults::Arm(op, static_cast<unsigned>(n));
                std::int32_t result = 0;
                EXPECT_NO_THROW(result = dict.SaveToTXTFileA(file.c_str()));
                const bool fired = faults::Disarm();

                // Each piece makes one call of every kind, so call n belongs to piece n - 1.
                std::int32_t expectedResult = 0;
                std::string expected = previous;
                for (int piece = 0; piece < 3; ++piece) {
                    const std::string& bytes = pieces[piece];
                    if (!fired || piece != n - 1) {
                        expectedResult += static_cast<std::int32_t>(bytes.size());
                        expected += bytes;
                        continue;
                    }
                    expectedResult -= 1;
                    if (op == Op::kWrite) expected += bytes.substr(0, bytes.size() / 2);
                    if (op == Op::kClose) expected += bytes;
                }
                EXPECT_EQ(result, expectedResult);
                std::string now = Exists(file) ? ReadBytes(file) : std::string();
                ASSERT_EQ(now.compare(0, previous.size(), previous), 0)
                    << "the earlier contents were harmed";
                MaskTime(now, previous.size());
                EXPECT_EQ(now, expected);
                if (!fired) {
                    // A save that met no fault reads back whole behind the earlier contents.
                    if (previous.empty()) {
                        MVTStringDict loaded;
                        EXPECT_EQ(loaded.LoadFromTXTFileA(file.c_str()), 3u);
                        EXPECT_TRUE(HoldsRecords(loaded, kRecords));
                    }
                    break;
                }
                ASSERT_LT(n, 10);
            }
        }
    }
}

TEST_F(DictFileFaults, LoadGivesEveryRecordOrReportsFailure) {
    const std::vector<DictRecord> before = {{"old", "\xBE\xC9", ""}};
    const std::string oldText = rpkgpatch::dicttest::DictText(before);
    struct Form {
        const char* name;
        std::string bytes;
        bool binary;
    } const forms[] = {
        {"text", rpkgpatch::dicttest::DictText(kRecords), false},
        {"binary", rpkgpatch::dicttest::BinaryDict(kRecords), true},
    };
    for (const Form& form : forms) {
        for (const Op op : {Op::kCreate, Op::kSize, Op::kSeek, Op::kRead, Op::kClose}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(form.name) + ": " + OpName(op) + " call " +
                             std::to_string(n));
                TempDir dir;
                const std::string file = dir / "dict.bin";
                WriteBytes(file, form.bytes);
                MVTStringDict dict;
                ASSERT_EQ(dict.LoadFromTXTBufferA(oldText.c_str()), 1u);

                faults::Arm(op, static_cast<unsigned>(n));
                std::uint32_t result = 0;
                EXPECT_NO_THROW(result = form.binary ? dict.LoadFromBINFileA(file.c_str())
                                                     : dict.LoadFromTXTFileA(file.c_str()));
                const bool fired = faults::Disarm();

                if (result != 0) {
                    EXPECT_EQ(result, kRecords.size());
                    EXPECT_TRUE(HoldsRecords(dict, kRecords)) << "a load gave other records";
                } else {
                    EXPECT_TRUE(fired) << "a load without a fault failed";
                    // The earlier records stay (a file refused before anything was released)
                    // or the dictionary is empty; never a part of the file.
                    EXPECT_TRUE(dict.entryCount == 0 || HoldsRecords(dict, before));
                }
                // The file is only read.
                EXPECT_EQ(ReadBytes(file), form.bytes);
                if (!fired) break;
                ASSERT_LT(n, 20);
            }
        }
    }
}

}  // namespace
