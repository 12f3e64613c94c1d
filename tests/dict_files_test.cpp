// The dictionary's file functions with substitutable system calls, and text dictionary files:
// load, reload, save.
#include "rpkgpatch/dict_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dict/dict_internal.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"
#include "support/test_files.h"

namespace rpkgpatch {
namespace {

namespace pf = platform;

// The separator the dictionary puts between the current directory and a bare name.
#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif
using dicttest::DictRecord;
using dicttest::DictText;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// ---- Call recording: every system call made through the platform table, and every replacement
// called, goes into one log, so that order and fallback can be read off it.

std::vector<std::string> callLog;
// The platform's functions as they were before SetUp fills the table. The loggers forward through
// this copy; going through the active table would make the Sys functions call themselves without
// end.
pf::SystemCalls native;

// What the replacements do besides logging: fail, throw, or pass on to the platform.
enum class Behaviour { kForward, kFail, kThrow };
// These switches are globals because the replacements are plain function pointers with no context
// argument. SetUp resets them, so one test's failure mode does not leak into the next.
Behaviour readBehaviour = Behaviour::kForward;
Behaviour writeBehaviour = Behaviour::kForward;
Behaviour openBehaviour = Behaviour::kForward;

// The arguments the replacements last saw.
struct SeenArguments {
    // One record serves reads and writes alike and keeps the latest value, so a test must check it
    // before the next call overwrites it.
    std::string path;
    pf::DWORD access = 0, share = 0, disposition = 0, flags = 0;
    bool securityNull = false, templateNull = false;
    pf::LONG moveLow = 0;
    // Tells a null high pointer from a pointer to zero. The append path passes null, while a seek
    // to a given offset passes the high half even when it is 0.
    bool moveHighGiven = false;
    pf::LONG moveHigh = 0;
    pf::DWORD moveMethod = 0;
    pf::DWORD count = 0;
    pf::DWORD attributes = 0;
} seen;

pf::HANDLE RPKG_WINAPI RecordCreate(pf::LPCSTR path, pf::DWORD access, pf::DWORD share,
                                    pf::LPSECURITY_ATTRIBUTES security, pf::DWORD disposition,
                                    pf::DWORD flags, pf::HANDLE templ) {
    // Logged before the outcome is chosen, so a failed open still appears in the log.
    callLog.push_back("rep:CreateFileA");
    seen.path = path;
    seen.access = access;
    seen.share = share;
    seen.disposition = disposition;
    seen.flags = flags;
    seen.securityNull = security == nullptr;
    seen.templateNull = templ == nullptr;
    // CreateFile reports failure with this value and not with a null handle, so the caller's test
    // for a failed open depends on it.
    if (openBehaviour == Behaviour::kFail) return pf::INVALID_HANDLE_VALUE;
    return native.createFile(path, access, share, security, disposition, flags, templ);
}
// A forced failure or throw comes before the native call, so the buffer and the byte count stay
// untouched and the caller has to rely on the result alone.
pf::BOOL RPKG_WINAPI RecordRead(pf::HANDLE h, void* buffer, pf::DWORD count, pf::DWORD* done,
                                pf::LPOVERLAPPED overlapped) {
    callLog.push_back("rep:ReadFile");
    seen.count = count;
    if (readBehaviour == Behaviour::kFail) return pf::FALSE;
    if (readBehaviour == Behaviour::kThrow) throw std::runtime_error("read replacement");
    return native.readFile(h, buffer, count, done, overlapped);
}
pf::BOOL RPKG_WINAPI RecordWrite(pf::HANDLE h, const void* data, pf::DWORD count, pf::DWORD* done,
                                 pf::LPOVERLAPPED overlapped) {
    callLog.push_back("rep:WriteFile");
    seen.count = count;
    if (writeBehaviour == Behaviour::kFail) return pf::FALSE;
    // The exception passes up through the file function under test, which has to close its handle
    // and turn the exception into -1.
    if (writeBehaviour == Behaviour::kThrow) throw std::runtime_error("write replacement");
    return native.writeFile(h, data, count, done, overlapped);
}
pf::DWORD RPKG_WINAPI RecordSize(pf::HANDLE h, pf::DWORD* high) {
    callLog.push_back("rep:GetFileSize");
    return native.getFileSize(h, high);
}
pf::DWORD RPKG_WINAPI RecordSeek(pf::HANDLE h, pf::LONG low, pf::PLONG high, pf::DWORD method) {
    callLog.push_back("rep:SetFilePointer");
    seen.moveLow = low;
    seen.moveHighGiven = high != nullptr;
    // Copied before the native call because SetFilePointer also uses this argument for output and
    // stores the new position's high half there.
    seen.moveHigh = high != nullptr ? *high : 0;
    seen.moveMethod = method;
    // Offsets beyond 4 GiB are only recorded, not sought.
    return high != nullptr && *high != 0 ? 0 : native.setFilePointer(h, low, high, method);
}
pf::BOOL RPKG_WINAPI RecordAttributes(pf::LPCSTR path, pf::DWORD attributes) {
    callLog.push_back("rep:SetFileAttributesA");
    seen.attributes = attributes;
    return native.setFileAttributes(path, attributes);
}
pf::BOOL RPKG_WINAPI RecordClose(pf::HANDLE h) {
    callLog.push_back("rep:CloseHandle");
    return native.closeHandle(h);
}

// The platform's own calls, logged, so that a null replacement shows as a system call.
pf::HANDLE RPKG_WINAPI SysCreate(pf::LPCSTR p, pf::DWORD a, pf::DWORD s,
                                 pf::LPSECURITY_ATTRIBUTES sa, pf::DWORD d, pf::DWORD f,
                                 pf::HANDLE t) {
    callLog.push_back("sys:CreateFileA");
    return native.createFile(p, a, s, sa, d, f, t);
}
pf::BOOL RPKG_WINAPI SysRead(pf::HANDLE h, void* b, pf::DWORD n, pf::DWORD* d, pf::LPOVERLAPPED o) {
    callLog.push_back("sys:ReadFile");
    return native.readFile(h, b, n, d, o);
}
pf::BOOL RPKG_WINAPI SysWrite(pf::HANDLE h, const void* b, pf::DWORD n, pf::DWORD* d,
                              pf::LPOVERLAPPED o) {
    callLog.push_back("sys:WriteFile");
    return native.writeFile(h, b, n, d, o);
}
pf::DWORD RPKG_WINAPI SysSize(pf::HANDLE h, pf::DWORD* high) {
    callLog.push_back("sys:GetFileSize");
    return native.getFileSize(h, high);
}
pf::DWORD RPKG_WINAPI SysSeek(pf::HANDLE h, pf::LONG low, pf::PLONG high, pf::DWORD method) {
    callLog.push_back("sys:SetFilePointer");
    return native.setFilePointer(h, low, high, method);
}
pf::BOOL RPKG_WINAPI SysAttributes(pf::LPCSTR p, pf::DWORD a) {
    callLog.push_back("sys:SetFileAttributesA");
    return native.setFileAttributes(p, a);
}
pf::BOOL RPKG_WINAPI SysClose(pf::HANDLE h) {
    callLog.push_back("sys:CloseHandle");
    return native.closeHandle(h);
}

class WholeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the table is changed below, or the loggers would have nothing valid to
        // forward to.
        native = pf::NativeSystemCalls();
        // A reference, so the assignments change the process-wide table that the code under test
        // calls through.
        pf::SystemCalls& calls = pf::ActiveSystemCalls();
        calls.createFile = SysCreate;
        calls.readFile = SysRead;
        calls.writeFile = SysWrite;
        calls.getFileSize = SysSize;
        calls.setFilePointer = SysSeek;
        calls.setFileAttributes = SysAttributes;
        calls.closeHandle = SysClose;
        // The log and the seen arguments are globals and outlive a test, so they are cleared for
        // each one.
        callLog.clear();
        seen = SeenArguments{};
        readBehaviour = writeBehaviour = openBehaviour = Behaviour::kForward;
        // Each digit equals its own offset, which lets a result show where it was read: "3456" can
        // only come from offset 3.
        WriteBytes(file, "0123456789");
    }
    // Without this, tests outside the fixture would go on calling the loggers through the shared
    // table.
    void TearDown() override { pf::ResetSystemCalls(); }

