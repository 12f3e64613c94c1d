// rpkg merge: carries a translation over to a new version of the game (translation/carry.h has
// the rule) as a dictionary (txt) or a template (csv, po). A carry for review is marked: its
// remark begins with "review: ", a PO entry is fuzzy (installed only once a reviewer has cleared
// the flag), the CSV's column `review` holds "timing changed". Options, wiring and reports here.
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "commands/say.h"
#include "install/files.h"
#include "install/original_package.h"
#include "install/output_guard.h"
#include "install/package_input.h"
#include "terminal/json.h"
#include "terminal/terminal.h"
#include "translation/carry.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/shared_keys.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::PackageInfo;

// Runs a merge in stages, each of which must succeed before the next begins. ResolveMerge refuses
// clashing options, opens both packages and judges the old dictionary; CarryOver then matches the
// old translations to the new package's subtitles, WriteMerged writes the result, and one of two
// reports describes it. Nothing is written until the inputs are accepted and the carry is
// complete, and nothing is reported as done until the output is written. The translations and the
// carried records belong to RunMerge; the report merely points at them.
const char kCommand[] = "merge";

struct MergeOptions {
    std::string oldPackage;
    std::string oldDict;
    std::string oldVariant;
    std::string package;
    std::string variant;
    std::string output;
    bool force = false;
    bool json = false;
    // How DICT is to be read, handed as it is to LoadTranslation.
    TranslationReadOptions how;
};

// What the merge reads: the two packages and the old dictionary.
struct MergeInputs {
    PackageInfo oldInfo, newInfo;
    // RunMerge dereferences its text.dict without a check and so relies on ResolveMerge having
    // returned kExitOk.
    TranslationFile oldDict;
};

// ---- resolve ----

