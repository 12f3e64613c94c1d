// rpkg dict import: a UTF-8 CSV or PO file back into a sorted dictionary text file (GBK).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "dictionaries.h"
#include "files.h"
#include "rpkgpatch/exchange_formats.h"
#include "rpkgpatch/platform.h"
#include "terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict import";

struct ImportOptions {
    std::string input;
    std::string output;
    std::string format;
    std::string keep;
    bool force = false;
};

// The size test comes first because the subtraction is unsigned: for "po" against ".po", 2 - 3
// would wrap to a huge position. The comparison is case-sensitive, so a name ending in .CSV is not
// recognised and needs --format.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The steps that can refuse the input come before WriteDictionary, so a line that does not parse
// or a text GBK lacks stops the run before the output is touched.
int RunImport(const ImportOptions& o) {
    std::string format = o.format;
    if (format.empty())
        format = EndsWith(o.input, ".csv") ? "csv" : EndsWith(o.input, ".po") ? "po" : "";
    if (format.empty()) {
        Fail(kCommand, o.input + ": say --format csv or --format po (the name ends in neither)");
        // Fail's own result is set aside here: a format that cannot be told counts as a usage
        // error.
        return kExitUsage;
    }
    std::string text, problem;
    if (!ReadFile(o.input, text, problem)) return Fail(kCommand, o.input + ": " + problem);
    // Here format is csv or po and nothing else: the option checks its value, and the guess above
    // yields one of the two or has already returned, so the second branch needs no test.
    const rpkgpatch::exchange::ParseResult parsed =
        format == "csv" ? rpkgpatch::exchange::ParseCsv(text) : rpkgpatch::exchange::ParsePo(text);
    if (!parsed.ok()) {
        return Fail(kCommand,
                    o.input + " line " + std::to_string(parsed.errorLine) + ": " + parsed.error);
    }

    std::vector<DictRecordText> records;
    records.reserve(parsed.records.size());
    for (const rpkgpatch::exchange::Record& x : parsed.records) {
        DictRecordText r;
        r.where = "line " + std::to_string(x.line);
        // Each row names a text for the message and pairs its UTF-8 source in x with its
        // destination in r. The pointers stay valid because r is moved away only after the loop
        // over this table.
        const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
            {"key", {&x.key, &r.eng}},
            {"translation", {&x.translation, &r.chi}},
            {"remark", {&x.remark, &r.remark}}};
        for (const auto& [name, io] : texts) {
            if (!rpkgpatch::platform::Utf8ToGbk(*io.first, *io.second)) {
                return Fail(kCommand,
                            o.input + " " + r.where + " (key \"" + x.key + "\"): the " + name +
                                " cannot be written in GBK: " + Utf8ToGbkProblem(*io.first));
            }
        }
        // This looks at the converted bytes, which works for the last one too: the second byte of
        // a GBK pair is 0x40 or higher, so 0x20 at the end is a real blank. The record is still
        // imported.
        if (!r.eng.empty() && (r.eng.front() == ' ' || r.eng.back() == ' ')) {
            Note(kCommand, o.input + " " + r.where + ": the key \"" + x.key +
                               "\" has blanks at its ends; lookups trim their key, so it is "
                               "never found");
        }
        records.push_back(std::move(r));
    }
    // Input can parse without error and still leave nothing, for instance a PO file whose entries
    // are all untranslated or fuzzy.
    if (records.empty()) {
        return Fail(kCommand, o.input + ": holds no translated records; no dictionary was written");
    }
    std::size_t dropped = 0;
    if (!SortRecords(kCommand, records, o.keep, dropped)) return kExitRefused;
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    std::printf("rpkg dict import: %zu records written to %s, sorted", records.size(),
                o.output.c_str());
    if (dropped > 0)
        std::printf(" (%zu with a duplicate key left out, keeping the %s)", dropped,
                    o.keep.c_str());
    std::printf("\n");
    // Told only after the dictionary is written; entries left out do not change the exit code.
    if (parsed.untranslated + parsed.fuzzy > 0) {
        Note(kCommand, std::to_string(parsed.untranslated) + " untranslated (empty msgstr) and " +
                           std::to_string(parsed.fuzzy) +
                           " fuzzy entries were left out; their subtitles keep their wording");
    }
    return kExitOk;
}

}  // namespace

void AddDictImportCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ImportOptions>();
    CLI::App* cmd =
        dict.add_subcommand("import", "Read UTF-8 CSV or gettext PO into a sorted dictionary");
    cmd->footer(
        "Read a UTF-8 CSV (header row with key, translation and remark columns) or PO file\n"
        "(msgctxt = key, msgid = remark, msgstr = translation; untranslated and fuzzy entries\n"
        "are left out) and write a dictionary text file in GBK with its records sorted for the\n"
        "searches. A text GBK cannot hold is refused with its line and character; records with\n"
        "the same key are an error unless --keep says which stays.\n");
    cmd->add_option("input", o->input, "the CSV or PO file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the dictionary text file to write");
    cmd->add_option("--format", o->format, "csv or po; by default from the input's extension")
        ->check(CLI::IsMember({"csv", "po"}));
    // Without the option o.keep stays empty, and SortRecords gets it that way.
    cmd->add_option("--keep", o->keep, "for records with the same key: keep the first or the last")
        ->check(CLI::IsMember({"first", "last"}));
    runs.Add(cmd, [o] { return RunImport(*o); });
}

}  // namespace rpkg::cli