    // Hands over a replacement for every call, so a "sys:" entry in the log would mean that one of
    // them was passed by.
    std::int32_t ReadAll(void* buffer, std::int64_t offset, std::uint64_t length) {
        return ReadWholeFile(file.c_str(), buffer, offset, length, RecordCreate, RecordRead,
                             RecordSize, RecordSeek, RecordClose);
    }
    std::int32_t WriteAll(const void* data, std::int64_t offset, std::uint64_t length) {
        return WriteWholeFile(file.c_str(), data, offset, length, pf::OPEN_ALWAYS, RecordCreate,
                              RecordWrite, RecordAttributes, RecordSeek, RecordClose);
    }

    TempDir dir;
    // Initialised from dir and so declared after it, since members are built in order of
    // declaration.
    const std::string file = dir / "data.bin";
};

using Log = std::vector<std::string>;

TEST_F(WholeFile, ReadCallsComeInOrderWithTheirArguments) {
    char buffer[8] = {};
    EXPECT_EQ(ReadAll(buffer, 3, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // The size is asked for before positioning, and the close comes last, after the read.
    EXPECT_EQ(callLog, (Log{"rep:CreateFileA", "rep:GetFileSize", "rep:SetFilePointer",
                            "rep:ReadFile", "rep:CloseHandle"}));
    EXPECT_EQ(seen.path, file);
    EXPECT_EQ(seen.access, pf::GENERIC_READ);
    EXPECT_EQ(seen.share, pf::FILE_SHARE_READ);
    EXPECT_EQ(seen.disposition, pf::OPEN_EXISTING);
    EXPECT_EQ(seen.flags, pf::FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(seen.securityNull);
    EXPECT_TRUE(seen.templateNull);
    EXPECT_EQ(seen.moveLow, 3);
    // Even a small offset is passed as two halves, here 3 and 0.
    EXPECT_TRUE(seen.moveHighGiven);
    EXPECT_EQ(seen.moveMethod, pf::FILE_BEGIN);
    EXPECT_EQ(seen.count, 4u);
}

TEST_F(WholeFile, SizeQueryStillPositionsButDoesNotRead) {
    // A null buffer with length 0 asks for the file's size, 10 here, and needs no buffer from the
    // caller. The handle is still closed.
    EXPECT_EQ(ReadAll(nullptr, 0, 0), 10);
    EXPECT_EQ(callLog,
              (Log{"rep:CreateFileA", "rep:GetFileSize", "rep:SetFilePointer", "rep:CloseHandle"}));
}

TEST_F(WholeFile, OnlyTheLow32BitsOfOffsetAndLengthAreUsed) {
    char buffer[8] = {};
    // The offset splits into low half 2 and high half 1, and the length is cut to 3. The recording
    // seek does not move for a non-zero high half, so the 3 bytes come from the start of the file.
    EXPECT_EQ(ReadAll(buffer, 0x100000002LL, 0x100000003ULL), 3);
    EXPECT_EQ(seen.moveLow, 2);
    EXPECT_EQ(seen.moveHigh, 1);
    EXPECT_EQ(seen.count, 3u);
    // The write side cuts the same way: 0x100000002 becomes 2, so two of the six characters are
    // written.
    EXPECT_EQ(WriteAll("abcdef", 0x100000000LL, 0x100000002ULL), 2);
    EXPECT_EQ(seen.moveLow, 0);
    EXPECT_EQ(seen.moveHigh, 1);
    EXPECT_EQ(seen.count, 2u);
}

TEST_F(WholeFile, NullReplacementsFallBackOneByOne) {
    char buffer[4] = {};
    // The fallback is decided separately for each argument. Mixing null and given ones shows that
    // a missing open does not switch off the given read and close.
    EXPECT_EQ(ReadWholeFile(file.c_str(), buffer, 0, 2, nullptr, RecordRead, nullptr, nullptr,
                            RecordClose),
              2);
    EXPECT_EQ(callLog, (Log{"sys:CreateFileA", "sys:GetFileSize", "sys:SetFilePointer",
                            "rep:ReadFile", "rep:CloseHandle"}));
    callLog.clear();
    // Length 0 makes the write measure the string itself, hence the result 2. The attributes are
    // set before the file is opened.
    EXPECT_EQ(WriteWholeFile(file.c_str(), "xy", 0, 0, pf::OPEN_ALWAYS, RecordCreate, nullptr,
                             nullptr, RecordSeek, nullptr),
              2);
    EXPECT_EQ(callLog, (Log{"sys:SetFileAttributesA", "rep:CreateFileA", "rep:SetFilePointer",
                            "sys:WriteFile", "sys:CloseHandle"}));
}

TEST_F(WholeFile, NullArgumentsCallNothing) {
    char buffer[4];
    EXPECT_EQ(ReadWholeFile(nullptr, buffer, 0, 4, RecordCreate, RecordRead, RecordSize, RecordSeek,
                            RecordClose),
              -1);
    // Repeated without replacements: the table still holds the logging functions, so the empty log
    // at the end also rules out calls to the platform.
    EXPECT_EQ(ReadWholeFile(nullptr, buffer, 0, 4), -1);
    EXPECT_EQ(WriteWholeFile(nullptr, "x", 0, 0, pf::OPEN_ALWAYS), -1);
    EXPECT_EQ(WriteWholeFile(file.c_str(), nullptr, 0, 0, pf::OPEN_ALWAYS, RecordCreate,
                             RecordWrite, RecordAttributes, RecordSeek, RecordClose),
              -1);
    EXPECT_TRUE(callLog.empty());
}

TEST_F(WholeFile, FailuresGiveMinusOneAndCloseWhatWasOpened) {
    char buffer[4];
    // Each case turns one switch and names the exact calls expected. After a failed open there is
    // no close, as there is no handle; after a failed or throwing read or write the close must
    // still follow.
    const struct {
        Behaviour* which;
        Behaviour behaviour;
        bool write;
        Log log;
    } cases[] = {
        {&openBehaviour, Behaviour::kFail, false, {"rep:CreateFileA"}},
        {&readBehaviour,
         Behaviour::kFail,
         false,
         {"rep:CreateFileA", "rep:GetFileSize", "rep:SetFilePointer", "rep:ReadFile",
          "rep:CloseHandle"}},
        {&readBehaviour,
         Behaviour::kThrow,
         false,
         {"rep:CreateFileA", "rep:GetFileSize", "rep:SetFilePointer", "rep:ReadFile",
          "rep:CloseHandle"}},
        {&openBehaviour, Behaviour::kFail, true, {"rep:SetFileAttributesA", "rep:CreateFileA"}},
        {&writeBehaviour,
         Behaviour::kFail,
         true,
         {"rep:SetFileAttributesA", "rep:CreateFileA", "rep:SetFilePointer", "rep:WriteFile",
          "rep:CloseHandle"}},
        {&writeBehaviour,
         Behaviour::kThrow,
         true,
         {"rep:SetFileAttributesA", "rep:CreateFileA", "rep:SetFilePointer", "rep:WriteFile",
          "rep:CloseHandle"}},
    };
    for (const auto& c : cases) {
        callLog.clear();
        // Clears the previous case's failure first, so that just one step fails in each round.
        readBehaviour = writeBehaviour = openBehaviour = Behaviour::kForward;
        *c.which = c.behaviour;
        // The write passes length 0, which means the string's own length, so the replacement is
        // reached with 3 bytes to write.
        EXPECT_EQ(c.write ? WriteAll("abc", 0, 0) : ReadAll(buffer, 0, 4), -1);
        EXPECT_EQ(callLog, c.log);
    }
}

TEST_F(WholeFile, ReadsAroundTheEndOfTheFile) {
    char buffer[16] = {};
    // From offset 8 only bytes 8 and 9 are left, so asking for 5 gives 2. Starting at the end (10)
    // or past it (25) gives 0 and not an error. Length 0 with a real buffer reads nothing, unlike
    // the size query with a null one.
    const struct {
        std::int64_t offset;
        std::uint64_t length;
        std::int32_t result;
    } cases[] = {{0, 10, 10}, {8, 5, 2}, {10, 4, 0}, {25, 4, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReadAll(buffer, c.offset, c.length), c.result) << c.offset << "+" << c.length;
    }
    // A missing file gives -1 and an empty one 0, so a caller asking for the size can tell them
    // apart.
    EXPECT_EQ(ReadWholeFile((dir / "missing").c_str(), nullptr, 0, 0), -1);
    WriteBytes(dir / "empty", "");
    EXPECT_EQ(ReadWholeFile((dir / "empty").c_str(), nullptr, 0, 0), 0);
}

TEST_F(WholeFile, WritesAtAnOffsetOrAppend) {
    // Two bytes are replaced in place; the rest of the file is neither shifted nor cut off.
    EXPECT_EQ(WriteAll("AB", 2, 2), 2);
    EXPECT_EQ(ReadBytes(file), "01AB456789");
    // Offset -1 means append. It is carried out as a move of 0 from the end of the file, with no
    // high half given.
    EXPECT_EQ(WriteAll("tail", -1, 0), 4);  // length 0: the string without its NUL
    EXPECT_EQ(seen.moveLow, 0);
    EXPECT_FALSE(seen.moveHighGiven);
    EXPECT_EQ(seen.moveMethod, pf::FILE_END);
    EXPECT_EQ(ReadBytes(file), "01AB456789tail");
    // An empty string is a successful write of 0 bytes, so callers must test for a negative result
    // and not for 0.
    EXPECT_EQ(WriteAll("", -1, 0), 0);
    EXPECT_EQ(WriteAll("a\0b", -1, 3), 3);  // an explicit length may hold NULs
    // 10 + 4 + 3 = 17 bytes; the length is spelled out because the expected text holds a NUL.
    EXPECT_EQ(ReadBytes(file), std::string("01AB456789taila\0b", 17));
    EXPECT_EQ(seen.attributes, pf::FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WholeFile, OpenAlwaysCreatesAMissingFile) {
    const std::string fresh = dir / "fresh.txt";
    EXPECT_EQ(WriteWholeFile(fresh.c_str(), "new", -1, 0, pf::OPEN_ALWAYS), 3);
    EXPECT_EQ(ReadBytes(fresh), "new");
    const std::string empty = dir / "empty.txt";
    // Writing nothing still opens the file, and OPEN_ALWAYS creates it.
    EXPECT_EQ(WriteWholeFile(empty.c_str(), "", -1, 0, pf::OPEN_ALWAYS), 0);
    EXPECT_EQ(ReadBytes(empty), "");
    // Another disposition is handed on as it is: OPEN_EXISTING does not create.
    EXPECT_EQ(WriteWholeFile((dir / "absent").c_str(), "x", 0, 0, pf::OPEN_EXISTING), -1);
}

// Setting the normal attribute before the open adds the owner's write permission. With the order
// reversed, the open of a 0444 file would fail for an ordinary user.
TEST_F(WholeFile, ReadOnlyFileIsMadeWritableFirst) {
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(WriteWholeFile(file.c_str(), "X", 0, 0, pf::OPEN_ALWAYS), 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mode is checked as well as the contents, because a privileged user could write to the
    // file without any change of permission.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(ReadBytes(file), "X123456789");
}

// ---- Text dictionary files.

// Runs each test inside its own temporary directory, the current directory for bare names.
class DictTextFiles : public ::testing::Test {
  protected:
    // Remembers the old directory first, then asks for the new one by getcwd and does not reuse
    // dir.path(), since the path the dictionary builds comes from the system's answer and symbolic
    // links can make the two differ.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwdPath = here;
    }
    // Runs before the members are destroyed, so the process has left the temporary directory when
    // TempDir goes. The table is reset too, because one test puts its own read function there.
    void TearDown() override {
        EXPECT_EQ(::chdir(previous.c_str()), 0);
        pf::ResetSystemCalls();
    }

    TempDir dir;
    std::string previous;
    std::string cwdPath;
};

// Length-based copy: the comparison covers the stored length and not just the bytes up to a NUL.
std::string Text(const char* p, std::uint32_t n) {
    return std::string(p, n);
}

void ExpectRecords(const MVTStringDict& dict, const std::vector<DictRecord>& records) {
    // A fatal check, so the loop below does not index past the loaded records when the count is
    // wrong. It ends this helper only, not the calling test.
    ASSERT_EQ(dict.entryCount, records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DictEntry& e = dict.entries[i];
        EXPECT_EQ(Text(e.eng, e.engLen), records[i].eng) << i;
        EXPECT_EQ(Text(e.chi, e.chiLen), records[i].chi) << i;
        EXPECT_EQ(Text(e.remark, e.remarkLen), records[i].remark) << i;
    }
}

// The 75-byte header line: fixed text, a date and time as "dddd-dd-dd dd:dd:dd", two empty lines.
bool IsHeaderLine(const std::string& line) {
    // 50 bytes of fixed text; the shape below adds 19 for date and time and 6 for three line ends,
    // which makes 75.
    const std::string prefix = "Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 ";
    const std::string shape = "dddd-dd-dd dd:dd:dd\r\n\r\n\r\n";
    // The length is tested first, so the indexing in the loop stays inside the line.
    if (line.size() != prefix.size() + shape.size() ||
        line.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // A 'd' in the shape stands for one digit and other characters stand for themselves. The
    // digits' values are left open, since a save writes the time at which it runs.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = line[prefix.size() + i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
}

TEST_F(DictTextFiles, SaveThenLoadKeepsEveryRecord) {
    // Chosen to strain the text format: an empty key, bytes above 0x7F, line ends inside a remark
    // and an empty CHI text, with keys in ascending order.
    const std::vector<DictRecord> records = {
        {"", "empty key", ""},
        {"abc", "\xc4\xe3\xba\xc3", "multi\r\nline\r\nremark"},
        {"key two", "", "\xa1\xa1"},
    };
    MVTStringDict source;
    ASSERT_EQ(source.LoadFromTXTBufferA(DictText(records).c_str()), 3u);
    const std::string file = dir / "saved.txt";
    const std::int32_t written = source.SaveToTXTFileA(file.c_str());
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(written, static_cast<std::int32_t>(bytes.size()));

    // The layout: a 75-byte header line, each record as its 161 marker bytes and its texts
    // numbered from 0, and the 25-byte end line.
    ASSERT_GT(bytes.size(), 100u);
    // The three slices cover the file without gaps: 75 bytes of header, bytes.size() - 100 bytes
    // of records and 25 bytes of end line.
    EXPECT_TRUE(IsHeaderLine(bytes.substr(0, 75))) << bytes.substr(0, 75);
    EXPECT_EQ(bytes.substr(75, bytes.size() - 100),
              DictText(records, "").substr(0, bytes.size() - 100));
    EXPECT_EQ(bytes.substr(bytes.size() - 25), dicttest::kEndLine);
    std::size_t recordBytes = 0;
    for (const DictRecord& r : records)
        recordBytes += 161 + r.eng.size() + r.chi.size() + r.remark.size();
    // For these records the texts take 9, 26 and 9 bytes, so the sum is 170 + 187 + 170 = 527 and
    // the file has 627 bytes.
    EXPECT_EQ(bytes.size(), 100 + recordBytes);
    EXPECT_NE(bytes.find("zelkt_res_No.00000000\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("zelkt_res_No.00000002\r\n"), std::string::npos);

    MVTStringDict loaded;
    EXPECT_EQ(loaded.LoadFromTXTFileA(file.c_str()), 3u);
    ExpectRecords(loaded, records);
    // The data size is the loaded file's full size, header and end line included, not the sum of
    // the texts.
    EXPECT_EQ(loaded.GetDataSize(), bytes.size());
}

TEST_F(DictTextFiles, EmptyDictionarySavesHeaderAndEndLineOnly) {
    MVTStringDict dict;
    const std::string file = dir / "empty.txt";
    // 75 bytes of header plus 25 of end line. A null name gives 0, so a result of 0 does not stand
    // for an empty dictionary.
    EXPECT_EQ(dict.SaveToTXTFileA(file.c_str()), 100);
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), 100u);
    EXPECT_TRUE(IsHeaderLine(bytes.substr(0, 75)));
    EXPECT_EQ(bytes.substr(75), dicttest::kEndLine);
    EXPECT_EQ(dict.SaveToTXTFileA(nullptr), 0);
}

TEST_F(DictTextFiles, ZeroLengthOrNullTextSavesAnEmptySection) {
    // Saving has to look at both the pointer and the length: CHI has a pointer but length 0, and
    // the remark has length 4 but no pointer. Either one alone must give an empty section.
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"k", "visible", "also"}}).c_str()), 1u);
    dict.entries[0].chiLen = 0;        // the pointer still shows "visible"
    dict.entries[0].remark = nullptr;  // a length without a text
    const std::string file = dir / "out.txt";
    dict.SaveToTXTFileA(file.c_str());
    MVTStringDict loaded;
    ASSERT_EQ(loaded.LoadFromTXTFileA(file.c_str()), 1u);
    ExpectRecords(loaded, {{"k", "", ""}});
}