// The two packages and the old dictionary read, and the dictionary judged.
int ResolveMerge(const MergeOptions& o, MergeInputs& in, RunListener& listener) {
    // Refused before the packages are read, with the exit code for usage errors in place of the
    // one Fail returns.
    if (o.json && o.output == "-") {
        Fail(kCommand,
             "--json and -o - both want the standard output; write the dictionary to a file");
        return kExitUsage;
    }
    // The first list holds all three inputs, the second the packages among them, so DICT stands in
    // the first alone. Without this check, --force could replace an input with the merge's own
    // output.
    if (Status spared = OutputSparesInputs(
            o.output, {{o.oldPackage, o.oldDict, o.package}, {o.oldPackage, o.package}});
        !spared) {
        return Fail(kCommand, spared.failure());
    }
    // Both packages as rpkg patch rebuilds them, which for a patched one is its original: DICT
    // was made for OLD's, and the merged dictionary is installed on PACKAGE's.
    OriginalPackage oldOriginal, newOriginal;
    if (Status opened = OpenWhatPatchRebuilds(o.oldPackage, o.oldVariant, oldOriginal, in.oldInfo);
        !opened) {
        return Fail(kCommand, opened.failure());
    }
    // The long text covers an OLD without its original. A subtitle counts as translated when its
    // record's CHI differs from its text: for a record with CHI "B", the original text "A" counts,
    // but in a patched package the text is already "B", so nothing would be carried.
    TellPatched(oldOriginal, o.oldPackage, "its subtitles are read from",
                "its subtitles are translated already, so their texts are the translations of " +
                    o.oldDict +
                    " and none of them counts as translated: nothing is carried from them. Pass "
                    "the package " +
                    o.oldDict + " was made for, unpatched",
                listener);
    if (Status opened = OpenWhatPatchRebuilds(o.package, o.variant, newOriginal, in.newInfo);
        !opened) {
        return Fail(kCommand, opened.failure());
    }
    // For PACKAGE the harm is a different one: the carry would go on, but with keys and sources of
    // the patched package, which do not fit the original that rpkg patch rebuilds.
    TellPatched(newOriginal, o.package, "its subtitles are read from",
                "its subtitles are translated already, so the new dictionary's sources are those "
                "translations and its keys are those of the patched package, which only rpkg "
                "patch --force rebuilds. Put its original back (rpkg restore, or the game's own "
                "file check) and merge into that",
                listener);
    // Any form of translation, as the dictionary the patch call would read for it.
    if (Status loaded = LoadTranslation(o.oldDict, o.how, in.oldDict, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    // The verdict every command applies: what it calls an error would be carried on.
    Verdict verdict;
    // Judging fills the verdict; Acceptable then turns it into the findings to print and, if the
    // file is not fit for use, the text of the refusal.
    JudgeFile(in.oldDict, verdict);
    std::string refusal;
    std::vector<Finding> said;
    const bool acceptable = Acceptable(in.oldDict, verdict, said, refusal);
    // Printed before the result is tested: findings that do not stop the merge are shown too, and
    // where it is refused, the reasons stand above the refusal.
    SayFindings(kCommand, said);
    if (!acceptable) return Fail(kCommand, refusal + "; nothing was written");
    return kExitOk;
}

// ---- run ----

// The records as a dictionary (txt) or a template (csv, po); false after reporting.
bool WriteMerged(const MergeOptions& o, const std::string& format, const CarriedRecords& made,
                 std::size_t& withoutText) {
    // An empty format means the dictionary text format; csv and po take the path below.
    if (format.empty()) {
        std::vector<DictRecordText> records = DictRecordsOf(made.Records());
        std::size_t dropped = 0;
        const std::vector<Failure> unsorted = SortRecords(records, "first", dropped);
        // SortRecords answers with a list of failures, and an empty list means success. All of
        // them are reported at once, and the output is left untouched.
        if (!unsorted.empty()) {
            FailEach(kCommand, unsorted);
            return false;
        }
        return WriteDictionary(kCommand, records, o.output, o.force);
    }
    // Rendered whole in memory before the output is opened, so a text that cannot be rendered does
    // not cost the user an existing file, even with --force.
    const Result<RenderedTemplate> rendered = RenderCarried(format, o.package, made.Records());
    if (!rendered) {
        Fail(kCommand, rendered.failure());
        return false;
    }
    // Set on this path alone; for the text format the caller's 0 stands, and no note about missing
    // PO entries follows.
    withoutText = rendered->withoutText;
    return WriteOutput(kCommand, o.output, o.force, rendered->bytes);
}

// ---- report ----

// What a merge did, for its report; withoutText counts the subtitles a PO file cannot hold.
struct MergeReport {
    // Holds "txt" where ExchangeFormatOf gives an empty string, so that the reports can print and
    // compare it directly.
    std::string output, format;  // format: "txt", "csv" or "po"
    // This and the next pointer are borrowed from locals of RunMerge, and both report functions
    // dereference them without a check.
    const OldTranslations* old = nullptr;
    const CarriedRecords* made = nullptr;
    std::size_t withoutText = 0;
};

void PrintJsonReport(const MergeReport& r) {
    const CarryCounts& counts = r.made->Counts();
    JsonObject summary;
    summary.String("output", r.output)
        .String("format", r.format)
        .Number("keys", r.made->Records().size())
        .Number("movies", counts.movies)
        .Number("carried_exactly", counts.exact)
        .Number("carried_for_review", counts.retimed)
        .Number("untranslated", counts.untranslated)
        .Number("old_translations", r.old->All().size())
        .Number("not_placed", r.old->NotPlaced())
        .Array("not_placed_translations", NotPlacedJson(*r.old))
        .Number("shared_keys", r.made->Shared().Keys())
        .Number("left_out_without_text", r.withoutText);
    // One element per carried record, which can be thousands, hence only with -v. RunMerge turns
    // the listener's own telling of the carries off for --json, so they do not appear twice.
    if (Verbose()) summary.Array("records", CarriesJson(r.made->Records()));
    PrintJson(summary);
}

void PrintTerminalReport(const MergeReport& r) {
    // Says where a reviewer finds the mark in the format written: for po the line reads (fuzzy,
    // remark begins with "review: "), for csv it names the column review, for txt it begins with
    // Remark00.
    const std::string marked = std::string(r.format == "po"    ? "fuzzy, remark"
                                           : r.format == "csv" ? "column review, remark"
                                                               : "Remark00") +
                               " begins with \"review: \"";
    const CarryCounts& counts = r.made->Counts();
    Report("rpkg merge: %zu subtitle keys of %zu movies written to %s\n", r.made->Records().size(),
           counts.movies, r.output.c_str());
    Report("  %-30s %zu\n", "carried exactly", counts.exact);
    Report("  %-30s %zu (%s)\n", "carried, timing changed", counts.retimed, marked.c_str());
    Report("  %-30s %zu\n", "untranslated", counts.untranslated);
    Report("  %-30s %zu of %zu\n", "old translations not placed", r.old->NotPlaced(),
           r.old->All().size());
    for (const OldTranslation& t : r.old->All()) {
        // The placed ones are already in the counts above. The rest are listed with remark, old
        // text and translation, so that they can be found in the old package and placed by hand.
        if (t.placed) continue;
        Report("    %s: %s -> %s\n", t.source.Remark().c_str(), Quote(t.source.text).c_str(),
               Quote(t.chi).c_str());
    }
}

// Passes the exit code of ResolveMerge on unchanged, since a usage error and a refusal differ
// there; later failures are refusals.
int RunMerge(const MergeOptions& o) {
    const std::string format = ExchangeFormatOf(o.output);
    MergeInputs in;
    TerminalListener listener(kCommand);
    const int resolved = ResolveMerge(o, in, listener);
    if (resolved != kExitOk) return resolved;

    // Declared in this order because the carried records are built on the old translations, and
    // both have to live until the report is printed.
    OldTranslations old(*in.oldDict.text.dict);
    CarriedRecords made(old);
    // With --json, the report holds the carries instead.
    const CarryTold told{o.oldDict, o.oldPackage, Verbose() && !o.json};
    // Fills made with the new package's records and settles which old translations were placed, so
    // neither may be reported on before this call.
    if (Status carried = CarryOver(in.oldInfo, in.newInfo, old, made, told, listener); !carried) {
        return Fail(kCommand, carried.failure());
    }
    // Checked before WriteMerged: with --force, an existing dictionary would otherwise be replaced
    // by one without records.
    if (made.Records().empty()) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing to "
                                  "translate; no dictionary was written");
    }
    // Initialised by position: output, format, old, made, with withoutText left at 0. Reordering
    // the members of MergeReport means changing this line too.
    MergeReport r{o.output, format.empty() ? "txt" : format, &old, &made};
    // WriteMerged has already said what went wrong, so only the exit code is left to give.
    if (!WriteMerged(o, format, made, r.withoutText)) return kExitRefused;
    if (o.json) {
        PrintJsonReport(r);
    } else {
        PrintTerminalReport(r);
    }
    // What the report leaves to notes: the subtitles a PO file cannot hold, and keys shared by
    // subtitles of different texts.
    if (r.withoutText > 0) {
        Note(kCommand, std::to_string(r.withoutText) +
                           " subtitles without text have no PO entry: gettext keeps the empty "
                           "msgid for the file's header (the csv and txt formats carry them)");
    }
    NoteSharedKeys(listener, made.Shared());
    return kExitOk;
}

}  // namespace

