// rpkg extract: entries' data as files named as replacement files are, so that a resource can be
// edited and put back with rpkg patch --replacements. The data is what the patch call copies of
// the entry (from its offset to the next entry's), streamed from the package to each file.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "commands/commands.h"
#include "install/files.h"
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

const char kCommand[] = "extract";
// The piece of an entry read and written at a time.
constexpr std::uint32_t kPiece = 1u << 20;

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

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A hash as the user may type it: the replacement file name (00000000DEADBEEFh), or its hex
// digits with or without leading zeros, "0x" or the trailing "h", in either case. False when the
// word is none of these.
bool ParseHash(const std::string& word, std::uint64_t& hash) {
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
    }
    if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
    if (digits.empty() || digits.size() > 16) return false;
    hash = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int value = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        hash = hash << 4 | static_cast<std::uint64_t>(value);
    }
    return true;
}

// The entry name nearest to what was typed, for "did you mean"; empty when none is near.
std::string NearestEntryName(const PackageInfo& info, const std::string& word) {
    std::string typed = word;
    std::uint64_t hash = 0;
    if (ParseHash(word, hash)) typed = rpkgpatch::ReplacementFileName(hash);
    std::string best;
    std::size_t bestDistance = 0;
    for (const EntryInfo& e : info.entries) {
        const std::string name = rpkgpatch::ReplacementFileName(e.hash);
        const std::size_t distance = EditDistance(typed, name);
        if (best.empty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    // Beyond a few digits the names have nothing in common but their length.
    return bestDistance <= 3 ? best : std::string();
}

// The entries the command line names, in entry order, one per hash; false after reporting a
// hash that names none. Entries without data are named in a note and left out: an empty file
// replaces nothing.
bool SelectEntries(const ExtractOptions& o, const PackageInfo& info,
                   std::vector<const EntryInfo*>& selected) {
    std::set<std::uint64_t> wanted;
    for (const std::string& word : o.hashes) {
        std::uint64_t hash = 0;
        const bool parsed = ParseHash(word, hash);
        const bool known =
            parsed && std::any_of(info.entries.begin(), info.entries.end(),
                                  [hash](const EntryInfo& e) { return e.hash == hash; });
        if (!known) {
            std::string message =
                o.package + ": " + Quote(word) +
                (parsed ? " is the hash of no entry" : " is not a hash (16 hex digits and h)");
            const std::string nearest = NearestEntryName(info, word);
            if (!nearest.empty()) message += "; did you mean " + nearest + "?";
            Fail(kCommand, message + " (rpkg list " + o.package + " shows the entries)");
            return false;
        }
        wanted.insert(hash);
    }
    std::set<std::uint64_t> taken;
    std::size_t empty = 0;
    for (const EntryInfo& e : info.entries) {
        const bool chosen = o.all || wanted.count(e.hash) != 0 ||
                            (o.movies && e.kind == rpkgpatch::EntryKind::kMovie);
        if (!chosen) continue;
        if (e.dataLength == 0) {
            ++empty;
            continue;
        }
        // A replacement file replaces every entry of its hash; it can hold only one's data.
        if (!taken.insert(e.hash).second) {
            Note(kCommand, "entry " + std::to_string(e.index) + " has the hash " +
                               rpkgpatch::ReplacementFileName(e.hash) +
                               " of an earlier entry; the file holds the earlier one's data");
            continue;
        }
        selected.push_back(&e);
    }
    if (empty > 0) {
        Note(kCommand, std::to_string(empty) + (empty == 1 ? " entry has" : " entries have") +
                           " no data and " + (empty == 1 ? "was" : "were") +
                           " left out (an empty file would replace nothing)");
    }
    return true;
}

// The folder, created with its parents when missing; false after reporting.
bool MakeFolder(const std::string& folder) {
    std::error_code error;
    // The path's bytes are UTF-8 on every system.
    const std::filesystem::path path = std::filesystem::u8path(folder);
    if (std::filesystem::is_directory(path, error)) return true;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        Fail(kCommand, folder + ": is not a folder; the output must be one");
        return false;
    }
    std::filesystem::create_directories(path, error);
    if (error) {
        Fail(kCommand, folder + ": cannot create the folder: " + error.message());
        return false;
    }
    return true;
}

// Streams the entry's data into its file; false after reporting.
bool ExtractEntry(const ExtractOptions& o, rpkgpatch::PackageReader& reader, const EntryInfo& e,
                  std::vector<char>& piece, InterruptCleanup& cleanup,
                  const std::function<void(std::uint64_t)>& wrote) {
    const std::string target = o.output + "/" + rpkgpatch::ReplacementFileName(e.hash);
    OutputFile out(kCommand, target, o.force);
    {
        SignalsHeld held;
        if (!out.Open()) return false;
        cleanup.AddFile(out.TempPath());
    }
    FILE* f = std::fopen(out.TempPath().c_str(), "wb");
    bool ok = f != nullptr;
    std::string problem;
    for (std::uint64_t at = 0; ok && at < e.dataLength;) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kPiece, e.dataLength - at));
        if (!reader.Read(e, at, piece.data(), n, problem)) {
            if (f != nullptr) std::fclose(f);
            Fail(kCommand, o.package + ": " + problem);
            return false;
        }
        ok = std::fwrite(piece.data(), 1, n, f) == n;
        at += n;
        wrote(n);
    }
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        Fail(kCommand, target + ": cannot write it: " + std::strerror(errno));
        return false;
    }
    SignalsHeld held;
    const std::string temp = out.TempPath();
    const bool committed = out.Commit();
    cleanup.Keep(temp);
    return committed;
}

