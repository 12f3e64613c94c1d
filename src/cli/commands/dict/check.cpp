// rpkg dict check: reads a translation in any of its forms as rpkg patch reads it and gives the
// verdict every command applies: errors (what the game would show wrongly, or translations that
// would be lost) and warnings (what a translator should look at). With a package: how the
// translation covers its subtitles, keys that match none, sources that are not the package's
// text, and keys that different subtitles share.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/original_package.h"
#include "install/package_input.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/json.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/package_subtitles.h"
#include "translation/translation_check.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {
namespace {

// Reads one translation, gathers what is wrong with it in a CheckFindings, and reports that as
// text or as JSON. RunCheck drives it: CheckFile judges the translation alone, then
// CheckAgainstPackage adds to the same findings when a package is given. The text report is
// printed in two parts around the package step, split at the index listedOfFile, while the JSON
// report is built once, after both judgements. The exit code comes from the verdict's error and
// warning counts, with --strict making warnings count as well.
const char kCommand[] = "dict check";
// What is listed of each kind of finding; -v lists everything.
constexpr std::size_t kShownPerKind = 50;

// With SIZE_MAX the limit is never reached, so -v needs no separate path for listing everything.
// It is a function because Verbose() has to be asked at run time, once the command line is known.
std::size_t ShownPerKind() {
    return Verbose() ? SIZE_MAX : kShownPerKind;
}

// An empty string means that the option was not given: an empty package skips the package step
// altogether. The parser writes into these fields, so the values set here are the defaults that
// hold when an option is absent.
struct CheckOptions {
    std::string file;
    std::string package;
    std::string variant;
    std::string format;
    std::string encoding = "auto";
    bool strict = false;
    bool json = false;
};

// Only exactly one takes the singular: 1 gives "1 warning", while 0 and 2 give "0 warnings" and "2
// warnings".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- report ----

void PrintListed(const Verdict& v, std::size_t from, std::size_t to) {
    // The range is half open and is not checked against the list, so `to` must not exceed
    // Listed().size(). With from equal to to, nothing is printed.
    for (std::size_t i = from; i < to; ++i) {
        const Finding& f = v.Listed()[i];
        std::printf("  %s: %s\n", f.severity == Severity::kError ? "error" : "warning",
                    f.message.c_str());
    }
}

// The terminal report comes in two parts: the dictionary's before the package is read, so that
// it stands when the package cannot be read, and the package's with the verdict at the end.
void PrintDictionaryPart(const CheckFindings& r) {
    Report("%s: %zu records\n", r.file.c_str(), r.records);
    // The findings before listedOfFile are printed here and those from it onwards by
    // PrintPackagePart, so that no finding appears twice.
    PrintListed(r.verdict, 0, r.listedOfFile);
}

void PrintCoverage(const CheckFindings& r, const std::string& package) {
    const Coverage& c = r.package.coverage;
    Report("%s: %u of %u subtitle keys translated", package.c_str(), c.translated, c.keys);
    // A package without subtitle keys would make this a division by zero. The 100.0 comes first so
    // that the whole calculation is done in floating point: 1 of 3 gives 33.3, where an integer
    // quotient would give 0.
    if (c.keys > 0) Report(" (%.1f%%)", 100.0 * c.translated / c.keys);
    Report("\n");
    if (c.untranslated > 0) {
        // Both wordings take the count, so the argument list is the same whichever is chosen.
        Report(c.untranslated == 1 ? "%u subtitle left untranslated:\n"
                                   : "%u subtitles left untranslated:\n",
               c.untranslated);
        // firstUntranslated may hold fewer subtitles than c.untranslated counts; the line after
        // the loop makes up the difference.
        for (const Coverage::Subtitle& s : c.firstUntranslated) {
            Report("  entry %s, key %s: %s (%s)\n",
                   rpkgpatch::ReplacementFileName(s.entryHash).c_str(), Quote(s.key).c_str(),
                   Quote(s.text).c_str(), UntranslatedReason(s.why));
        }
        // With 120 untranslated and 50 of them named, this prints "and 70 more". The comparison
        // also keeps the unsigned subtraction from wrapping round.
        if (c.untranslated > c.firstUntranslated.size()) {
            Report("  ... and %zu more\n", c.untranslated - c.firstUntranslated.size());
        }
    }
    // When no source was compared the line is left out, rather than saying "0 of 0". With 200
    // compared and 12 that differ it says 188 of 200.
    if (r.package.sourcesCompared > 0) {
        Report("%zu of %zu sources are the package's texts for their keys\n",
               r.package.sourcesCompared - r.package.sourcesDiffer, r.package.sourcesCompared);
    }
}

// Runs without a package too: only the coverage and the package's findings depend on one, while
// the counts of unlisted findings and the closing verdict end every text report that gets this
// far.
void PrintPackagePart(const CheckFindings& r, const std::string& package) {
    if (r.withPackage) {
        PrintCoverage(r, package);
        PrintListed(r.verdict, r.listedOfFile, r.verdict.Listed().size());
    }
    // Each entry pairs a kind with how many of its findings were not listed and their severity.
    // This stands outside the package condition so that findings left out of the dictionary's part
    // are accounted for as well.
    for (const auto& [kind, more] : r.verdict.NotListed()) {
        std::printf("  ... and %zu more %s: %s\n", more.first,
                    more.second == Severity::kError ? "errors" : "warnings", kind.c_str());
    }
    // Exactly one closing line is printed: no findings at all, warnings only, or at least one
    // error. The order of the tests matters, since the second branch relies on the first having
    // ruled out an empty verdict.
    const Verdict& v = r.verdict;
    if (v.Errors() + v.Warnings() == 0) {
        Report("no problems found\n");
    } else if (v.Errors() == 0) {
        // A translation with nothing to install has only warnings, yet saying that the patch
        // installs it would mislead, so that kind of finding changes the closing words.
        const bool nothing =
            std::any_of(v.Listed().begin(), v.Listed().end(),
                        [](const Finding& f) { return f.kind == kNothingToInstall; });
        std::printf("%s found; %s\n", Count(v.Warnings(), "warning", "warnings").c_str(),
                    nothing ? "there is nothing for rpkg patch to install"
                            : "rpkg patch installs it as it is");
    } else {
        // Two errors and one warning give "2 errors, 1 warning found; rpkg patch refuses it";
        // without warnings the second part is empty. The temporary strings live until the end of
        // the whole printf statement, so their c_str() pointers are still valid when it reads
        // them.
        std::printf(
            "%s%s found; rpkg patch refuses it\n", Count(v.Errors(), "error", "errors").c_str(),
            v.Warnings() == 0 ? "" : (", " + Count(v.Warnings(), "warning", "warnings")).c_str());
    }
}

// Keys are held as GBK bytes and so go through Gbk(), while the place of the record is added as an
// ordinary string.
JsonArray RecordsNamedJson(const std::vector<RecordNamed>& listed) {
    JsonArray array;
    for (const RecordNamed& n : listed) {
        array.Object(JsonObject().String("where", n.where).Gbk("key", n.key));
    }
    return array;
}

// `original` is read only when r.withPackage is set; without a package RunCheck passes one that
// was never filled in.
void PrintJsonReport(const CheckFindings& r, const std::string& package,
                     const OriginalPackage& original) {
    JsonObject json;
    json.String("file", r.file).Number("records", r.records);
    if (r.withPackage) {
        const Coverage& c = r.package.coverage;
        JsonArray untranslated;
        // The list holds only the subtitles kept in firstUntranslated, while the number
        // "untranslated" below gives the full count. A reader of the JSON can tell from the two
        // whether the list was cut.
        for (const Coverage::Subtitle& s : c.firstUntranslated) {
            untranslated.Object(JsonObject()
                                    .String("entry", rpkgpatch::ReplacementFileName(s.entryHash))
                                    .Gbk("key", s.key)
                                    .Gbk("text", s.text)
                                    .String("reason", UntranslatedReason(s.why)));
        }
        // "patched" true with "judged_against" equal to "path" means that the backup was not what
        // the check used. Hidden records are part of unusedRecords and are subtracted, so that the
        // two numbers do not overlap: 10 unused with 3 hidden are reported as 7 unmatched and 3
        // hidden.
        json.Object(
            "package",
            JsonObject()
                .String("path", package)
                .Bool("patched", original.from != RebuiltFrom::kThePackage)
                .String("judged_against",
                        original.from == RebuiltFrom::kItsBackup ? original.backup : package)
                .Number("subtitle_keys", c.keys)
                .Number("translated", c.translated)
                .Number("untranslated", c.untranslated)
                .Array("untranslated_subtitles", untranslated)
                .Number("unmatched_keys", c.unusedRecords - c.hiddenRecords)
                .Array("unmatched", RecordsNamedJson(r.package.unmatched))
                .Number("hidden_keys", c.hiddenRecords)
                .Array("hidden", RecordsNamedJson(r.package.hidden))
                .Number("sources_compared", r.package.sourcesCompared)
                .Number("sources_differ", r.package.sourcesDiffer));
    } else {
        // The member is written as null rather than left out, so that it is present in every
        // report.
        json.Null("package");
    }
    JsonArray problems;
    // Findings of the file and of the package go into one array in the order they were listed; the
    // split that the text report makes is not needed here.
    for (const Finding& f : r.verdict.Listed()) {
        problems.Object(
            JsonObject()
                .String("kind", f.kind)
                .String("severity", f.severity == Severity::kError ? "error" : "warning")
                .String("message", f.message));
    }
    // "problem_count" is taken from the verdict and not from the array's length, as the array may
    // be cut. "ok" looks at errors alone, so under --strict it can be true while the exit code is
    // 1.
    json.Array("problems", problems)
        .Number("problem_count", r.verdict.Errors() + r.verdict.Warnings())
        .Number("errors", r.verdict.Errors())
        .Number("warnings", r.verdict.Warnings())
        .Bool("ok", r.verdict.Errors() == 0);
    PrintJson(json);
}

// ---- run ----

int RunCheck(const CheckOptions& o) {
    TranslationFile file;
    TerminalListener listener(kCommand);
    // A failure here or in the package step returns before PrintJsonReport, so with --json a
    // script must be ready for a run that prints no object.
    if (Status read = ReadTranslation(o.file, {o.format, o.encoding, true}, file, listener);
        !read) {
        return Fail(kCommand, read.failure());
    }
    NoteTranslationRead(listener, file);
    CheckFindings r(ShownPerKind());
    // The file has to be judged before the package: the text report prints everything up to
    // listedOfFile now and takes what follows as the package's findings.
    CheckFile(file, r);
    if (!o.json) PrintDictionaryPart(r);

    OriginalPackage original;
    if (!o.package.empty()) {
        // Judged against what rpkg patch rebuilds, which for a patched package is its original.
        rpkgpatch::PackageInfo info;
        // Fills both `original`, which says what the package is judged from, and `info`, which
        // CheckAgainstPackage reads below.
        if (Status opened = OpenWhatPatchRebuilds(o.package, o.variant, original, info); !opened) {
            return Fail(kCommand, opened.failure());
        }
        TellPatched(original, o.package, "judged against",
                    "its subtitles are translated already, so sources made for the original do "
                    "not match them and keys made for the original miss the subtitles that the "
                    "patch moved; it is judged as it is. rpkg patch refuses to patch it again "
                    "without --force: put the original back (rpkg restore, or the game's own file "
                    "check) and check against that",
                    listener);
        if (Status judged = CheckAgainstPackage(file, info, r); !judged) {
            return Fail(kCommand, judged.failure());
        }
    }
    if (o.json) {
        PrintJsonReport(r, o.package, original);
    } else {
        PrintPackagePart(r, o.package);
    }
    // Two warnings and no error give exit code 0, but 1 with --strict. Errors refuse the file
    // either way.
    const bool failed = r.verdict.Errors() > 0 || (o.strict && r.verdict.Warnings() > 0);
    return failed ? kExitRefused : kExitOk;
}

}  // namespace

