// rpkg patch: the safe install. The install layer's patch run does the work and says what the
// one patch call observed; this file holds the command's options, its wiring, and the report:
// the summary of a real run and the plan of a dry run (the same figures of the same call), on
// the terminal or as one JSON object.
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "install/package_input.h"
#include "install/patch_run.h"
#include "terminal/json.h"
#include "terminal/progress_bar.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/patch_dictionary.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "patch";

// The run's options, and what is the command's own: the bar and the form of the report.
struct PatchCommandOptions {
    PatchOptions run;
    // The default has to be one of the words that the --progress check accepts, because
    // ProgressModeNamed receives it as it stands when the option is not given.
    std::string progress = "auto";
    bool json = false;
};

// The result starts with a space so that it can be appended directly to a sentence: 1 of 8 gives "
// (12.5%)". With a `whole` of zero it is empty, which avoids dividing by zero and leaves the
// sentence complete without a percentage.
std::string Percent(std::uint32_t part, std::uint32_t whole) {
    if (whole == 0) return "";
    char text[32];
    // 100.0 comes first so that the whole calculation is done in double; in integers 1 / 8 would
    // be 0 and a large `part` times 100 could overflow. The longest possible text, from the
    // largest `part` over 1, has 18 characters and fits the buffer.
    std::snprintf(text, sizeof text, " (%.1f%%)", 100.0 * part / whole);
    return text;
}

void Row(const char* label, const std::string& value) {
    // Labels are padded to 22 characters, so the values line up in one column. A longer label
    // would not be cut but would push its value to the right. The value is passed as an argument,
    // not as the format, so a percent sign in it prints unchanged.
    Report("  %-22s %s\n", label, value.c_str());
}

// Every run prints the same keys: what does not apply is null, not left out, so a reader can look
// up a field without testing for it first. The names are repeated by hand in the help text of
// --json, so a field added or renamed here has to be changed there too.
void PrintJsonReport(const PatchOptions& o, const PatchReport& r) {
    const rpkgpatch::PatchResult& result = r.result;
    JsonObject summary;
    summary.String("package", r.package)
        .Bool("dry_run", o.dryRun)
        .String("variant", VariantName(r.variant))
        .Number("entries", r.entries)
        .Number("package_bytes", r.packageBytes)
        .Number("rebuilt_bytes", result.bytesWritten)
        .Seconds("seconds", r.seconds)
        .Number("entries_copied", result.entriesCopied)
        .Number("entries_replaced", result.entriesReplaced)
        .Number("movies_rewritten", result.moviesRewritten)
        .Number("entries_empty", result.entriesEmpty);
    if (o.replacements.empty()) {
        summary.Null("replacements");
    } else {
        summary.String("replacements", o.replacements);
    }
    // Stays an empty array when each file was used or no folder was given, unlike "replacements",
    // which turns to null without a folder.
    JsonArray unused;
    for (const UnusedReplacementFile& f : r.unusedFiles) {
        unused.Object(JsonObject().String("name", f.name).String("reason", f.reason));
    }
    summary.Array("files_not_used", unused);
    if (o.dict.empty()) {
        summary.Null("dictionary");
    } else {
        summary.String("dictionary", o.dict);
    }
    // Eligible subtitles are reported even without a dictionary, since the count describes the
    // package. The translated count is then set to 0 explicitly instead of being taken from the
    // result, matching the terminal report's "none translated".
    summary.Number("subtitles_eligible", result.eligibleChunks)
        .Number("subtitles_translated", o.dict.empty() ? 0 : result.translatedChunks)
        .Number("dictionary_keys", r.dictionaryKeys)
        .Number("unmatched_keys", r.unmatchedKeys);
    if (r.rebuiltFromOriginal) {
        summary.String("rebuilt_from", r.backup);
    } else {
        summary.Null("rebuilt_from");
    }
    // The path appears in two cases: --backup was asked for, or the run started from an original
    // kept earlier, which remains the backup. In the second case "rebuilt_from" and "backup" hold
    // the same path. With --dry-run and --backup it is the name the backup would get, so "dry_run"
    // must be read with it.
    if (r.rebuiltFromOriginal || o.backup) {
        summary.String("backup", r.backup);
    } else {
        summary.Null("backup");
    }
    PrintJson(summary);
}

