// rpkg dict sort: rewrites a dictionary with its records in the order the searches need.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "commands/say.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

// Loads a dictionary or another form of translation, sorts its records by key and writes them as
// dictionary text. RunSort takes the records in file order, lets SortRecords reorder them and
// settle equal keys, and passes the same vector on to WriteDictionary. Nothing is written until
// loading and sorting have both succeeded.
const char kCommand[] = "dict sort";

struct SortOptions {
    std::string input;
    std::string output;
    std::string keep;
    bool force = false;
    TranslationReadOptions how;
};

int RunSort(const SortOptions& o) {
    if (Status spared = OutputSparesInputs(o.output, {{o.input}, {}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status loaded = LoadTranslation(o.input, o.how, f, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    // File order matters here, because "first" and "last" in --keep mean the place in IN. The
    // vector is not const, as the sort changes it.
    std::vector<DictRecordText> records = RecordsInFileOrder(f);
    std::size_t dropped = 0;
    // The input's name is passed on just for a file that was converted from another form.
    const std::vector<Failure> unsorted =
        SortRecords(records, o.keep, dropped, f.Converted() ? o.input : "");
    // The sort may find several faults, and all of them are reported in one run. With --keep
    // first, keys B, A, B give A, B with the earlier B, and dropped is 1.
    if (!unsorted.empty()) return FailEach(kCommand, unsorted);
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    Report("rpkg dict sort: %zu records written to %s", records.size(), o.output.c_str());
    if (dropped > 0)
        Report(" (%zu with a duplicate key left out, keeping the %s)", dropped, o.keep.c_str());
    Report("\n");
    return kExitOk;
}

}  // namespace

void AddDictSortCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<SortOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "sort", "Write a dictionary with its records in the order the searches need");
    cmd->footer(
        "Write the records of IN to a fresh file OUT in the search order (unsigned bytes of the\n"
        "ENG key). Texts are kept byte for byte. Records with the same key are an error that\n"
        "names both, unless --keep says which stays (the first or last in IN). IN may be any\n"
        "form of translation (a PO, CSV or binary file, UTF-16 text; told by its content): its\n"
        "records are written as the dictionary text rpkg patch makes of it.\n");
    cmd->add_option("input", o->input, "the dictionary (or translation) file to sort")->required();
    AddOutputOptions(cmd, o->output, o->force, "the sorted dictionary to write");
    cmd->add_option("--keep", o->keep, "for records with the same key: keep the first or the last")
        ->check(CLI::IsMember({"first", "last"}));
    AddEncodingOption(cmd, o->how.encoding, "IN");
    // Fixed for this command, whether or not --encoding is typed; the chosen encoding itself is in
    // how.encoding.
    o->how.encodingOption = true;
    runs.Add(cmd, [o] { return RunSort(*o); });
}

}  // namespace rpkg::cli