// The parser keeps references to the option fields and writes them after this function has
// returned, so the struct is on the heap. The copy of the pointer in the registered lambda keeps
// it alive, which means that `runs` must outlive the parsing.
void AddDictCheckCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "check", "Report what is wrong with a translation, and how it covers a package");
    cmd->footer(
        "Read FILE as rpkg patch reads it (a dictionary text file, a translated PO, POT or CSV\n"
        "file, a binary dictionary; UTF-16 text by its content) and give the verdict that rpkg\n"
        "patch, merge, pack and dict import apply. Records are named by where they stand\n"
        "(round.po line 12, dict.txt record 3).\n"
        "\n"
        "Errors: a NUL byte (the text ends there), a parse error (the dictionary's own message,\n"
        "with the record), a marker line out of place, with its line (misspelt, or ending in LF\n"
        "inside a CR LF text, so that a record takes another record's texts or is never read; a\n"
        "remark keeps the markers it holds), a marker inside a text of a CSV or PO file, records\n"
        "the lookups never reach (duplicate keys, out of order: rpkg dict sort fixes both), CHI\n"
        "texts outside the game's character set (GBK without the euro sign and the user-defined\n"
        "areas) with the offending bytes, a dictionary text whose markers end in LF (rpkg dict\n"
        "convert writes it as the patch reads it; a UTF-8 or UTF-16 one is read as its GBK\n"
        "conversion, with a note).\n"
        "\n"
        "Warnings: records out of order that the lookups still find, keys with blanks at either\n"
        "end (lookups trim their key, so it is never found), PO entries without msgctxt (rpkg\n"
        "dict import --package gives their keys back), a CSV or PO file with no translated\n"
        "record (nothing to install).\n"
        "\n"
        "With --package: how many of the package's subtitle keys it translates and the subtitles\n"
        "it leaves untranslated, with entry, key, current text and why (no record, a record the\n"
        "lookups miss, a CHI that is the current text as in an untouched template; the first 50\n"
        "named, -v all); how many sources are the package's texts; warnings for keys that match\n"
        "no subtitle, for sources (PO msgid, CSV source) that are not the package's text for\n"
        "their key (a spreadsheet's formula results, a file made for another version), for line\n"
        "breaks other than the subtitle's and for keys that subtitles with different texts share;\n"
        "errors for a translation none of whose keys matches a subtitle and for one whose sources\n"
        "mostly differ from the package's texts. A package patched already is judged as rpkg\n"
        "patch rebuilds it: against its original PACKAGE.bak (a note says so); where no original\n"
        "is at hand, a warning says what its texts are.\n"
        "\n"
        "Exit 1 when there are errors (with --strict, warnings too); 0 otherwise.\n");
    cmd->add_option("file", o->file, "the translation: dictionary text, .po, .pot, .csv or binary")
        ->required();
    cmd->add_option("--package", o->package, "a package to check the keys and sources against");
    AddVariantOption(cmd, o->variant);
    // The parser rejects a name outside this list, so RunCheck sees one of these five or the empty
    // string.
    cmd->add_option("--format", o->format,
                    "the file's form when its name and content do not say it")
        ->check(CLI::IsMember({"txt", "po", "pot", "csv", "bin"}));
    cmd->add_option("--encoding", o->encoding,
                    "the text's encoding: auto (UTF-8, UTF-16 by its byte-order mark or content, "
                    "GBK for a dictionary text), utf-8, gbk, utf-16, utf-16le, utf-16be")
        ->check(CLI::IsMember(kExchangeEncodings));
    cmd->add_flag("--strict", o->strict, "exit 1 on warnings too");
    // The 50 is written out here and in the footer, so a change to kShownPerKind has to be made in
    // both texts too.
    cmd->add_flag("--json", o->json,
                  "print one JSON object instead: file, records, package (null without "
                  "--package; else path, patched, judged_against (the path or its .bak), "
                  "subtitle_keys, translated, untranslated, "
                  "untranslated_subtitles [{entry, key, text, reason}], unmatched_keys, "
                  "unmatched [{where, key}], hidden_keys, hidden, sources_compared, "
                  "sources_differ), problems [{kind, severity, message}], problem_count, "
                  "errors, warnings, ok (no errors). Lists hold the first 50 of each kind, as "
                  "the text does; -v lists all");
    runs.Add(cmd, [o] { return RunCheck(*o); });
}

}  // namespace rpkg::cli
