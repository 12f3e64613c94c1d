#include "rpkgpatch/file_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "rpkgpatch/platform.h"
#include "support/test_files.h"

namespace {

using namespace rpkgpatch;
using namespace rpkgtest;
namespace pf = rpkgpatch::platform;

TEST(FilePrimitivesTest, WriteFileAt) {
    TempDir dir;
    const std::string f = dir / "f";
    // Length 0 writes the string up to its zero byte; a pointer to a zero byte writes nothing.
    EXPECT_EQ(WriteFileAt(f.c_str(), "abc\0def", 0, 0, pf::CREATE_ALWAYS), 3u);
    EXPECT_EQ(ReadBytes(f), "abc");
    EXPECT_EQ(WriteFileAt(f.c_str(), "", kAppendOffset, 0, pf::OPEN_ALWAYS), 0u);
    EXPECT_EQ(WriteFileAt(f.c_str(), "XY", kAppendOffset, 2, pf::OPEN_ALWAYS), 2u);
    EXPECT_EQ(ReadBytes(f), "abcXY");
    EXPECT_EQ(WriteFileAt(f.c_str(), "Q", 1, 1, pf::OPEN_ALWAYS), 1u);
    EXPECT_EQ(ReadBytes(f), "aQcXY");
    // Beyond the end the file is extended.
    EXPECT_EQ(WriteFileAt(f.c_str(), "Z", 7, 1, pf::OPEN_ALWAYS), 1u);
    EXPECT_EQ(ReadBytes(f), std::string("aQcXY\0\0Z", 8));
    // CREATE_ALWAYS leaves only what it writes.
    EXPECT_EQ(WriteFileAt(f.c_str(), "new", 0, 3, pf::CREATE_ALWAYS), 3u);
    EXPECT_EQ(ReadBytes(f), "new");
    // Append with OPEN_ALWAYS creates a missing file.
    const std::string g = dir / "g";
    EXPECT_EQ(WriteFileAt(g.c_str(), "hi", kAppendOffset, 2, pf::OPEN_ALWAYS), 2u);
    EXPECT_EQ(ReadBytes(g), "hi");
    // A read-only file is made writable first.
    chmod(g.c_str(), 0444);
    EXPECT_EQ(WriteFileAt(g.c_str(), "!", kAppendOffset, 1, pf::OPEN_ALWAYS), 1u);
    EXPECT_EQ(ReadBytes(g), "hi!");
    struct stat st {};
    stat(g.c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    // Failures.
    EXPECT_EQ(WriteFileAt(nullptr, "x", 0, 1, pf::OPEN_ALWAYS), kAllBitsSet);
    EXPECT_EQ(WriteFileAt(f.c_str(), nullptr, 0, 1, pf::OPEN_ALWAYS), kAllBitsSet);
    const std::string missing = dir / "no/such";
    EXPECT_EQ(WriteFileAt(missing.c_str(), "x", 0, 1, pf::OPEN_ALWAYS), kAllBitsSet);
}

TEST(FilePrimitivesTest, ReadFileAtAndFileSizeOf) {
    TempDir dir;
    const std::string f = dir / "f", empty = dir / "e", missing = dir / "m";
    WriteBytes(f, "0123456789");
    WriteBytes(empty, "");
    char buf[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    EXPECT_EQ(ReadFileAt(f.c_str(), buf, 6, 8), 10u);  // a short read is not reported
    EXPECT_EQ(std::string(buf, 8), "6789----");
    EXPECT_EQ(ReadFileAt(f.c_str(), buf, 20, 4), 10u);  // past the end: nothing read
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(ReadFileAt(missing.c_str(), buf, 0, 4), kAllBitsSet);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(ReadFileAt(nullptr, buf, 0, 4), kAllBitsSet);
    EXPECT_EQ(FileSizeOf(f.c_str()), 10u);
    EXPECT_EQ(FileSizeOf(empty.c_str()), 0u);
    EXPECT_EQ(FileSizeOf(missing.c_str()), kAllBitsSet);
    EXPECT_EQ(FileSizeOf(nullptr), kAllBitsSet);
    EXPECT_EQ(FileSizeOf(dir.path().c_str()), kAllBitsSet);  // a folder is not a file
}

}  // namespace