// A save does not replace an existing file, so the result holds a header and an end line in its
// middle. Loading passes over them and takes both records, although each was saved as number 0.
TEST_F(DictTextFiles, SavingAppendsToAnExistingFile) {
    MVTStringDict first;
    ASSERT_EQ(first.LoadFromTXTBufferA(DictText({{"a", "1", ""}}).c_str()), 1u);
    MVTStringDict second;
    ASSERT_EQ(second.LoadFromTXTBufferA(DictText({{"b", "2", ""}}).c_str()), 1u);
    const std::string file = dir / "twice.txt";
    const std::int32_t one = first.SaveToTXTFileA(file.c_str());
    const std::int32_t two = second.SaveToTXTFileA(file.c_str());
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(one + two));
    // The first save returned the number of bytes it wrote, so the second header starts at exactly
    // that offset.
    EXPECT_TRUE(IsHeaderLine(bytes.substr(one, 75)));
    MVTStringDict loaded;
    EXPECT_EQ(loaded.LoadFromTXTFileA(file.c_str()), 2u);
    ExpectRecords(loaded, {{"a", "1", ""}, {"b", "2", ""}});
}

TEST_F(DictTextFiles, SaveToReadOnlyFileSucceeds) {
    const std::string file = dir / "ro.txt";
    // Creates the file beforehand, since the save must meet an existing one without write
    // permission.
    WriteBytes(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    MVTStringDict dict;
    EXPECT_EQ(dict.SaveToTXTFileA(file.c_str()), 100);
    EXPECT_EQ(ReadBytes(file).size(), 100u);
}

TEST_F(DictTextFiles, SaveThatCannotOpenItsFileGivesMinusThree) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"a", "1", ""}}).c_str()), 1u);
    // A failed open has its own negative result, distinct from the 0 given for a null name.
    EXPECT_EQ(dict.SaveToTXTFileA((dir / "no/such/folder.txt").c_str()), -3);
}

