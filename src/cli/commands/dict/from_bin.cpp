// rpkg dict from-bin: reads a binary dictionary with the dictionary's own loader (through the
// translation reader, which says what is wrong with a file the loader refuses) and writes it as
// a dictionary text file, records in the order stored.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

// Reads one binary dictionary and writes its records out as text without reordering them.
// RunFromBin goes from the path check to the read and the write, and a refusal at one of these
// steps ends the run with a failing exit code. The order of the keys is looked at after the file
// has been written, so unsorted input still succeeds and just adds a note.
const char kCommand[] = "dict from-bin";

struct FromBinOptions {
    std::string input;
    std::string output;
    bool force = false;
};

int RunFromBin(const FromBinOptions& o) {
    if (Status spared = OutputSparesInputs(o.output, {{o.input}, {}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    TranslationReadOptions how;
    // The form is fixed here instead of being told from the content, since this command takes no
    // other.
    how.format = "bin";
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status read = ReadTranslation(o.input, how, f, listener); !read) {
        return Fail(kCommand, read.failure());
    }
    const std::vector<DictRecordText> records = RecordsInFileOrder(f);
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    Report("rpkg dict from-bin: %zu records written to %s\n", records.size(), o.output.c_str());
    // Starting at 1 skips files of no or one record. Testing for "not less" catches equal
    // neighbours as well as descending ones: keys A, C, B stop at i = 2, and A, A at i = 1. One
    // note is enough, hence the break.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!(records[i - 1].eng < records[i].eng)) {
            Note(kCommand,
                 "the records are not sorted with one per key, so searches may miss "
                 "some (rpkg dict check " +
                     o.output + ")");
            break;
        }
    }
    return kExitOk;
}

}  // namespace

void AddDictFromBinCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<FromBinOptions>();
    CLI::App* cmd =
        dict.add_subcommand("from-bin", "Read a binary dictionary back into the text format");
    cmd->footer(
        "Read the binary dictionary IN with the dictionary's binary loader and write it as a\n"
        "dictionary text file, records in the order stored. A file the loader refuses is reported\n"
        "with what is wrong with its header, where that can be told.\n");
    cmd->add_option("input", o->input, "the binary dictionary")->required();
    AddOutputOptions(cmd, o->output, o->force, "the dictionary text file to write");
    // The options above are bound to fields of *o, which parsing fills after this function has
    // returned; the captured shared_ptr keeps them alive until the run.
    runs.Add(cmd, [o] { return RunFromBin(*o); });
}

}  // namespace rpkg::cli
