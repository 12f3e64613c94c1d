// rpkg dict convert: a dictionary text file as an editor or a checkout may have left it (UTF-8
// or UTF-16 instead of GBK, LF line ends instead of CR LF), or a translation in another form,
// written as the patch call reads it. The input is never changed; the converted copy goes to
// OUT.
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/encoding.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

// Builds the converted dictionary text in memory and writes it only once it has parsed. The text
// starts either as the file's own bytes or as what ReadTranslation made of them, then gets its
// line ends put right if its markers need it. Along the way `done` collects the words that the
// final message uses to say what was changed.
const char kCommand[] = "dict convert";

struct ConvertOptions {
    std::string input;
    std::string output;
    bool force = false;
    TranslationReadOptions how;
};

// Puts a CR before each LF that has none and leaves existing CR LF pairs alone: "a\nb\r\n" becomes
// "a\r\nb\r\n". The test for i == 0 comes first because there is no character before the first one
// to look at. The reserved extra sixteenth is only an estimate; the string grows if there are more
// short lines.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

int RunConvert(const ConvertOptions& o) {
    // Comes before any reading, so that an output that collides with the input is refused with the
    // file untouched.
    if (Status spared = OutputSparesInputs(o.output, {{o.input}, {}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status read = ReadTranslation(o.input, o.how, f, listener); !read) {
        return Fail(kCommand, read.failure());
    }
    std::string text, done;
    if (!f.Converted()) {
        // A dictionary text in GBK: its bytes as they are, for the line ends alone.
        std::string problem;
        if (!ReadFile(o.input, text, problem)) return Fail(kCommand, o.input + ": " + problem);
    } else {
        NoteTranslationRead(listener, f);
        text = f.madeText;
        if (f.form != "txt") {
            done = (f.form == "bin"  ? std::string("the binary dictionary")
                    : f.form == "po" ? std::string("PO")
                                     : std::string("CSV")) +
                   " to the dictionary text";
        } else {
            done = f.encoding == "utf-8" ? "UTF-8 to GBK" : "UTF-16 to GBK";
        }
    }
    // Runs on the text from either branch, and once a marker ends in LF every bare LF in the text
    // is changed, also those inside records. `done` then reads, for example, "UTF-8 to GBK, LF to
    // CR LF line ends", without the comma when this is the only change.
    if (HasLfMarkers(text.data(), text.size())) {
        text = WithCrLf(text);
        done += std::string(done.empty() ? "" : ", ") + "LF to CR LF line ends";
    }
    rpkgpatch::MVTStringDict dict;
    const std::uint32_t records = dict.LoadFromTXTBufferA(text.c_str());
    // Zero records counts as a failure, whether the parser reported an error or simply found
    // nothing. The error pointer is tested for null before its first character is read, and "no
    // records" is said when there is no message.
    if (records == 0) {
        return Fail(kCommand, o.input + ": does not parse as a dictionary even when converted (" +
                                  (dict.LastParseError() != nullptr && dict.LastParseError()[0]
                                       ? ForTerminal(dict.LastParseError())
                                       : std::string("no records")) +
                                  "); nothing was written");
    }
    if (!WriteOutput(kCommand, o.output, o.force, text)) return kExitRefused;
    Report("rpkg dict convert: %u records written to %s (%s)\n", records, o.output.c_str(),
           done.empty() ? "nothing needed converting" : done.c_str());
    // Input that needed no conversion is still written to OUT and counts as success.
    return kExitOk;
}

}  // namespace

// The options are shared with the registered lambda because the parser fills them, and RunConvert
// reads them, after this function has returned.
void AddDictConvertCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "convert", "Write a dictionary saved as UTF-8 or with LF line ends as the patch reads it");
    cmd->footer(
        "Write IN to a fresh file OUT in the form the patch call reads: texts in GBK (converted\n"
        "from UTF-8 when IN is UTF-8, a byte-order mark dropped) and CR LF line ends (when IN's\n"
        "markers end in LF). IN is never changed. The result must parse as a dictionary.\n"
        "IN may be any form of translation, told by its content: a dictionary text saved as\n"
        "UTF-16 is converted to GBK too, and a PO, CSV or binary file is written as the\n"
        "dictionary text rpkg patch makes of it (its records sorted by key).\n");
    cmd->add_option("input", o->input, "the dictionary text file to convert")->required();
    AddOutputOptions(cmd, o->output, o->force, "the converted dictionary to write");
    AddEncodingOption(cmd, o->how.encoding, "IN");
    o->how.encodingOption = true;
    runs.Add(cmd, [o] { return RunConvert(*o); });
}

}  // namespace rpkg::cli