// Options are bound to *o here and read in RunMerge after parsing. The two packages have separate
// variant fields, because OLD and PACKAGE are detected, or overridden, independently of each
// other.
void AddMergeCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<MergeOptions>();
    CLI::App* cmd =
        app.add_subcommand("merge", "Carry a translation over to a new version of a package");
    cmd->footer(
        "Write the dictionary of PACKAGE (a new version of the game's package) from OLD, the\n"
        "package the dictionary DICT was made for (a patched one: its .bak, see below), and\n"
        "DICT. Subtitle keys name a chunk's place, so an update that changes a movie gives its\n"
        "subtitles new keys; what survives is their texts. Every subtitle of PACKAGE whose text\n"
        "is the text of a subtitle that DICT translated in OLD takes that translation: exactly\n"
        "when its language, time unit, start and duration are the same, otherwise marked for\n"
        "review (its Remark00 begins with \"review: the timing changed\" and names the old\n"
        "timing). Every other subtitle keeps its current text, as in rpkg keys. An old subtitle\n"
        "counts as translated when its key finds a record of DICT whose CHI differs from its\n"
        "text. A patched OLD or PACKAGE is read as rpkg patch rebuilds it: its original\n"
        "PACKAGE.bak (a note says so; a warning says what its texts are where none is at hand).\n"
        "\n"
        "A text translated at several places takes the translation of the old subtitle in a movie\n"
        "of the same entry hash, then of the same timing, then nearest by position in its movie\n"
        "(the number of subtitles before it), then the first in the old package's entry order;\n"
        "the same inputs always give the same dictionary. The Remark00 is the new subtitle's; a\n"
        "remark of the team's own in DICT goes along as \"earlier remark: ...\".\n"
        "\n"
        "Reports the counts and every old translation that found no place (its text was cut or\n"
        "changed), with its old entry and timing (-v: every subtitle's carry). Records of DICT\n"
        "that translate no subtitle of OLD are counted in a note, and a DICT that translates none\n"
        "of them (OLD was patched) is named.\n"
        "\n"
        "OUT ending in .csv or .po is written as the template rpkg keys writes, with the carried\n"
        "translations filled in: a carry for review is fuzzy in PO (rpkg dict import and rpkg\n"
        "patch --dict leave fuzzy entries out until the flag is cleared) and has \"timing\n"
        "changed\" in the CSV's column review (the CSV readers ignore that column: clear the\n"
        "translation to leave a row out). Find the carries to review with\n"
        "  rpkg dict find OUT --text review:\n");
    cmd->add_option("package", o->package, "the new version of the package")->required();
    cmd->add_option("--old", o->oldPackage,
                    "the package DICT was made for (a patched one is read from its .bak)")
        ->required();
    cmd->add_option("--dict", o->oldDict,
                    "the translation of the old package: a dictionary text, or a translated PO, "
                    "CSV or binary file")
        ->required();
    AddEncodingOption(cmd, o->how.encoding, "DICT");
    // Set here and not by the parser, so it is true for each run of this command whether or not an
    // encoding was passed.
    o->how.encodingOption = true;
    cmd->add_option("-o,--output", o->output,
                    "the new dictionary (dictionary text format), or a .csv or .po template")
        ->required();
    cmd->add_flag("--force", o->force,
                  "replace the output file if it exists (it is never appended to)");
    AddVariantOption(cmd, o->variant);
    // Spelled out because AddVariantOption already serves PACKAGE. Left out, it keeps oldVariant
    // empty and the variant is detected.
    cmd->add_option("--old-variant", o->oldVariant, "the old package's variant, if not detected")
        ->check(CLI::IsMember({"plain", "patch"}));
    cmd->add_flag("--json", o->json,
                  "print the report as one JSON object instead: output, format, keys, movies, "
                  "carried_exactly, carried_for_review, untranslated, old_translations, "
                  "not_placed, not_placed_translations [{entry, key, language, time_unit, "
                  "start, duration, text, translation}], shared_keys, left_out_without_text; "
                  "with -v also records [{entry, key, text, carry, translation}]");
    // The lambda's copy of the shared_ptr keeps the options alive after this function returns; the
    // parser still writes into them through references.
    runs.Add(cmd, [o] { return RunMerge(*o); });
}

}  // namespace rpkg::cli