TEST(DictSaveHeader, ShowsTheTimeAtUtcPlusEight) {
    // Eight hours are added and carried through day, month and year: 16:30:05 on 31 December
    // becomes 00:30:05 on 1 January. 15:59:59 is the last second that stays on the same day. 2000
    // is a leap year because 400 divides it; 1900 is not, as 100 divides it and 400 does not.
    const struct {
        pf::WORD year, month, day, hour, minute, second;
        const char* shown;
    } cases[] = {
        {2023, 12, 31, 16, 30, 5, "2024-01-01 00:30:05"},
        {2023, 12, 31, 3, 0, 0, "2023-12-31 11:00:00"},
        {2024, 2, 28, 20, 1, 2, "2024-02-29 04:01:02"},  // leap year
        {2023, 2, 28, 20, 1, 2, "2023-03-01 04:01:02"},
        {2000, 2, 29, 16, 0, 0, "2000-03-01 00:00:00"},
        {1900, 2, 28, 16, 0, 0, "1900-03-01 00:00:00"},  // not a leap year
        {2024, 4, 30, 15, 59, 59, "2024-04-30 23:59:59"},
        {2024, 4, 30, 16, 0, 0, "2024-05-01 00:00:00"},
    };
    for (const auto& c : cases) {
        // Zeroed first, so the fields not set below, weekday and milliseconds, hold no stray
        // values.
        pf::SYSTEMTIME utc{};
        utc.wYear = c.year;
        utc.wMonth = c.month;
        utc.wDay = c.day;
        utc.wHour = c.hour;
        utc.wMinute = c.minute;
        utc.wSecond = c.second;
        char out[1024];
        const int length = dict::FormatSaveHeader(utc, out);
        // The returned length leaves out the terminating NUL and is the same for every date,
        // because the numbers are padded with zeros.
        EXPECT_EQ(length, 75);
        EXPECT_EQ(std::string(out),
                  std::string("Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 ") + c.shown +
                      "\r\n\r\n\r\n");
    }
}

