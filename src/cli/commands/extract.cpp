// rpkg extract: entries' data as files named as replacement files are, so that a resource can be
// edited and put back with rpkg patch --replacements. The data is what the patch call copies of
// the entry (from its offset to the next entry's), streamed from the package to each file
// (install/extract_run.h); this file holds the options, the wiring and the report.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/extract_run.h"
#include "install/interrupt.h"
#include "install/output_guard.h"
#include "install/package_input.h"
#include "platform/system.h"
#include "rpkgpatch/package_info.h"
#include "terminal/progress_bar.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::EntryInfo;
using rpkgpatch::PackageInfo;

// Copies the data of chosen package entries to files in a folder, one at a time through a shared
// buffer. ResolveExtract makes the checks that need no data, chooses the entries and creates the
// folder as its last step. RunExtract then opens the reader, extracts each selected entry and
// stops at the first failure. The selected entries are pointers that rely on the PackageInfo held
// by RunExtract, while MadeFolder remembers what must be removed if no file gets written.
const char kCommand[] = "extract";

struct ExtractOptions {
    std::string package;
    std::vector<std::string> hashes;
    std::string output;
    std::string variant;
    std::string progress = "auto";
    bool movies = false;
    bool all = false;
    bool force = false;
};

// ---- resolve ----

// The package read, the entries chosen, and the folder ready for their files (`made` knows what
// of it this run made).
int ResolveExtract(const ExtractOptions& o, PackageInfo& info,
                   std::vector<const EntryInfo*>& selected, MadeFolder& made) {
    if (Status spared = OutputSparesInputs(o.output, {{o.package}, {o.package}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    // None of the three choices is required by the parser, so their absence is caught here, before
    // the package is opened.
    if (o.hashes.empty() && !o.movies && !o.all) {
        Fail(kCommand, "name the entries to extract: their hashes, --movies or --all");
        return kExitUsage;
    }
    if (Status opened = OpenPackage(o.package, o.variant, info); !opened) {
        return Fail(kCommand, opened.failure());
    }
    Result<ChosenEntries> chosen = ChooseEntries(o.package, info, {o.hashes, o.movies, o.all});
    if (!chosen) return Fail(kCommand, chosen.failure());
    // The notes come before the check for an empty selection, so the user learns which entries
    // were left out even when none remains.
    for (const std::string& note : chosen->notes) Note(kCommand, note);
    // The vector is moved out because chosen ends with this function. The pointers in it are used
    // by the caller afterwards, so info must stay alive and unchanged until extraction is over.
    selected = std::move(chosen->entries);
    if (selected.empty()) {
        return Fail(kCommand, o.package + ": no entry with data was chosen; nothing was written");
    }
    // All the targets are looked at before the first is written, so one existing file refuses the
    // run instead of leaving it half done. With --force this check is skipped.
    if (!o.force) {
        const Status free = TargetsAreFree(o.output, selected);
        if (!free) return Fail(kCommand, free.failure());
    }
    // This has to come before MakeFolder, which would otherwise be asked for a folder named "-".
    if (o.output == "-") {
        return Fail(kCommand, "-o -: extract writes a folder of files, not to the standard output");
    }
    // Done last, so that none of the refusals above leaves a new folder behind.
    const Status folder = MakeFolder(o.output, &made);
    if (!folder) return Fail(kCommand, folder.failure());
    return kExitOk;
}

// ---- run and report ----

int RunExtract(const ExtractOptions& o) {
    // Declared ahead of selected, whose pointers depend on it.
    PackageInfo info;
    std::vector<const EntryInfo*> selected;
    MadeFolder made;
    const int resolved = ResolveExtract(o, info, selected, made);
    if (resolved != kExitOk) return resolved;

    rpkgpatch::PackageReader reader;
    std::string problem;
    if (!reader.Open(info, problem)) {
        // No file has been written yet, so the folder made for this run can go again.
        made.TakeBack();
        return Fail(kCommand, o.package + ": " + problem);
    }
    // The sum in bytes is the progress bar's full length and also limits the buffer below.
    std::uint64_t total = 0;
    for (const EntryInfo* e : selected) total += e->dataLength;
    // Descriptor 2 is standard error: in auto mode the bar is drawn when that is a terminal, even
    // if standard output is redirected. With "never" both sides are false.
    const bool draw = o.progress == "always" || (o.progress == "auto" && IsTerminal(2));
    ProgressBar progress(draw, selected.size(), total);
    InterruptCleanup cleanup;
    // One buffer serves all the entries. It is no larger than kEntryPiece, and smaller when the
    // whole selection is: 300 bytes in total need a buffer of 300. The minimum is taken in 64
    // bits, so a total beyond size_t is cut down before the cast.
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kEntryPiece, total)));
    TerminalListener listener(kCommand);
    std::uint64_t done = 0;
    std::size_t files = 0;
    for (const EntryInfo* e : selected) {
        // The callback receives the bytes just copied, not a running total, and adds them to done.
        // During an entry the bar moves by bytes while files still counts the finished ones.
        const Status extracted = ExtractEntry(o.package, reader, *e, o.output, o.force, piece,
                                              cleanup, listener, [&](std::uint64_t n) {
                                                  done += n;
                                                  progress.Advance(files, done);
                                              });
        if (!extracted) {
            Fail(kCommand, extracted.failure());
            progress.Finish();
            // Files finished earlier are kept and counted in the note, so the folder must stay. If
            // the third of five entries fails, the note says 2 of 5.
            if (files > 0) {
                Note(kCommand, std::to_string(files) + " of " + std::to_string(selected.size()) +
                                   " files were written to " + o.output + " before that");
            } else {
                made.TakeBack();  // a folder this run made, left empty
            }
            return kExitRefused;
        }
        // The count rises after ExtractEntry has succeeded, which is what lets the failure branch
        // trust it.
        progress.Advance(++files, done);
    }
    progress.Finish();
    // The cast makes the argument match %llu on platforms where std::uint64_t is another type than
    // unsigned long long.
    Report("rpkg extract: %zu %s written to %s (%llu bytes)\n", files,
           files == 1 ? "entry" : "entries", o.output.c_str(),
           static_cast<unsigned long long>(done));
    return kExitOk;
}

}  // namespace

void AddExtractCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<ExtractOptions>();
    CLI::App* cmd = app.add_subcommand(
        "extract", "Write entries' data as files named as replacement files are");
    cmd->footer(
        "Write the data of the entries named by HASH (as rpkg list shows it, e.g.\n"
        "00000000DEADBEEFh; leading zeros, 0x and the h may be left out), of every movie\n"
        "(--movies) or of every entry (--all) to DIR, each as a file named after its hash: the\n"
        "name a replacement file takes. Edit a file and put it back with rpkg patch PACKAGE\n"
        "--replacements DIR. Entries without data are left out, with a note. A HASH that names no\n"
        "entry is refused with the nearest entry's name.\n"
        "\n"
        "DIR is created with its parents. Every file is checked before the first is written:\n"
        "existing files are refused unless --force is given; each file is written under a\n"
        "temporary name and renamed into place when complete. The extracted files given back as\n"
        "--replacements rebuild the package with the same data in the same places; only the\n"
        "replaced entries' size words carry the mark the patch call sets (bit 31).\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file)")->required();
    // Not marked as required, since --movies or --all can take its place; ResolveExtract refuses a
    // call with none of them.
    cmd->add_option("hash", o->hashes, "the hashes of the entries to extract");
    cmd->add_option("-o,--output", o->output, "the folder to write the files to (created)")
        ->required();
    cmd->add_flag("--movies", o->movies, "extract every movie");
    cmd->add_flag("--all", o->all, "extract every entry that has data");
    cmd->add_flag("--force", o->force, "replace files that exist in the folder");
    AddVariantOption(cmd, o->variant);
    cmd->add_option("--progress", o->progress,
                    "the progress line: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    // The lambda shares ownership of the options, whose fields the parser fills in after this
    // function has returned.
    runs.Add(cmd, [o] { return RunExtract(*o); });
}

}  // namespace rpkg::cli
