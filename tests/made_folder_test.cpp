// An output folder a failed run takes back: only the folders it made, only while they are empty,
// never one that was there before it.
#include "install/made_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

using rpkgtest::Exists;

TEST(MadeFolderTest, TakesBackOnlyWhatItMadeAndWhatIsEmpty) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // folders there before the run
        std::string file;                 // a file put there after Make, or none
        std::vector<std::string> left;    // what stays after TakeBack
        std::vector<std::string> gone;
    };
    const Case cases[] = {
        {"all of it made", {}, "", {}, {"a", "a/b", "a/b/c"}},
        {"a parent there before", {"a"}, "", {"a"}, {"a/b", "a/b/c"}},
        {"the folder there before", {"a", "a/b", "a/b/c"}, "", {"a/b/c"}, {}},
        {"a file in it", {}, "a/b/c/file", {"a", "a/b", "a/b/c/file"}, {}},
        {"a file beside it", {}, "a/b/other", {"a", "a/b/other"}, {"a/b/c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rpkgtest::TempDir dir;
        for (const std::string& f : c.before) rpkgtest::MakeDir(dir / f);
        rpkg::cli::MadeFolder made;
        ASSERT_TRUE(made.Make(dir / "a/b/c").ok());
        EXPECT_TRUE(Exists(dir / "a/b/c"));
        if (!c.file.empty()) rpkgtest::WriteBytes(dir / c.file, "x");
        made.TakeBack();
        for (const std::string& f : c.left) EXPECT_TRUE(Exists(dir / f)) << f;
        for (const std::string& f : c.gone) EXPECT_FALSE(Exists(dir / f)) << f;
        made.TakeBack();  // a second time, nothing more
        for (const std::string& f : c.left) EXPECT_TRUE(Exists(dir / f)) << f;
    }
}

TEST(MadeFolderTest, AFailedMakeLeavesNothingOfItsOwn) {
    rpkgtest::TempDir dir;
    rpkgtest::WriteBytes(dir / "file", "x");
    rpkg::cli::MadeFolder made;
    const rpkg::cli::Status under = made.Make(dir / "file/sub");
    ASSERT_FALSE(under.ok());
    EXPECT_EQ(under.failure().what, "cannot create the folder");
    EXPECT_FALSE(under.failure().reason.empty());
    EXPECT_TRUE(Exists(dir / "file"));
}

}  // namespace