TEST(DictSaveHeader, AtAGivenTimeShowsThatTime) {
    const struct {
        std::uint64_t seconds;
        const char* shown;
    } cases[] = {
        {0, "1970-01-01 08:00:00"},
        {951782399, "2000-02-29 07:59:59"},   // 2000-02-28 23:59:59 UTC
        {951868800, "2000-03-01 08:00:00"},   // after a leap day
        {1709251199, "2024-03-01 07:59:59"},  // the leap day's last second, UTC
        {1700000000, "2023-11-15 06:13:20"},  // 2023-11-14 22:13:20 UTC
        {4102444800, "2100-01-01 08:00:00"},  // 2100 is no leap year
        {4107542400, "2100-03-01 08:00:00"},
        {253402271999, "9999-12-31 23:59:59"},
        {253402272000, "9999-12-31 23:59:59"},  // the last time the header can show
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictTextHeaderAt(c.seconds),
                  std::string("Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 ") + c.shown +
                      "\r\n\r\n\r\n")
            << c.seconds;
    }
}

TEST_F(DictTextFiles, NamesAreResolvedAgainstTheCurrentDirectory) {
    WriteBytes(dir / "bare.txt", DictText({{"bare", "1", ""}}));
    rpkgtest::MakeDir(dir / "sub");
    WriteBytes(dir / "sub/inner.txt", DictText({{"inner", "2", ""}}));
    // A bare name gets the current directory put in front; a name taken as a path is stored as
    // given. The backslash form keeps its backslash in dict.path even where the file that opens is
    // sub/inner.txt.
    const struct {
        std::string name;
        std::string path;
        const char* key;
    } cases[] = {
        {"bare.txt", cwdPath + kSep + "bare.txt", "bare"},
#ifdef _WIN32
        {"sub/inner.txt", cwdPath + kSep + "sub/inner.txt", "inner"},  // only '\\' makes a path
#else
        {"sub/inner.txt", "sub/inner.txt", "inner"},  // a slash makes it a path
#endif
        {"sub\\inner.txt", "sub\\inner.txt", "inner"},  // so does a backslash
        {dir / "bare.txt", dir / "bare.txt", "bare"},
    };
    for (const auto& c : cases) {
        MVTStringDict dict;
        EXPECT_EQ(dict.LoadFromTXTFileA(c.name.c_str()), 1u) << c.name;
        // The stored path is what a later Reload opens, so it has to be compared in full and not
        // just by file name.
        EXPECT_EQ(std::string(dict.path), c.path);
        EXPECT_NE(dict.Find(c.key), nullptr);
    }
}