int RunExtract(const ExtractOptions& o) {
    if (!OutputSparesInputs(kCommand, o.output, {{o.package}, {o.package}})) return kExitRefused;
    if (o.hashes.empty() && !o.movies && !o.all) {
        Fail(kCommand, "name the entries to extract: their hashes, --movies or --all");
        return kExitUsage;
    }
    PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info)) return kExitRefused;
    std::vector<const EntryInfo*> selected;
    if (!SelectEntries(o, info, selected)) return kExitRefused;
    if (selected.empty()) {
        return Fail(kCommand, o.package + ": no entry with data was chosen; nothing was written");
    }
    // Every target is checked before the first file is written, so that a refusal leaves the
    // folder as it was.
    if (!o.force) {
        std::vector<std::string> existing;
        for (const EntryInfo* e : selected) {
            const std::string target = o.output + "/" + rpkgpatch::ReplacementFileName(e->hash);
            if (Exists(target)) existing.push_back(target);
        }
        if (!existing.empty()) {
            std::string more;
            if (existing.size() > 1) {
                more = " (and " + std::to_string(existing.size() - 1) + " more of the " +
                       std::to_string(selected.size()) + " files)";
            }
            return Fail(kCommand, existing.front() + ": exists already" + more +
                                      "; pass --force to replace the files");
        }
    }
    if (o.output == "-") {
        return Fail(kCommand, "-o -: extract writes a folder of files, not to the standard output");
    }
    if (!MakeFolder(o.output)) return kExitRefused;

    rpkgpatch::PackageReader reader;
    std::string problem;
    if (!reader.Open(info, problem)) return Fail(kCommand, o.package + ": " + problem);
    std::uint64_t total = 0;
    for (const EntryInfo* e : selected) total += e->dataLength;
    const bool draw = o.progress == "always" || (o.progress == "auto" && IsTerminal(2));
    ProgressBar progress(draw, selected.size(), total);
    InterruptCleanup cleanup;
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, total)));
    std::uint64_t done = 0;
    std::size_t files = 0;
    for (const EntryInfo* e : selected) {
        const bool extracted = ExtractEntry(o, reader, *e, piece, cleanup, [&](std::uint64_t n) {
            done += n;
            progress.Advance(files, done);
        });
        if (!extracted) {
            progress.Finish();
            if (files > 0) {
                Note(kCommand, std::to_string(files) + " of " + std::to_string(selected.size()) +
                                   " files were written to " + o.output + " before that");
            }
            return kExitRefused;
        }
        progress.Advance(++files, done);
    }
    progress.Finish();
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
    runs.Add(cmd, [o] { return RunExtract(*o); });
}

}  // namespace rpkg::cli