// Both kinds of run go through the same rows with the same figures; `dry` changes mostly the
// wording, from what was done to what would be done. A new row should therefore read correctly in
// both.
void PrintTerminalReport(const PatchOptions& o, const PatchReport& r) {
    const rpkgpatch::PatchResult& result = r.result;
    const bool dry = o.dryRun;
    if (dry) {
        Report("rpkg patch: dry run, nothing was written\n");
        Row("package", r.package + " (" + VariantName(r.variant) + " variant, " +
                           std::to_string(r.entries) + " entries, " +
                           std::to_string(r.packageBytes) + " bytes)");
    } else {
        // The sizes are shortened by Bytes here, so the exact size of the rebuilt package is given
        // again in the "rebuilt size" row below.
        Report("rpkg patch: %s patched (%s variant, %u entries, %s -> %s, %.1f s)\n",
               r.package.c_str(), VariantName(r.variant), result.entryCount,
               Bytes(r.packageBytes).c_str(), Bytes(result.bytesWritten).c_str(), r.seconds);
    }
    Row(dry ? "entries to copy" : "entries copied", std::to_string(result.entriesCopied));
    // The folder is named only in a plan that replaces something; with no replacements the row is
    // just the number 0.
    Row(dry ? "entries to replace" : "entries replaced",
        std::to_string(result.entriesReplaced) +
            (dry && result.entriesReplaced > 0 ? " from " + o.replacements : ""));
    if (!o.replacements.empty()) Row("files not used", std::to_string(r.unusedFiles.size()));
    Row(dry ? "movies to rewrite" : "movies rewritten", std::to_string(result.moviesRewritten));
    Row("empty entries", std::to_string(result.entriesEmpty));
    // Without a dictionary there are no keys to match, so the "unmatched keys" row is left out
    // altogether instead of showing 0 of 0.
    if (o.dict.empty()) {
        Row("subtitles", std::to_string(result.eligibleChunks) +
                             " eligible chunks, none translated (no --dict)");
    } else {
        // With 180 of 200 chunks translated in a real run this reads "180 of 200 eligible chunks
        // translated (90.0%)". If no chunk is eligible, Percent adds nothing after the words.
        Row("subtitles", std::to_string(result.translatedChunks) + " of " +
                             std::to_string(result.eligibleChunks) + " eligible chunks " +
                             (dry ? "would be translated" : "translated") +
                             Percent(result.translatedChunks, result.eligibleChunks));
        // The pointer to rpkg dict check is added only after a real run that left keys unmatched;
        // a dry run gives the bare counts.
        Row("unmatched keys",
            std::to_string(r.unmatchedKeys) + " of " + std::to_string(r.dictionaryKeys) +
                " dictionary keys matched no subtitle" +
                (!dry && r.unmatchedKeys > 0 ? " (rpkg dict check --package lists them)" : ""));
    }
    Row("rebuilt size", std::to_string(result.bytesWritten) + " bytes");
    if (r.rebuiltFromOriginal) {
        Row("rebuilt from", r.backup + " (the original; the package was patched already)");
    }
    if (dry) {
        // The rebuild from an original is tested first because it outranks --backup: the file
        // already kept stays as it is, even if the option was given too. A plan without either
        // says "none", while a real run without either prints no backup row.
        Row("backup", r.rebuiltFromOriginal ? r.backup + " stays the original"
                      : o.backup            ? r.backup + " would keep the original"
                                            : "none (no --backup)");
    } else if (o.backup || r.rebuiltFromOriginal) {
        Row("backup", r.backup + " (rpkg restore " + r.package + " puts it back)");
    }
}

// rpkg patch with these options, the translation layer's forms and verdict included: the exit
// code, after everything was reported, the summary too.
int RunPatch(const PatchCommandOptions& o) {
    // A copy, because `o` is const and one option is still to be derived from the command line's
    // state. The run and both reports use the copy, so they agree on the options that were in
    // force.
    PatchOptions options = o.run;
    // -v: every subtitle key looked up, as it is looked up (not with --json, whose stdout is
    // the one object).
    options.listKeys = Verbose() && !o.json;
    PatchDictionary dictionary;
    TerminalListener listener(kCommand, ProgressModeNamed(o.progress));
    // This calls the install layer's function of the same name, chosen by its three arguments; it
    // is not a recursion. The dictionary and the listener are locals declared before it, so both
    // outlive the call.
    const Result<PatchReport> report = RunPatch(options, dictionary, listener);
    // A failure ends here in either form of report: with --json no summary object is printed, and
    // a caller has to look at the exit code that Fail returns.
    if (!report) return Fail(kCommand, report.failure());
    if (o.json) {
        PrintJsonReport(options, *report);
    } else {
        PrintTerminalReport(options, *report);
    }
    return kExitOk;
}

}  // namespace

