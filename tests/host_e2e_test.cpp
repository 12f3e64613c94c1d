// rpkg host drives the entry points as the host installer does: the rebuilt package, the
// console bytes, and the call's files afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/messages.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
using rpkgpatch::PackageVariant;

// Runs the host command through a shell with LC_ALL set for that one command, because the console
// encoding follows the locale: the tests expect GBK bytes under C and UTF-8 under C.UTF-8. The
// paths stand in single quotes, so they may hold spaces but no single quote. The captured output
// is returned and the command's status goes out through the last parameter.
std::string Host(const std::string& locale, const std::string& variant, const std::string& pkg,
                 const std::string& folder, const std::string& temp, const std::string& dict,
                 int* status) {
    std::string out;
    *status = RunCommand("LC_ALL=" + locale + " '" + RpkgBinary() + "' host " + variant + " '" +
                             pkg + "' '" + folder + "' '" + temp + "' '" + dict + "'",
                         &out);
    return out;
}

TEST(HostTest, RebuildsBothVariantsWithReplacements) {
    for (PackageVariant variant : {PackageVariant::kPlain, PackageVariant::kPatch}) {
        // The third entry is empty yet still counts as a progress step. Only the patch variant
        // gets a patch list, here two 8-byte items. The 16-byte FXFG record at offset 4 ends
        // exactly at the end of the 20 metadata bytes.
        TestPackage p{variant,
                      {{0xABCDEF0123456789ull, "entry one", 9}, {2, "two", 3}, {3, "", 0}},
                      MetadataWithFxfg(20, 4),
                      variant == PackageVariant::kPatch ? "ITEM0001ITEM0002" : "",
                      ""};
        TempDir dir;
        WriteBytes(dir / "pkg", BuildPackage(p));
        MakeDir(dir / "rep");
        // The replacement is matched by the hash in its file name, so the second and third entries
        // must keep their own data.
        WriteBytes(dir / "rep" + "/" + ReplacementName(0xABCDEF0123456789ull), "new bytes");
        WriteBytes(dir / "dict.txt", "header only");
        int status = -1;
        const std::string console =
            Host("C", variant == PackageVariant::kPatch ? "patch" : "plain", dir / "pkg",
                 dir / "rep", dir / "tmp", dir / "dict.txt", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(dir / "pkg"),
                  ExpectedRebuild(p, {{0xABCDEF0123456789ull, "new bytes"}}));
        EXPECT_FALSE(Exists(dir / "tmp"));
        EXPECT_FALSE(Exists(dir / "dict.txt"));
        EXPECT_TRUE(Exists(dir / "rep"));  // not empty: it keeps the replacement file
        // Kept apart from the digits that follow: in a single literal, \xBA would take them into
        // its hex escape.
        const std::string progress = "\r\xBD\xF8\xB6\xC8\xA3\xBA";
        // A line gives the number of entries finished before it, so the last of three reads 2 / 3
        // = 66.67% and 100% is never printed. The leading carriage return lets each line overwrite
        // the previous one; no newline follows.
        EXPECT_EQ(console, progress + "00000000 / 00000003,0.00%" + progress +
                               "00000001 / 00000003,33.33%" + progress +
                               "00000002 / 00000003,66.67%");
    }
}

// On a UTF-8 terminal every progress line is the GBK line converted, the digits included, from
// the first line to the last (the lines share their converted word, not their numbers).
TEST(HostTest, ProgressLinesOnAUtf8Terminal) {
    std::vector<TestEntry> entries;
    // Twelve entries carry the counter into two digits, up to 00000011.
    for (std::uint64_t i = 0; i < 12; ++i) entries.push_back({i + 1, std::string(i + 1, 'e'), 1});
    TestPackage p{PackageVariant::kPlain, entries, MetadataWithFxfg(20, 4), "", ""};
    TempDir dir;
    WriteBytes(dir / "pkg", BuildPackage(p));
    MakeDir(dir / "rep");
    WriteBytes(dir / "dict.txt", "header only");
    int status = -1;
    const std::string console =
        Host("C.UTF-8", "plain", dir / "pkg", dir / "rep", dir / "tmp", dir / "dict.txt", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(dir / "pkg"), ExpectedRebuild(p, {}));
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        char numbers[64];
        // The divisor 12.0 keeps the fraction, where an integer division would give 0 for each i.
        // Here i = 1 gives 8.33% and the last, i = 11, gives 91.67%.
        std::snprintf(numbers, sizeof numbers, "%08d / %08d,%.2f%%", i, 12, i / 12.0 * 100);
        expected += std::string("\r进度：") + numbers;
    }
    EXPECT_EQ(console, expected);
}

TEST(HostTest, FatalMessagesInGbkAndOnAUtf8Terminal) {
    TempDir dir;
    WriteBytes(dir / "pkg", "NOPE and more bytes");
    int status = -1;
    EXPECT_EQ(Host("C", "plain", dir / "pkg", dir / "rep", dir / "tmp", dir / "d", &status),
              rpkgpatch::messages::kBadMagicMessage);
    // A fatal error still ends with status 0, so the failure shows in the message and not in the
    // status.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Host("C.UTF-8", "plain", dir / "pkg", dir / "rep", dir / "tmp", dir / "d", &status),
              "致命错误：来源pc_rpkg文件头标记非法！\n");
    // Both failed runs must leave the source package as it was.
    EXPECT_EQ(ReadBytes(dir / "pkg"), "NOPE and more bytes");
    EXPECT_FALSE(Exists(dir / "tmp"));

    std::string bad = BuildPackage({PackageVariant::kPlain, {{1, "a", 1}}, "", "", ""});
    // The tag stays valid so that the run gets past the first check; the changed field then makes
    // the entry count and the table size disagree.
    SetLE32(bad, 8, 21);
    WriteBytes(dir / "pkg", bad);
    EXPECT_EQ(Host("C.UTF-8", "plain", dir / "pkg", dir / "rep", dir / "tmp", dir / "d", &status),
              "致命错误：子文件数量与信息数据大小不符合！\n");
}

TEST(HostTest, EmptyFolderIsRemovedAndDictionaryDeleted) {
    TempDir dir;
    TestPackage p{PackageVariant::kPatch, {}, "", "", ""};
    WriteBytes(dir / "pkg", BuildPackage(p));
    MakeDir(dir / "rep");
    WriteBytes(dir / "dict.txt", "x");
    int status = -1;
    // With no entries there is no progress line at all, so the console stays empty. The folder
    // goes this time because it holds no file.
    EXPECT_EQ(Host("C", "patch", dir / "pkg", dir / "rep", dir / "tmp", dir / "dict.txt", &status),
              "");
    EXPECT_EQ(ReadBytes(dir / "pkg"), ExpectedRebuild(p));
    EXPECT_FALSE(Exists(dir / "rep"));
    EXPECT_FALSE(Exists(dir / "dict.txt"));
}

}  // namespace