// The root is the one directory whose name already ends in a separator; adding another would give
// "//no-such-dictionary.txt".
TEST_F(DictTextFiles, RootDirectoryGetsExactlyOneSeparator) {
    ASSERT_EQ(::chdir("/"), 0);
    char root[4096];
    // Asked through the platform layer and not getcwd, so the expected text has the form the
    // dictionary itself gets.
    ASSERT_NE(pf::GetCurrentDirectoryA(sizeof root, root), 0u);  // "/" or "C:\\"
    ASSERT_EQ(std::string(root).back(), kSep[0]);
    MVTStringDict dict;
    // The load fails, but the path is set before the file is opened, and that is what this test
    // reads.
    EXPECT_EQ(dict.LoadFromTXTFileA("no-such-dictionary.txt"), 0u);
    EXPECT_EQ(std::string(dict.path), std::string(root) + "no-such-dictionary.txt");
    EXPECT_EQ(dict.LoadFromBINFileA("no-such-dictionary.bin"), 0u);
    EXPECT_EQ(std::string(dict.path), std::string(root) + "no-such-dictionary.bin");
}

TEST_F(DictTextFiles, PathThatDoesNotFitIsRefusedWhole) {
    // Loaded once up front, so that the checks in the loop have a path and a record that a refused
    // name could destroy.
    MVTStringDict dict;
    WriteBytes(dir / "d.txt", DictText({{"kept", "1", ""}}));
    ASSERT_EQ(dict.LoadFromTXTFileA("d.txt"), 1u);
    const std::string kept = dict.path;
    const std::string longPath = "/" + std::string(259, 'p');   // 260 characters
    const std::string longName(260 - cwdPath.size() - 1, 'n');  // cwd + separator + name: 260
    // The directory, one separator and the name add up to 259 characters, which with the NUL make
    // 260, the largest size accepted.
    const std::string fitting(259 - cwdPath.size() - 1, 'n');   // 259: fits
    for (const std::string& name : {longPath, longName}) {
        EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 0u);
        EXPECT_EQ(std::string(dict.path), kept);
        EXPECT_NE(dict.Find("kept"), nullptr);
        // A binary load normally empties the object on failure. A name that does not fit is turned
        // down earlier, so records and path both stay.
        EXPECT_EQ(dict.LoadFromBINFileA(name.c_str()), 0u);
        EXPECT_EQ(std::string(dict.path), kept);
        EXPECT_NE(dict.Find("kept"), nullptr);
    }
    EXPECT_EQ(dict.LoadFromTXTFileA(fitting.c_str()), 0u);  // resolved, but no such file
    EXPECT_EQ(std::string(dict.path), cwdPath + kSep + fitting);
}

