// rpkg keys: the translation template of a package. One record per eligible subtitle chunk of
// every movie: ENG is the subtitle key exactly as the patch call forms it, CHI the chunk's
// current text (so that the untranslated template changes no wording), Remark00 the entry and
// the chunk's language, start and duration. The templates themselves are the translation
// layer's; this file holds the options, the wiring and the report of what was written.
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "install/files.h"
#include "install/original_package.h"
#include "install/output_guard.h"
#include "install/package_input.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/json.h"
#include "terminal/terminal.h"
#include "translation/shared_keys.h"
#include "translation/template_output.h"
#include "translation/templates.h"

namespace rpkg::cli {
namespace {

// Runs one of two jobs over the same opened package: SubRip files in a folder, or a single txt,
// csv or po template. RunKeys settles the format and refuses clashing options before it opens
// anything, then hands the package info to WriteSubRip or WriteTemplate. Each of those fills a
// report struct as it goes and prints it after the output is written, so a failed run ends in an
// exit code without a success line. The options sit in one shared object: the parser fills it and
// the run reads it.
const char kCommand[] = "keys";

struct KeysOptions {
    std::string package;
    std::string output;
    // Stays empty when --format is not given; TemplateFormat then goes by the output's extension.
    std::string format;
    std::string variant;
    bool force = false;
    bool json = false;
};

// What a template run wrote.
struct TemplateReport {
    std::string format;
    std::size_t subtitles = 0, records = 0, movies = 0;
    // Filled in by WriteExchangeTemplate, so it stays 0 for txt.
    std::size_t withoutText = 0;  // subtitles a PO file cannot hold
    std::size_t repeats = 0;      // subtitles whose key and text an earlier entry has
    // Borrowed from a local of WriteTemplate, so a report must not outlive that call.
    // PrintJsonReport and NoteTemplate dereference it without a check: it has to be set before
    // either runs.
    const SharedKeys* shared = nullptr;
    // Stays 0 for csv and po, which keeps the size note in NoteTemplate to txt templates.
    std::uint64_t textBytes = 0;  // the txt template's size
};

// What a SubRip run wrote.
struct SubRipReport {
    std::size_t cues = 0, movies = 0, files = 0;
    std::size_t withoutText = 0, withoutTiming = 0;
};

// ---- SubRip ----

void PrintSubRipReport(const KeysOptions& o, const SubRipReport& r) {
    Report("rpkg keys: %zu subtitles of %zu movies written to %s as %zu SubRip files\n", r.cues,
           r.movies, o.output.c_str(), r.files);
    // Both notes are left out at a count of 0, so a run that dropped nothing prints the one report
    // line.
    if (r.withoutText > 0) {
        Note(kCommand, std::to_string(r.withoutText) +
                           " subtitles without text are left out (a cue without text ends "
                           "a SubRip file)");
    }
    if (r.withoutTiming > 0) {
        Note(kCommand, std::to_string(r.withoutTiming) +
                           " subtitles with time unit 0 are left out: their start and duration "
                           "cannot be told in seconds");
    }
}

// The subtitles as SubRip files in the folder o.output: one per movie, named after its entry
// (HASH.srt), holding the movie's eligible subtitles, those the patch translates. The subtitle
// keys stay out: SubRip has no comments, and every line of a cue is shown.
int WriteSubRip(const rpkgpatch::PackageInfo& info, const KeysOptions& o) {
    // Collects the counts of movies and left-out subtitles beside the files themselves; they are
    // copied into the report once all files are written.
    SubRipCues cues;
    // The whole set of files is chosen before the folder is touched, so a package that cannot be
    // turned into SubRip files leaves no folder behind.
    Result<std::vector<SubRipFile>> chosen = SubRipFilesToWrite(info, o.package, cues);
    if (!chosen) return Fail(kCommand, chosen.failure());
    // A reference into chosen, not a copy: chosen has to stay alive until the files are written.
    std::vector<SubRipFile>& files = *chosen;
    MadeFolder made;
    // Gets the list of files as well as the folder, because without --force one existing file
    // refuses the run, and that must be known before the first is written.
    const Status folder = PrepareSubRipFolder(o.output, o.force, files, &made);
    if (!folder) return Fail(kCommand, folder.failure());
    SubRipReport r;
    WriteSubRipFiles(kCommand, o.output, o.force, files, r.files, r.cues);
    // The number of files written is the sign of failure here. With 12 files chosen and 5 written,
    // the note says "5 of 12" and the run ends with kExitRefused; the 5 files stay where they are.
    if (r.files < files.size()) {
        if (r.files > 0) {
            Note(kCommand, std::to_string(r.files) + " of " + std::to_string(files.size()) +
                               " files were written to " + o.output + " before that");
        } else {
            // Done only when no file was written; otherwise the folder holds files the note has
            // just told the user about.
            made.TakeBack();  // a folder this run made, left empty
        }
        return kExitRefused;
    }
    // Set after the check for a short run, since these counts describe the whole choice of
    // subtitles, not what a broken run managed to write.
    r.movies = cues.movies.size();
    r.withoutText = cues.withoutText;
    r.withoutTiming = cues.withoutTiming;
    PrintSubRipReport(o, r);
    return kExitOk;
}

// ---- txt, csv and po ----

// The records written: a PO file has none for the subtitles without text.
std::size_t Written(const TemplateReport& r) {
    // With 500 records of which 3 have no text, a po template counts 497, a csv or txt one 500.
    // The subtraction is unsigned, so withoutText must not exceed records.
    return r.format == "po" ? r.records - r.withoutText : r.records;
}

void PrintTemplateReport(const KeysOptions& o, const TemplateReport& r) {
    Report("rpkg keys: %zu subtitle keys of %zu movies written to %s (%s)\n", Written(r), r.movies,
           o.output.c_str(), r.format.c_str());
}

// What the report leaves to notes (with --json too): the subtitles a PO file cannot hold, the
// keys that an earlier entry gives the same text, those that subtitles of different texts
// share, and a template larger than a dictionary may be.
void NoteTemplate(const KeysOptions& o, const TemplateReport& r) {
    // The format is tested beside the count because WriteExchangeTemplate is handed withoutText
    // for csv too, where such subtitles have their row.
    if (r.format == "po" && r.withoutText > 0) {
        Note(kCommand, std::to_string(r.withoutText) +
                           " subtitles without text are left out: gettext keeps the empty msgid "
                           "for the file's header (the csv and txt templates carry them)");
    }
    if (r.repeats > 0) {
        Note(kCommand, std::to_string(r.repeats) +
                           " subtitles share their key with another movie's (the same movie in "
                           "two entries); one record translates both");
    }
    // NoteSharedKeys speaks through a listener instead of Note, since the translation layer does
    // not print by itself.
    TerminalListener listener(kCommand);
    NoteSharedKeys(listener, *r.shared);
    // A template of exactly kMaxTextSize bytes passes without a note. A larger one is still
    // written and the run still ends with kExitOk: it can be cut down to its translated records
    // before it is used.
    if (r.textBytes > rpkgpatch::MVTStringDict::kMaxTextSize) {
        Note(kCommand, o.output + " holds " + std::to_string(r.textBytes) +
                           " bytes, more than a dictionary may hold (" +
                           std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) +
                           "): rpkg patch refuses it as it is; a dictionary of only the "
                           "translated records is smaller");
    }
}

// "keys" counts what is in the file, so for po it leaves out the subtitles without text: 100
// records with 2 such subtitles give keys 98 and left_out_without_text 2.
void PrintJsonReport(const KeysOptions& o, const TemplateReport& r) {
    PrintJson(JsonObject()
                  .String("output", o.output)
                  .String("format", r.format)
                  .Number("keys", Written(r))
                  .Number("movies", r.movies)
                  .Number("subtitles", r.subtitles)
                  .Number("left_out_without_text", r.withoutText)
                  .Number("same_movie_repeats", r.repeats)
                  .Object("shared_keys", SharedKeysJson(*r.shared)));
}

// Collects the package's subtitles, tallies shared keys, sorts, writes and then reports. Each
// failure returns before the next step, so a report is printed only for a template that was
// written.
int WriteTemplate(const rpkgpatch::PackageInfo& info, const KeysOptions& o,
                  const std::string& format) {
    Template t;
    if (Status collected = t.Collect(info); !collected) return Fail(kCommand, collected.failure());
    // Checked before the output is opened: with --force, an existing template would otherwise be
    // replaced by one without records.
    if (t.Subtitles() == 0) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing "
                                  "to translate; no template was written");
    }
    // The argument limits how many shared keys are listed (the first 50, or all of them with -v).
    // The object is declared before the report that points at it and lives as long.
    SharedKeys shared(SharedKeysToList());
    t.Tally(shared);
    // Has to come before either writer: the lookups need the records in the unsigned byte order of
    // their keys. The tally is taken first, on the records as Collect left them.
    t.Sort();
    TemplateReport r;
    r.format = format;
    r.subtitles = t.Subtitles();
    r.records = t.Records();
    r.movies = t.Movies();
    r.repeats = t.Repeats();
    r.shared = &shared;
    if (format == "txt") {
        // The return value is the size written, and 0 means failure. That cannot be mistaken for
        // an empty template, because a package without subtitles has already been refused above.
        r.textBytes = WriteTextTemplate(kCommand, t, o.output, o.force);
        if (r.textBytes == 0) return kExitRefused;
    } else if (!WriteExchangeTemplate(kCommand, t, o.package, o.output, o.force, format,
                                      r.withoutText)) {
        return kExitRefused;
    }
    if (o.json) {
        PrintJsonReport(o, r);
    } else {
        PrintTemplateReport(o, r);
    }
    NoteTemplate(o, r);
    return kExitOk;
}

