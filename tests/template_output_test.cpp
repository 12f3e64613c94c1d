// Where rpkg keys writes a template: the format from the option or the output's name, the SubRip
// files a package gives (or why it gives none), and the SubRip folder, checked before any file is
// written.
#include "translation/template_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/package_info.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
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

// A package of one movie of the given subtitles gives a SubRip file of those it can time and
// that have text; one that gives no file says why, naming the package.
TEST(SubRipFilesToWriteTest, GivesAFilePerMovieOrSaysWhyThereIsNone) {
    namespace mt = rpkgpatch::movietest;
    const mt::SubtitleSpec timed{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 0, 3000}, "Hello.", 8};
    const mt::SubtitleSpec untimed{{0x1800, 0, 0, 0, 0, 0, 0, 0, 3000, 2000}, "Later.", 8};
    const mt::SubtitleSpec empty{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 5000, 1000}, "", 8};
    struct Case {
        const char* what;
        std::vector<mt::SubtitleSpec> subtitles;  // none: the package has no movie
        std::string failure;                      // after "PACKAGE: "; empty for files
        std::size_t cues, withoutText, withoutTiming;
    };
    const Case cases[] = {
        {"no movie",
         {},
         "has no eligible subtitle chunks, so there is nothing to show; no file "
         "was written",
         0,
         0,
         0},
        {"nothing to time or show",
         {untimed, empty},
         "none of its subtitles has both a text and a timing; no file was written",
         0,
         1,
         1},
        {"one timed text among others", {timed, untimed, empty}, "", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rpkgtest::TempDir dir;
        rpkgtest::TestPackage package;
        if (c.subtitles.empty()) {
            package.entries.push_back({0xA, "not a movie", 0});
        } else {
            mt::Bytes movie = mt::MakeCridChunk();
            for (const mt::SubtitleSpec& s : c.subtitles) {
                movie = mt::Concat({movie, mt::MakeSubtitle(s)});
            }
            package.entries.push_back({0xA, std::string(movie.begin(), movie.end()), 0});
        }
        package.metadata = rpkgtest::MetadataWithFxfg(32, 4);
        rpkgtest::WriteBytes(dir / "game.pkg", rpkgtest::BuildPackage(package));
        rpkgpatch::PackageInfo info;
        std::string problem;
        ASSERT_TRUE(rpkgpatch::ReadPackageInfo(dir / "game.pkg", rpkgpatch::PackageVariant::kPlain,
                                               info, problem))
            << problem;
        rpkg::cli::SubRipCues cues;
        const auto files = rpkg::cli::SubRipFilesToWrite(info, "game.pkg", cues);
        if (!c.failure.empty()) {
            ASSERT_FALSE(files.ok());
            EXPECT_EQ(files.failure().Message(), "game.pkg: " + c.failure);
        } else {
            ASSERT_TRUE(files.ok()) << files.failure().Message();
            ASSERT_EQ(files->size(), 1u);
            EXPECT_EQ((*files)[0].first, "000000000000000Ah.srt");
            EXPECT_EQ((*files)[0].second.size(), c.cues);
        }
        EXPECT_EQ(cues.withoutText, c.withoutText);
        EXPECT_EQ(cues.withoutTiming, c.withoutTiming);
    }
}

}  // namespace
