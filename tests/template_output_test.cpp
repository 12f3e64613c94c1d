// Where rpkg keys writes a template: the format from the option or the output's name, and the
// SubRip folder, checked before any file is written.
#include "translation/template_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

TEST(TemplateFormatTest, TakesTheOptionElseTheExtension) {
    struct Case {
        const char* format;
        const char* output;
        const char* chosen;
    };
    const Case cases[] = {
        {"", "keys.csv", "csv"}, {"", "keys.po", "po"},    {"", "keys.pot", "po"},
        {"", "keys.txt", "txt"}, {"", "-", "txt"},         {"", "keys.csv.bak", "txt"},
        {"pot", "x.csv", "po"},  {"srt", "movies", "srt"}, {"txt", "keys.po", "txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rpkg::cli::TemplateFormat(c.format, c.output), c.chosen)
            << c.format << " " << c.output;
    }
}

TEST(PrepareSubRipFolderTest, RefusesWhatIsNoFolderAndFilesThatExist) {
    rpkgtest::TempDir dir;
    const std::vector<rpkg::cli::SubRipFile> files = {{"000000000000000Ah.srt", {}}};
    EXPECT_TRUE(rpkg::cli::PrepareSubRipFolder(dir / "new/srt", false, files).ok());
    EXPECT_TRUE(rpkgtest::Exists(dir / "new/srt"));
    rpkgtest::WriteBytes(dir / "new/srt/000000000000000Ah.srt", "old");
    const auto exists = rpkg::cli::PrepareSubRipFolder(dir / "new/srt", false, files);
    ASSERT_FALSE(exists.ok());
    EXPECT_EQ(exists.failure().Message(),
              dir / "new/srt/000000000000000Ah.srt" +
                  ": exists already; pass --force to replace the files");
    EXPECT_TRUE(rpkg::cli::PrepareSubRipFolder(dir / "new/srt", true, files).ok());
    for (const std::string& notFolder : {dir / "new/srt/000000000000000Ah.srt", std::string("-")}) {
        const auto refused = rpkg::cli::PrepareSubRipFolder(notFolder, true, files);
        ASSERT_FALSE(refused.ok()) << notFolder;
        EXPECT_EQ(refused.failure().Message(),
                  notFolder + ": is not a folder; --format srt writes a folder of subtitle files");
    }
}

}  // namespace