// A refused text file leaves the old records in place, while a refused binary file clears them.
// The path changes all the same, so afterwards it names a file the records did not come from.
TEST_F(DictTextFiles, RefusedFileKeepsTheRecordsAndPathNamesIt) {
    MVTStringDict dict;
    WriteBytes(dir / "good.txt", DictText({{"kept", "1", ""}}));
    ASSERT_EQ(dict.LoadFromTXTFileA("good.txt"), 1u);
    // Compared after each refusal: the data size must go on describing the text still held, not
    // the refused file.
    const std::uint32_t size = dict.GetDataSize();
    WriteBytes(dir / "empty.txt", "");
    // Just over the limit; sparse, so it costs no disk space.
    const std::string big = dir / "big.txt";
    WriteBytes(big, "");
    ASSERT_EQ(::truncate(big.c_str(), MVTStringDict::kMaxTextSize + 1), 0);
    // The three grounds for refusal: no such file, no bytes, and one byte over the limit.
    for (const char* name : {"missing.txt", "empty.txt", "big.txt"}) {
        EXPECT_EQ(dict.LoadFromTXTFileA(name), 0u) << name;
        EXPECT_EQ(std::string(dict.path), cwdPath + kSep + name);
        EXPECT_NE(dict.Find("kept"), nullptr);
        EXPECT_EQ(dict.GetDataSize(), size);
    }
}