int RunKeys(const KeysOptions& o) {
    // Settled first because the checks below depend on it. An output of "-" has no extension, so a
    // csv template on the standard output needs --format csv.
    const std::string format = TemplateFormat(o.format, o.output);
    // Refused before the package is read. Where both reasons apply, the one about -o - is given.
    // The result of Fail is dropped on purpose: this is a usage error with its own exit code,
    // unlike the failures below.
    if (o.json && (o.output == "-" || format == "srt")) {
        Fail(kCommand, o.output == "-" ? "--json and -o - both want the standard output; write "
                                         "the template to a file"
                                       : "--json reports on a template; --format srt writes "
                                         "SubRip files, which it does not cover");
        return kExitUsage;
    }
    // The first list holds all the inputs, the second the packages among them; here both are the
    // one package. Without this check, -o PACKAGE --force could replace the package with its own
    // template.
    if (Status spared = OutputSparesInputs(o.output, {{o.package}, {o.package}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    // The template of what rpkg patch rebuilds, which for a patched package is its original:
    // the keys and texts a translation must match.
    rpkgpatch::PackageInfo info;
    // Filled by the open below and then read by TellPatched, to tell a package read from its
    // original from one whose original is not at hand.
    OriginalPackage original;
    if (Status opened = OpenWhatPatchRebuilds(o.package, o.variant, original, info); !opened) {
        return Fail(kCommand, opened.failure());
    }
    TerminalListener listener(kCommand);
    // Carries the wording for both cases: the short text for the note that the original is read
    // instead, the long one for the warning that no original was found and the texts are
    // translations.
    TellPatched(original, o.package, "its subtitles are read from",
                "the template's sources are its texts as they are, which are translated already, "
                "and its keys are those of the patched package, which only rpkg patch --force "
                "rebuilds. For a template of the original, put the original back (rpkg restore, "
                "or the game's own file check) and run rpkg keys on that",
                listener);
    // srt is the one format that writes a folder of files, so it leaves here; txt, csv and po
    // share the collecting, sorting and reporting of WriteTemplate.
    if (format == "srt") return WriteSubRip(info, o);
    return WriteTemplate(info, o, format);
}

}  // namespace

// Binds the options to fields of *o without reading them: they hold the user's values only after
// parsing, so any check that combines options belongs in RunKeys.
void AddKeysCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<KeysOptions>();
    CLI::App* cmd =
        app.add_subcommand("keys", "Write the translation template of a package's movie subtitles");
    cmd->footer(
        "Write the translation template of PACKAGE: one record per eligible subtitle chunk of\n"
        "every movie, sorted in the order the lookups need (unsigned bytes of the key). A movie\n"
        "that stands in two entries gives its keys once; the remark says \"also entry ...\". The\n"
        "format follows the output's extension (.csv, .po, .pot; anything else: txt) unless\n"
        "--format says otherwise.\n"
        "\n"
        "- txt (the dictionary text format, GBK, CR LF): ENG is the subtitle key exactly as rpkg\n"
        "patch looks it up, CHI the chunk's current text (an untranslated template changes no\n"
        "wording; translate the CHI texts), Remark00 the entry hash, language, start time and\n"
        "duration.\n"
        "- csv (UTF-8 with a byte-order mark, CR LF rows): columns key, source (the current\n"
        "text), translation (empty: fill it in) and remark.\n"
        "- po (gettext): the remark as a #. comment, msgctxt = key, msgid = the current text,\n"
        "msgstr empty; a subtitle without text has no entry (gettext keeps the empty msgid for\n"
        "the header). The header names the package as Project-Id-Version, Language: zh_CN and the\n"
        "dates (SOURCE_DATE_EPOCH fixes them). pot is the same file, a template that msgfmt\n"
        "--check and msgmerge take.\n"
        "- csv and po are UTF-8, so a subtitle text that is not GBK is refused there by name; txt\n"
        "takes its bytes as they are.\n"
        "\n"
        "Two movies laid out alike give the same keys to different texts, and one translation\n"
        "then shows for all of them: the record carries the first text, its remark names each\n"
        "other text with its entries (in po, a #. line each), and the report lists such keys (the\n"
        "first 50; -v all of them).\n"
        "\n"
        "Hand the translated file to rpkg patch --dict as it is (csv and po are converted on the\n"
        "way; empty translations are left out), or make a dictionary of it with rpkg dict import.\n"
        "\n"
        "srt (SubRip, to watch the timing in a player or subtitle editor): -o names a folder\n"
        "(created if missing) that gets one file per movie, HASH.srt after its entry, with the\n"
        "subtitles rpkg patch translates (all of language 0: chunks of other languages are not\n"
        "translated, so one file per movie holds them all). UTF-8 with a byte-order mark, CR LF\n"
        "line ends, cues numbered by start time, each ending at its start plus its duration;\n"
        "blank lines inside a text are dropped (a blank line ends a cue). The subtitle keys are\n"
        "not in the files (SubRip shows every line of a cue): a cue's entry and start time are\n"
        "those in the remark of its record in the other templates. Subtitles without text or with\n"
        "time unit 0 are left out, with a note. Every file is checked before the first is\n"
        "written: an existing one is refused unless --force.\n"
        "\n"
        "A package patched already is read as rpkg patch rebuilds it: from its original\n"
        "PACKAGE.bak (a note says so), so that the template's keys and texts are those a\n"
        "translation must match; where no original is at hand, a warning says that the texts are\n"
        "translated already.\n"
        "\n"
        "--json refuses -o - and --format srt.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file)")->required();
    AddOutputOptions(cmd, o->output, o->force,
                     "the template file to write (for srt: the folder to write the files to)");
    // IsMember tests a value that was passed, so leaving the option out is no error and keeps
    // o->format empty.
    cmd->add_option("--format", o->format,
                    "txt (the dictionary text format, GBK), csv or po (UTF-8; pot is the same "
                    "file, a PO template), or srt (SubRip files, one per movie); by default from "
                    "the output's extension (.csv, .po, .pot), else txt")
        ->check(CLI::IsMember({"txt", "csv", "po", "pot", "srt"}));
    AddVariantOption(cmd, o->variant);
    cmd->add_flag("--json", o->json,
                  "print the report as one JSON object: output, format, keys, movies, subtitles, "
                  "left_out_without_text, same_movie_repeats, shared_keys {keys, subtitles, "
                  "listed: [{key, texts: [{text, entries, subtitles}]}]}");
    // Captures the shared_ptr by value: the parser writes through references into *o after this
    // function has returned, and the copy in the lambda keeps it alive.
    runs.Add(cmd, [o] { return RunKeys(*o); });
}

}  // namespace rpkg::cli
