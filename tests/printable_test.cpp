// A stranger's text on the terminal: every control character escaped, in a name and in a whole
// message, so that neither a title sequence nor a carriage return nor a line break of a path's
// reaches the terminal; a message's own line breaks, and the characters of GBK text on a terminal
// that shows GBK, stay as they are.
#include "terminal/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rpkg::cli::Failure;
using rpkg::cli::Printable;
using rpkg::cli::PrintableMessage;

TEST(PrintableTest, EscapesControlsAsTheTextAndTheTerminalSay) {
    struct Case {
        const char* what;
        std::string text;
        bool keepLines;
        bool utf8;
        std::string shown;
    };
    const std::string c1 = "\xC2\x9B";  // CSI as one UTF-8 character
    const Case cases[] = {
        {"a title sequence", "a\x1B]0;owned\x07z", false, true, "a\\x1B]0;owned\\x07z"},
        {"a carriage return", "failed\rdone", true, true, "failed\\x0Ddone"},
        {"a name's line feed", "x\ny", false, true, "x\\x0Ay"},
        {"a message's line feed", "x\n  1. y", true, true, "x\n  1. y"},
        {"a message's tab", "a\tb", true, true, "a\tb"},
        {"a name's tab", "a\tb", false, true, "a\\x09b"},
        {"DEL", "a\x7F", true, true, "a\\x7F"},
        {"a C1 control in UTF-8", "a" + c1 + "b", true, true, "a\\xC2\\x9Bb"},
        // On a terminal that shows GBK, C2 9B is a character.
        {"GBK bytes of a C1 form", "a" + c1 + "b", true, false, "a" + c1 + "b"},
        {"controls on a GBK terminal", "a\x1B\rb", true, false, "a\\x1B\\x0Db"},
        {"a backslash and UTF-8", "C:\\\xE6\xB8\xB8\xE6\x88\x8F", false, true,
         "C:\\\xE6\xB8\xB8\xE6\x88\x8F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printable(c.text, c.keepLines, c.utf8), c.shown) << c.what;
    }
    EXPECT_EQ(Printable("x\ny\x1B"), "x\\x0Ay\\x1B");
}

TEST(PrintableTest, AFailureKeepsOnlyTheLineBreaksOfWhatIsWrong) {
    Failure f;
    f.subject = "evil\nrpkg install: done";
    f.what = "cannot find it in \x1B]0;t\x07\r:\n  1. here";
    f.reason = "No such\rfile";
    EXPECT_EQ(PrintableMessage(f),
              "evil\\x0Arpkg install: done: cannot find it in \\x1B]0;t\\x07\\x0D:\n  1. here: "
              "No such\\x0Dfile");
    EXPECT_EQ(PrintableMessage(Failure{"", "is empty", "", 0}), "is empty");
}

}  // namespace
