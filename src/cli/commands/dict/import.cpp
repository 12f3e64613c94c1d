// rpkg dict import: a translated CSV or PO file into a sorted dictionary text file (GBK).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict import";

struct ImportOptions {
    std::string input;
    std::string output;
    std::string format;
    std::string keep;
    std::string encoding = "auto";
    bool force = false;
};

int RunImport(const ImportOptions& o) {
    if (!OutputSparesInputs(kCommand, o.output, {{o.input}, {}})) return kExitRefused;
    if (o.format.empty() && ExchangeFormatOf(o.input).empty()) {
        Fail(kCommand, o.input + ": say --format csv or --format po (the name ends in neither)");
        return kExitUsage;
    }
    ExchangeRecords read;
    if (!ReadExchangeRecords(kCommand, o.input, o.format, o.encoding, read)) return kExitRefused;
    std::vector<DictRecordText>& records = read.records;
    if (records.empty()) {
        NoteLeftOut(kCommand, o.input, read);
        return Fail(kCommand, o.input + ": holds no translated records; no dictionary was written");
    }
    std::size_t dropped = 0;
    if (!SortRecords(kCommand, records, o.keep, dropped, o.input)) return kExitRefused;
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    Report("rpkg dict import: %zu records of %s written to %s, sorted", records.size(),
           o.input.c_str(), o.output.c_str());
    if (dropped > 0)
        Report(" (%zu with a duplicate key left out, keeping the %s)", dropped, o.keep.c_str());
    Report("\n");
    NoteLeftOut(kCommand, o.input, read);
    return kExitOk;
}

}  // namespace

void AddDictImportCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ImportOptions>();
    CLI::App* cmd =
        dict.add_subcommand("import", "Read a translated CSV or PO file into a sorted dictionary");
    cmd->footer(
        "Read a CSV (header row naming key, source, translation and remark; source and remark\n"
        "may be missing) or a PO file (msgctxt = key, msgstr = translation, #. comments =\n"
        "remark) and write a dictionary text file in GBK, its records sorted for the searches.\n"
        "An empty translation (CSV cell, msgstr) means not translated: the record is left out\n"
        "and counted, so its subtitle keeps its wording; fuzzy PO entries are left out too.\n"
        "A CSV is read as UTF-8 (a byte-order mark skipped; CR LF or LF rows; a UTF-16\n"
        "byte-order mark is recognised by itself); --encoding reads a GBK or UTF-16 one. A text\n"
        "GBK cannot hold is refused with its line and character; records with the same key are\n"
        "an error unless --keep says which stays.\n");
    cmd->add_option("input", o->input, "the CSV or PO file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the dictionary text file to write");
    cmd->add_option("--format", o->format, "csv or po; by default from the input's extension")
        ->check(CLI::IsMember({"csv", "po"}));
    cmd->add_option("--encoding", o->encoding,
                    "the CSV's encoding: auto (UTF-8, or UTF-16 by its byte-order mark), utf-8, "
                    "gbk, utf-16 (little-endian without a mark), utf-16le, utf-16be")
        ->check(CLI::IsMember(kExchangeEncodings));
    cmd->add_option("--keep", o->keep, "for records with the same key: keep the first or the last")
        ->check(CLI::IsMember({"first", "last"}));
    runs.Add(cmd, [o] { return RunImport(*o); });
}

}  // namespace rpkg::cli