TEST_F(DictTextFiles, NulByteEndsTheText) {
    std::string bytes = DictText({{"a", "1", ""}, {"b", "2", ""}});
    // Overwrites the CR in front of record 1's marker. The byte count stays the same, but parsing
    // stops there and record 1 is not seen.
    bytes[bytes.find("\r\nzelkt_res_No.00000001")] = '\0';
    WriteBytes(dir / "with-nul.txt", bytes);  // not "nul.txt": a device name on Windows
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTFileA("with-nul.txt"), 1u);
    ExpectRecords(dict, {{"a", "1", ""}});
    // Counts the whole file, with the bytes behind the NUL that were read but not parsed.
    EXPECT_EQ(dict.GetDataSize(), bytes.size());
}

// A read that delivers fewer bytes than the size promised, as when the file shrinks between
// the size query and the read.
std::uint32_t shortReadLimit = 0;
// Succeeds and reports the smaller count through done, as a real short read does. It asks for the
// native table directly, because the active table's read entry is this very function.
pf::BOOL RPKG_WINAPI ShortRead(pf::HANDLE h, void* buffer, pf::DWORD count, pf::DWORD* done,
                               pf::LPOVERLAPPED overlapped) {
    return pf::NativeSystemCalls().readFile(
        h, buffer, count < shortReadLimit ? count : shortReadLimit, done, overlapped);
}

TEST_F(DictTextFiles, ShortReadParsesOnlyTheBytesRead) {
    // The two records are built separately so that the length of the first gives the exact place
    // between them for the second cut.
    const std::string first = dicttest::RecordText(0, {"a", "1", "x"});
    const std::string bytes = first + dicttest::RecordText(1, {"b", "2", "y"});
    WriteBytes(dir / "shrinking.txt", bytes);
    // Cut inside record 1's Remark00 end marker: what was never read must not be parsed.
    shortReadLimit = static_cast<std::uint32_t>(bytes.size() - 5);
    // Stays in place for both loads below; the fixture's TearDown takes it out again.
    pf::ActiveSystemCalls().readFile = ShortRead;
    MVTStringDict dict;
    // The result is 0 because record 1 is incomplete, yet record 0 was already stored and stays
    // counted. The result and entryCount can differ after a damaged text.
    EXPECT_EQ(dict.LoadFromTXTFileA("shrinking.txt"), 0u);
    EXPECT_EQ(dict.entryCount, 1u);
    // Cut right after the first record: it loads alone.
    shortReadLimit = static_cast<std::uint32_t>(first.size());
    EXPECT_EQ(dict.LoadFromTXTFileA("shrinking.txt"), 1u);
    ExpectRecords(dict, {{"a", "1", "x"}});
    // The data size comes from the size query and not from the bytes delivered, so it is that of
    // both records though just one was read.
    EXPECT_EQ(dict.GetDataSize(), bytes.size());
}

TEST_F(DictTextFiles, ReloadReadsTheFileAgain) {
    WriteBytes(dir / "live.txt", DictText({{"old", "1", ""}}));
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTFileA("live.txt"), 1u);
    // Replaces the file behind the loaded dictionary. The object keeps its own copy of the text,
    // so the change shows only after Reload.
    WriteBytes(dir / "live.txt", DictText({{"new", "2", ""}, {"newer", "3", ""}}));
    EXPECT_EQ(dict.Reload(), 2u);
    EXPECT_EQ(dict.Find("old"), nullptr);
    EXPECT_NE(dict.Find("newer"), nullptr);
    // Reload drops the records but has to keep the path, or a second Reload would have nothing to
    // open.
    EXPECT_EQ(std::string(dict.path), cwdPath + kSep + "live.txt");
    // A reload that fails leaves the dictionary empty.
    ASSERT_EQ(::unlink("live.txt"), 0);
    // Differs from a failing LoadFromTXTFileA, which keeps the old records: Reload has cleared
    // them before it finds the file missing.
    EXPECT_EQ(dict.Reload(), 0u);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.pool, nullptr);
    EXPECT_EQ(dict.Find("new"), nullptr);
}

// Records loaded from memory have no file behind them. Reload still clears them before giving 0,
// so calling it on such a dictionary loses its contents.
TEST_F(DictTextFiles, ReloadAfterBufferLoadHasNoFile) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText({{"a", "1", ""}}).c_str()), 1u);
    EXPECT_STREQ(dict.path, "");
    EXPECT_EQ(dict.Reload(), 0u);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.Find("a"), nullptr);
}

}  // namespace
}  // namespace rpkgpatch
