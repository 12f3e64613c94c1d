// rpkg dict import: a translated CSV or PO file into a sorted dictionary text file (GBK).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "commands/say.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "install/package_input.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/key_restore.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {
namespace {

// Turns a translated exchange file into a sorted dictionary text. RunImport reads the records into
// one TranslationFile, judges them, optionally gives keyless entries their keys from a package,
// and then sorts and writes a copy. The steps depend on that order: the verdict is eased for the
// problems that the later steps settle, and sorting needs the final keys. The output is written
// last, so a refusal on the way leaves no dictionary behind.
const char kCommand[] = "dict import";

struct ImportOptions {
    std::string input;
    std::string output;
    // Empty unless --keep was given; then it is "first" or "last", which the option's check
    // enforces.
    std::string keep;
    std::string package, variant;  // where the keys of entries without msgctxt are found
    bool force = false;
    TranslationReadOptions how;
};

int RunImport(const ImportOptions& o) {
    CommandInputs inputs{{o.input}, {}};
    // With --package, the package joins the input among the paths that the output is checked
    // against, so that -o cannot overwrite it.
    if (!o.package.empty()) inputs = {{o.input, o.package}, {o.package}};
    if (Status spared = OutputSparesInputs(o.output, inputs); !spared) {
        return Fail(kCommand, spared.failure());
    }
    TranslationFile read;
    TerminalListener listener(kCommand);
    // ReadTranslation fills read with the records and with the counts of untranslated and fuzzy
    // entries, which the checks below use to tell an empty file from an unfinished one.
    if (Status loaded = ReadTranslation(o.input, o.how, read, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    if (read.form == "txt") {
        // A dictionary text (or a file that shows no form at all) has nothing to import.
        Fail(kCommand, o.input +
                           ": say --format csv or --format po (it reads as a dictionary text, "
                           "which rpkg dict sort sorts)");
        return kExitUsage;
    }
    // Counts decide between two outcomes that both write nothing. A CSV with just its header row
    // has 0 records and 0 left out, and ends here with a warning and success. One with 5
    // untranslated rows has 0 records and 5 left out, so it falls through to the failure below. An
    // empty binary file also goes there, because of the last condition.
    if (read.records.empty() && read.untranslated + read.fuzzy == 0 && read.form != "bin") {
        // An empty file is no mistake: there is just nothing to install.
        Warn(kCommand, o.input + ": " + NothingToInstall(read) + "; no dictionary was written");
        return kExitOk;
    }
    if (read.records.empty()) {
        // Said before the failure, so that the user sees what the reader noted about the file next
        // to the refusal.
        NoteTranslationRead(listener, read);
        return Fail(kCommand, o.input + ": holds no " +
                                  (read.form == "bin" ? "records" : "translated records") +
                                  "; no dictionary was written");
    }
    // The verdict every command applies. Records of one key are for --keep to settle, and
    // entries without their key for --package; what is left would be written as it is and
    // installed wrongly.
    Verdict verdict;
    // The verdict has to be adjusted between JudgeFile and Acceptable, since Acceptable decides
    // from what is left in it. Unreachable records are merely downgraded, because SortRecords
    // below puts the records in order and handles equal keys. Entries without a key are dropped
    // from the verdict when a package is given, because RestoreKeys then gives them a key or
    // leaves them out.
    JudgeFile(read, verdict);
    verdict.Downgrade(kUnreachableRecords);
    if (!o.package.empty()) verdict.Drop(kEntriesWithoutKey);
    std::string refusal;
    std::vector<Finding> said;
    const bool acceptable = Acceptable(read, verdict, said, refusal);
    // The findings are printed before the result is acted on, so they appear for a refused file as
    // well as for an accepted one.
    SayFindings(kCommand, said);
    if (!acceptable) return Fail(kCommand, refusal + "; no dictionary was written");
    // Without a package the verdict's warnings have said what entries without their key are.
    if (!o.package.empty() && HasKeylessRecords(read.records)) {
        // The package is opened just for records that lack a key. When none does, --package has no
        // effect on the result and the package is not read.
        rpkgpatch::PackageInfo info;
        if (Status opened = OpenPackage(o.package, o.variant, info); !opened) {
            return Fail(kCommand, opened.failure());
        }
        // RestoreKeys works on read.records itself: it fills in keys and removes the entries it
        // cannot match to one key. What follows must therefore use the list as it stands after
        // this call.
        const Result<KeysRestored> restored = RestoreKeys(info, o.package, read.records);
        if (!restored) return Fail(kCommand, restored.failure());
        Report("rpkg %s: %s\n", kCommand, restored->report.c_str());
        if (!restored->leftOut.empty()) Note(kCommand, restored->leftOut);
    }
    // The list was not empty before, but restoring keys can leave out all that it held. Without
    // this second check an empty dictionary would be written and reported as a success.
    if (read.records.empty()) {
        return Fail(kCommand,
                    o.input + ": none of its entries has a key; no dictionary was written");
    }
    // A copy is sorted, so read keeps its records and counts for NoteTranslationRead at the end.
    std::vector<DictRecordText> records(read.records.begin(), read.records.end());
    std::size_t dropped = 0;
    // SortRecords reorders the vector in place and returns its failures; an empty result means
    // success. With --keep last, two records of key K become one, the later, and dropped is 1.
    // Without --keep the same pair comes back as a failure and nothing is written.
    const std::vector<Failure> unsorted = SortRecords(records, o.keep, dropped, o.input);
    if (!unsorted.empty()) return FailEach(kCommand, unsorted);
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    Report("rpkg dict import: %zu records of %s written to %s, sorted", records.size(),
           o.input.c_str(), o.output.c_str());
    // A record can be dropped just when --keep was given, so the word printed here is "first" or
    // "last". The line is built in pieces, and the newline below ends it in either case.
    if (dropped > 0)
        Report(" (%zu with a duplicate key left out, keeping the %s)", dropped, o.keep.c_str());
    Report("\n");
    NoteTranslationRead(listener, read);
    return kExitOk;
}

}  // namespace

void AddDictImportCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ImportOptions>();
    CLI::App* cmd =
        dict.add_subcommand("import", "Read a translated CSV or PO file into a sorted dictionary");
    cmd->footer(
        "Read a translated CSV or PO file and write a dictionary text file in GBK, its records\n"
        "sorted for the searches.\n"
        "\n"
        "- CSV: the columns are found by name in the header row (key, source, translation,\n"
        "remark, in any order; source and remark may be missing; other columns are ignored). A\n"
        "header separated by semicolons or tabs (a spreadsheet's CSV in some locales) sets that\n"
        "separator; rows may end in CR LF or LF; blank lines are skipped; a row with another\n"
        "number of fields than the header is an error with its line.\n"
        "- PO: msgctxt = key (an entry without one takes its msgid, with a warning), msgstr =\n"
        "translation, #. comments = remark; obsolete entries (#~) are ignored; plural entries and\n"
        "charsets other than UTF-8 and GBK are refused; a charset the bytes contradict is named.\n"
        "\n"
        "An empty translation (CSV cell, msgstr) means not translated: the record is left out and\n"
        "counted, so its subtitle keeps its wording; fuzzy PO entries are left out too, and a\n"
        "file with no translation at all makes no dictionary.\n"
        "\n"
        "A file is read as UTF-8 (a byte-order mark skipped; UTF-16 recognised by its byte-order\n"
        "mark or its zero bytes); --encoding reads a GBK or UTF-16 one (utf-16 without a mark is\n"
        "little-endian, Windows' \"Unicode\"). A file that is not UTF-8 but reads as GBK is\n"
        "refused with a message that names --encoding gbk. One that reads both as UTF-8 and as\n"
        "GBK is read as its texts say (translations in Chinese, sources in Latin, Greek or\n"
        "Cyrillic letters), or refused with a line in both readings. A text GBK cannot hold is\n"
        "refused with its line and character, and so is one that would break the dictionary's\n"
        "text format (its section's end marker, a NUL); records with the same key are an error\n"
        "naming both lines unless --keep says which stays. The form is told by the file's\n"
        "content (a spreadsheet's\n"
        "\"Unicode text\" named .txt is a UTF-16 CSV); a binary dictionary is read too, a\n"
        "dictionary text is refused (exit 2: rpkg dict sort sorts it). A translation whose source\n"
        "breaks its lines with CR LF gets CR LF in its lines too, one whose source uses LF gets\n"
        "LF.\n"
        "\n"
        "A PO file whose entries lost their msgctxt (some converters and editors drop it) has\n"
        "subtitle texts where the keys were: --package PACKAGE gives each such entry the key of\n"
        "PACKAGE whose subtitles have its msgid, when exactly one key has it (the same movie in\n"
        "two entries is one key); the entries whose text several keys have, or no subtitle, are\n"
        "listed and left out. -o may not name the package.\n");
    cmd->add_option("input", o->input, "the CSV or PO file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the dictionary text file to write");
    // "txt" is not among the choices, so a file reaches the dictionary text refusal in RunImport
    // through detection and not through this option.
    cmd->add_option("--format", o->how.format,
                    "csv, po or pot (a PO template), or bin; by default from the content, else "
                    "the input's extension")
        ->check(CLI::IsMember({"csv", "po", "pot", "bin"}));
    AddEncodingOption(cmd, o->how.encoding, "the input");
    // Set while the command is registered, not when --encoding is parsed, so it says that this
    // command has the option and not that the user gave it.
    o->how.encodingOption = true;
    cmd->add_option("--package", o->package,
                    "the package the PO file was made for: entries without msgctxt get the key "
                    "whose subtitles have their msgid as their text, if exactly one key has it");
    AddVariantOption(cmd, o->variant);
    // The check applies to a value that was typed; leaving the option out keeps the string empty,
    // which SortRecords takes as the order to report equal keys.
    cmd->add_option("--keep", o->keep, "for records with the same key: keep the first or the last")
        ->check(CLI::IsMember({"first", "last"}));
    runs.Add(cmd, [o] { return RunImport(*o); });
}

}  // namespace rpkg::cli