void AddPatchCommand(CLI::App& app, CommandRuns& runs) {
    // The options live on the heap because the parser fills them only after this function has
    // returned, through the references handed to add_option and add_flag below. The callback at
    // the end holds a share and keeps them alive until the command runs.
    auto options = std::make_shared<PatchCommandOptions>();
    PatchOptions* o = &options->run;
    CLI::App* cmd = app.add_subcommand(
        "patch", "Install a translation into a package (replacement files, translated subtitles)");
    cmd->footer(
        "Install a translation into PACKAGE: entries whose hash names a file in --replacements\n"
        "take that file, movie subtitles are translated from --dict, and the rebuilt package\n"
        "replaces PACKAGE in one atomic rename. The dictionary file and the replacement folder\n"
        "are only read; a .csv or .po --dict (a translated template) is converted to the\n"
        "dictionary text in a private temporary folder, which goes at the end. Shows a progress\n"
        "bar on a terminal and a summary at the end: entries copied, replaced and rewritten,\n"
        "subtitle coverage, and dictionary keys that matched nothing. --dry-run goes through the\n"
        "same rebuild without writing anything, so its plan is what the real run will do.\n"
        "\n"
        "- Checked before anything is written: the package's layout, the replacement folder, the\n"
        "dictionary (a regular file that parses completely), the backup, and the verdict of rpkg\n"
        "dict check --package on the translation: its errors refuse the run (exit 1, the package\n"
        "untouched), its warnings are printed (the first 5 of each kind, then a count). Giving\n"
        "neither --dict nor --replacements is a usage error. The dictionary the call then loads\n"
        "must be the text that was judged (the same size and records), or the run stops.\n"
        "- The variant is told by the header, tables and entry offsets that fit the file; when\n"
        "both fit (a package without entries) or neither does, give --variant.\n"
        "- --backup makes PACKAGE.bak a second name of the original (a copy where no link can be\n"
        "made) before the rebuild; a failed install removes it again.\n"
        "- Patching twice: subtitle keys name chunk offsets, which a patch moves, so a package\n"
        "whose metadata says it was patched is rebuilt from the original kept as PACKAGE.bak,\n"
        "which stays the backup. Without an original at hand the command refuses (--force patches\n"
        "the patched package as it is).\n"
        "- Files of the folder that replace nothing (no entry has their name, an empty file, an\n"
        "entry without data, not a file) are named in a note after the run; a name that nearly is\n"
        "an entry's (lowercase digits, no h, an extension, leading zeros left out) gets \"did you\n"
        "mean 00000000DEADBEEFh?\".\n"
        "- --dry-run creates, writes, deletes and moves nothing; it also checks that a file can\n"
        "be created in the package's folder and that there is room for the rebuild.\n"
        "- The package is rebuilt into a temporary file beside it, removed at the end, also when\n"
        "the run is interrupted (Ctrl-C, SIGTERM, SIGHUP, a closed pipe). One rpkg at a time\n"
        "works on a package: another waits about 2 seconds, then refuses. A package given as a\n"
        "link: its target is patched and backed up beside it, and the link stays a link. The\n"
        "rebuilt package keeps the package's owner, group and permissions. The library's own\n"
        "progress line is not shown, and when the call fails its reason is printed instead of the\n"
        "library's console line.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file) to patch")->required();
    // Neither this option nor --dict is marked as required, since either alone is enough. The
    // parser therefore lets a command line with neither through, and refusing it is left to the
    // run.
    cmd->add_option("--replacements", o->replacements,
                    "folder of replacement files, each named by an entry's hash (16 hex digits "
                    "and h, as rpkg list shows)");
    cmd->add_option("--dict", o->dict,
                    "the subtitle translations: a dictionary text file, or a translated .csv or "
                    ".po file (as rpkg keys writes them; empty translations are left out)");
    AddVariantOption(cmd, o->variant);
    cmd->add_flag("--backup", o->backup,
                  "keep the original as PACKAGE.bak (refused if that exists already)");
    cmd->add_flag("--dry-run", o->dryRun,
                  "go through the whole rebuild and report the plan; write nothing");
    // The accepted names come from kExchangeEncodings, but the help text spells them out by hand,
    // so a change to that list has to be repeated in the text.
    cmd->add_option("--encoding", o->dictEncoding,
                    "the --dict file's text encoding: auto (UTF-8, UTF-16 by its byte-order mark "
                    "or content, GBK for a dictionary text), utf-8, gbk, utf-16, utf-16le, "
                    "utf-16be")
        ->check(CLI::IsMember(kExchangeEncodings));
    cmd->add_flag("--force", o->force,
                  "patch a package that was patched already although no original is at hand "
                  "(most subtitles will then stay untranslated), and install a translation "
                  "that rpkg dict check calls wrong (it says which errors it overrides)");
    cmd->add_flag("--allow-unsorted", o->allowUnsorted,
                  "install a dictionary even when some of its records can never be found (out "
                  "of order, or sharing a key)");
    // This option and --json are bound through `options`, not `o`, because they belong to the
    // command and are not part of what the install layer's run receives.
    cmd->add_option("--progress", options->progress,
                    "the progress bar: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    cmd->add_flag("--json", options->json,
                  "print the summary as one JSON object instead (fields: package, dry_run, "
                  "variant, entries, package_bytes, rebuilt_bytes, seconds, entries_copied, "
                  "entries_replaced, movies_rewritten, entries_empty, replacements, "
                  "files_not_used [{name, reason}], dictionary, subtitles_eligible, "
                  "subtitles_translated, dictionary_keys, unmatched_keys, rebuilt_from, backup; "
                  "null where there is none)");
    // The lambda captures the shared pointer by value; capturing `o` instead would leave it
    // pointing at freed options once this function returns. The options are read when the callback
    // runs, so it sees the parsed values and not the defaults of this moment.
    runs.Add(cmd, [options] { return RunPatch(*options); });
}

}  // namespace rpkg::cli
