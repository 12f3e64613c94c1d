// The translation pack's manifest: what is written reads back, and a damaged or foreign one is
// refused with the line or key at fault.
#include <gtest/gtest.h>

#include <string>

#include "pack/manifest.h"

namespace {

using rpkg::cli::ManifestText;
using rpkg::cli::PackManifest;
using rpkg::cli::ParseManifest;

// Both round-trip checks and every non-empty refusal case start from this one manifest, so a
// changed value here must also be changed in the strings those tests search for.
PackManifest Sample() {
    PackManifest m;
    m.name = "Fan translation 1.0 (简体中文)";
    m.package = "game.pc_rpkg";
    m.variant = "patch";
    // The two sizes and the two digests differ, so a reader that swapped original and patched
    // would fail the comparison. Each digest is 64 characters of a lowercase hex digit, the form
    // the parser accepts.
    m.original = {3966, std::string(64, 'a')};
    m.patched = {3801, std::string(64, 'b')};
    m.dictionary = "translation.txt";
    m.replacements = "files";
    m.rpkgVersion = "0.1.0";
    return m;
}

TEST(PackManifestTest, WhatIsWrittenReadsBack) {
    const std::string text = ManifestText(Sample());
    // Two starting texts, with and without a UTF-8 byte order mark, times three variants below
    // make six parses that must all give the same fields.
    for (const std::string& shown : {text, "\xEF\xBB\xBF" + text}) {
        std::string crlf;
        for (char c : shown) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The third variant appends an unknown key, which must be ignored rather than refused, so
        // that older readers still accept extended manifests.
        for (const std::string& t : {shown, crlf, shown + "later-key=what a newer rpkg adds\n"}) {
            PackManifest m;
            std::string problem;
            // Stops the test at the first refusal, since the field checks below mean nothing after
            // a failed parse.
            ASSERT_TRUE(ParseManifest(t, m, problem)) << problem << "\n" << t;
            EXPECT_EQ(m.name, Sample().name);
            EXPECT_EQ(m.package, "game.pc_rpkg");
            EXPECT_EQ(m.variant, "patch");
            EXPECT_EQ(m.original, Sample().original);
            EXPECT_EQ(m.patched, Sample().patched);
            EXPECT_EQ(m.dictionary, "translation.txt");
            EXPECT_EQ(m.replacements, "files");
            EXPECT_EQ(m.rpkgVersion, "0.1.0");
        }
    }
}

TEST(PackManifestTest, RefusesWhatItCannotTrust) {
    const std::string good = ManifestText(Sample());
    // Swaps the first match of line in a fresh copy of the good text, so each case carries a
    // single edit. A fragment works too: "sha256=aaaa" becoming "sha256=AAAA" keeps 64 digits and
    // breaks only the case rule, while dropping one b from the patched digest leaves 63.
    const auto replaced = [&](const std::string& line, const std::string& by) {
        std::string t = good;
        const std::size_t at = t.find(line);
        // Names the missing fragment if the written format changes; the replace below would then
        // throw out_of_range, because at is npos.
        EXPECT_NE(at, std::string::npos) << line;
        return t.replace(at, line.size(), by);
    };
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"", "no format line"},
        {replaced("format=1\n", "format=2\n"), "format 2 is not one this rpkg reads"},
        {replaced("format=1\n", "format=1\nformat=1\n"), "line 4: format is given twice"},
        {replaced("format=1\n", "format=1\njust words\n"), "line 4: not a key=value line"},
        {replaced("variant=patch\n", ""), "no variant line"},
        {replaced("variant=patch\n", "variant=both\n"), "variant both is neither plain nor patch"},
        {replaced("size=3966\n", "size=39x6\n"), "a size is not a number of bytes"},
        {replaced("size=3966\n", "size=99999999999999999999\n"), "a size is not a number"},
        {replaced("sha256=aaaa", "sha256=AAAA"), "a sha256 is not 64 lowercase hex digits"},
        {replaced("patched-sha256=b", "patched-sha256="), "a sha256 is not 64"},
        {replaced("dictionary=translation.txt", "dictionary=../../etc/passwd"),
         "\"../../etc/passwd\" is not a plain file name"},
        {replaced("replacements=files", "replacements=C:\\files"), "is not a plain file name"},
        {replaced("package=game.pc_rpkg", "package=.."), "\"..\" is not a plain file name"},
        {replaced("dictionary=translation.txt\nreplacements=files\n", ""),
         "neither a dictionary nor replacements"},
    };
    for (const auto& c : cases) {
        PackManifest m;
        std::string problem;
        EXPECT_FALSE(ParseManifest(c.text, m, problem)) << c.text;
        // Matches a substring, so a case may list just the telling part of the message.
        EXPECT_NE(problem.find(c.problem), std::string::npos)
            << "wanted \"" << c.problem << "\", got \"" << problem << "\"";
    }
}

}  // namespace
