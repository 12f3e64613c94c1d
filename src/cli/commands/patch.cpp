// rpkg patch: the safe install. The one patch call reads the package, the dictionary and the
// replacement folder; it is asked to keep the user's files (nothing deleted or removed), and for
// --dry-run to write nothing. Everything the command reports, the plan of a dry run included, is
// what that call observed: entries, replacement files used and unused, subtitle keys looked up
// with the record they found, and the dictionary as loaded.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/backup.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/package_input.h"
#include "install/package_lock.h"
#include "install/patch_run.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"
#include "terminal/json.h"
#include "terminal/progress_bar.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/encoding.h"
#include "translation/exchange_files.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::PackageInfo;

const char kCommand[] = "patch";

// ---- progress ----

std::string Percent(std::uint32_t part, std::uint32_t whole) {
    if (whole == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, " (%.1f%%)", 100.0 * part / whole);
    return text;
}

void Row(const char* label, const std::string& value) {
    Report("  %-22s %s\n", label, value.c_str());
}

const char* UnusedReason(rpkgpatch::UnusedReplacement why) {
    switch (why) {
        case rpkgpatch::UnusedReplacement::kNoSuchEntry:
            return "names no entry of the package";
        case rpkgpatch::UnusedReplacement::kEntryWithoutData:
            return "its entry has no data, so it is not replaced";
        case rpkgpatch::UnusedReplacement::kEmptyFile:
            return "empty; the entry is copied instead";
        case rpkgpatch::UnusedReplacement::kNotAFile:
            break;
    }
    return "cannot be opened as a file: not a regular file, or no permission to read it";
}

// What the command hears from the call: the progress bar on stderr, the dictionary judged as
// it is loaded, which records the subtitle keys found, and the replacement files that replaced
// nothing.
class PatchView : public rpkgpatch::PatchObserver {
  public:
    PatchView(const PatchOptions& o, const PackageInfo& info, bool draw)
        : o_(o), info_(info), bar_(draw, info.entries.size(), TotalBytes(info)) {}

    bool OnDictionaryLoaded(const rpkgpatch::DictionaryLoad& load) override {
        if (o_.dict.empty()) return true;
        const std::string check = " (rpkg dict check " + o_.dict + " tells more)";
        if (load.tooLarge) {
            refusal_ = o_.dict + ": holds " + std::to_string(load.fileBytes) +
                       " bytes, more than a dictionary may hold (" +
                       std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) + ")";
            return false;
        }
        if (load.fileBytes == 0) {
            refusal_ = o_.dict + ": is empty";
            return false;
        }
        // A short GBK text can pass for UTF-8; a converted file is GBK by construction.
        const std::string encoding =
            o_.dictConverted
                ? std::string()
                : EncodingProblem(o_.dict, load.text, static_cast<std::size_t>(load.textBytes));
        if (!encoding.empty()) {
            refusal_ = encoding;
            return false;
        }
        if (load.textBytes < load.fileBytes) {
            refusal_ = o_.dict + ": holds a NUL byte at offset " + std::to_string(load.textBytes) +
                       ", where the dictionary's text ends" + check;
            return false;
        }
        if (load.parseResult == 0) {
            const char* error = load.dict->LastParseError();
            if (error != nullptr && error[0] != '\0') {
                refusal_ = o_.dict + ": cannot be parsed: " + ForTerminal(error) + check;
            } else {
                refusal_ = o_.dict +
                           ": holds no records (no \"zelkt_res_No.\" entry marker at the start "
                           "of a line)" +
                           check;
            }
            return false;
        }
        if (!CheckOrder(load)) return false;
        NoteTrouble(load);
        records_ = load.dict->entryCount;
        recordUsed_.assign(records_, false);
        return true;
    }

    void OnSubtitleKey(std::uint32_t index, std::uint32_t, const char* key,
                       std::uint32_t record) override {
        ThrowIfInterrupted();
        if (showKeys_) {
            const std::string entry =
                index < info_.entries.size()
                    ? rpkgpatch::ReplacementFileName(info_.entries[index].hash)
                    : std::to_string(index);
            std::printf("  subtitle of entry %s, key %s: %s\n", entry.c_str(), key,
                        record == kNoRecord ? "no record, kept as it is"
                                            : ("record " + std::to_string(record)).c_str());
        }
        if (record < recordUsed_.size() && !recordUsed_[record]) {
            recordUsed_[record] = true;
            ++recordsUsed_;
        }
    }

    void OnReplacementUnused(const std::string& name, rpkgpatch::UnusedReplacement why) override {
        unusedFiles_.Object(JsonObject().String("name", name).String("reason", UnusedReason(why)));
        std::string note =
            o_.replacements + "/" + name + " is not used (" + UnusedReason(why) + ")";
        if (why == rpkgpatch::UnusedReplacement::kNoSuchEntry) {
            const std::string meant = NearestEntryName(name);
            if (!meant.empty()) note += "; did you mean " + meant + "?";
        }
        unused_.push_back(std::move(note));
    }

    void OnEntryDone(std::uint32_t index, std::uint64_t) override {
        ThrowIfInterrupted();
        if (index < info_.entries.size()) doneBytes_ += info_.entries[index].dataLength;
        bar_.Advance(index + 1, doneBytes_);
    }

    void Finish() { bar_.Finish(); }

    // Why the dictionary was declined, when it was.
    const std::string& Refusal() const { return refusal_; }
    const std::vector<std::string>& Unused() const { return unused_; }
    const JsonArray& UnusedForJson() const { return unusedFiles_; }
    std::uint32_t Records() const { return records_; }
    std::uint32_t UnmatchedRecords() const { return records_ - recordsUsed_; }

  private:
    // The entry's file name that a near miss was probably meant to be: lowercase hex digits,
    // leading zeros or the trailing "h" left out, an extension such as ".dds" added.
    std::string NearestEntryName(const std::string& name) {
        std::string digits = name.substr(0, name.find('.'));
        if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
        if (digits.empty() || digits.size() > 16) return {};
        for (char& c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string candidate = std::string(16 - digits.size(), '0') + digits + "h";
        if (candidate == name) return {};
        if (entryNames_.empty()) {
            for (const rpkgpatch::EntryInfo& e : info_.entries) {
                entryNames_.insert(rpkgpatch::ReplacementFileName(e.hash));
            }
        }
        return entryNames_.count(candidate) != 0 ? candidate : std::string();
    }

    // Records the search can never reach (out of order, or sharing a key with another) would
    // silently stay untranslated: refused unless --allow-unsorted.
    bool CheckOrder(const rpkgpatch::DictionaryLoad& load) {
        // Find only reads; the dictionary is handed over as const so that no observer edits it.
        auto& dict = const_cast<rpkgpatch::MVTStringDict&>(*load.dict);
        bool ascending = true;
        for (std::uint32_t i = 1; i < dict.entryCount && ascending; ++i) {
            ascending =
                rpkgpatch::MVTStringDict::Compare(dict.entries[i - 1].eng, dict.entries[i].eng) ==
                rpkgpatch::MVTStringDict::kLess;
        }
        if (ascending) return true;
        std::uint32_t unreachable = 0;
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            if (dict.entries[i].eng == nullptr ||
                dict.Find(dict.entries[i].eng) != &dict.entries[i])
                ++unreachable;
        }
        const std::string what = o_.dict + ": " + std::to_string(unreachable) + " of " +
                                 std::to_string(dict.entryCount) +
                                 " records can never be found by a lookup (they are out of "
                                 "order or share a key with another record)";
        if (unreachable == 0) return true;
        if (o_.allowUnsorted) {
            Note(kCommand, what + "; installed anyway (--allow-unsorted)");
            return true;
        }
        refusal_ = what + "; sort it with: rpkg dict sort " + o_.dict + " -o SORTED.txt (or pass " +
                   "--allow-unsorted to install it as it is)";
        return false;
    }

    // What parses but would still cost translations: records swallowed by the one before them
    // (an end marker missing).
    void NoteTrouble(const rpkgpatch::DictionaryLoad& load) {
        const rpkgpatch::MVTStringDict& dict = *load.dict;
        if (load.entryMarkers > dict.entryCount) {
            Note(kCommand, o_.dict + ": holds " + std::to_string(load.entryMarkers) +
                               " entry markers but " + std::to_string(dict.entryCount) +
                               " records; a marker line is probably missing (rpkg dict check " +
                               o_.dict + ")");
        }
    }

    static std::uint64_t TotalBytes(const PackageInfo& info) {
        std::uint64_t total = 0;
        for (const rpkgpatch::EntryInfo& e : info.entries) total += e.dataLength;
        return total;
    }

    const PatchOptions& o_;
    const PackageInfo& info_;
    ProgressBar bar_;
    // -v: every subtitle key looked up, as it is looked up (not with --json, whose stdout is
    // the one object).
    bool showKeys_ = Verbose() && !o_.json;
    std::string refusal_;
    std::vector<std::string> unused_;
    JsonArray unusedFiles_;
    std::set<std::string> entryNames_;
    std::uint32_t records_ = 0;
    std::vector<bool> recordUsed_;
    std::uint32_t recordsUsed_ = 0;
    std::uint64_t doneBytes_ = 0;
};

// ---- the run ----

// Creates the file the package is rebuilt into, registered for removal in the same step.
bool MakeTempFile(const std::string& package, InterruptCleanup& cleanup, std::string& path) {
    SignalsHeld held;
    int error = 0;
    if (!CreateUniqueFile(RebuildTempPrefix(package), path, error)) {
        Fail(kCommand, "cannot create a temporary file beside the package (" +
                           RebuildTempPrefix(package) + "XXXXXX): " + SystemErrorText(error));
        path.clear();
        return false;
    }
    cleanup.AddFile(path);
    return true;
}

// What a real run needs of the package's folder beyond what the call checks: that a file can
// be created there, and room for the rebuilt package. A dry run that passes is then not followed
// by a real run that fails for these reasons. Empty when all is well.
std::string FolderProblem(const std::string& package, std::uint64_t rebuiltBytes) {
    const std::string where = FolderOf(package);
    std::uint64_t free = 0;
    bool readOnly = false;
    if (VolumeSpace(where, free, readOnly)) {
        if (readOnly) return "the folder " + where + " is on a read-only file system";
        if (free < rebuiltBytes) {
            return "the folder " + where + " has " + std::to_string(free) +
                   " bytes free, and the rebuilt package needs " + std::to_string(rebuiltBytes);
        }
    }
    int error = 0;
    if (!FolderAcceptsFiles(where, error)) {
        return "no file can be created in the folder " + where + ": " + SystemErrorText(error);
    }
    return {};
}

// The inputs the call will read, checked so that a mistake is named before anything happens.
int CheckInputs(const PatchOptions& o) {
    if (!o.replacements.empty()) {
        if (!IsDirectory(o.replacements)) {
            return Fail(kCommand,
                        o.replacements + ": " +
                            (Exists(o.replacements) ? "is not a folder" : "no such folder"));
        }
        // The call forms FOLDER\NAME in 1024 bytes and looks no further than that.
        if (o.replacements.size() + 1 + 17 > 1023) {
            return Fail(kCommand, o.replacements +
                                      ": the path is too long for the call's replacement "
                                      "paths (1023 characters)");
        }
    }
    if (!o.dict.empty()) {
        int error = 0;
        const FileKind kind = KindOfTarget(o.dict, error);
        if (kind == FileKind::kMissing) {
            return Fail(kCommand, o.dict + ": cannot open it: " + SystemErrorText(error));
        }
        if (kind != FileKind::kRegular) {
            return Fail(kCommand, o.dict + ": is not a regular file; a dictionary must be one");
        }
    }
    return kExitOk;
}

}  // namespace

// The call changes the FXFG record's last word from 0x000577C9 to 0x01000100, so a patched
// package says so itself.
PatchState ReadPatchState(const PackageInfo& info) {
    std::FILE* f = std::fopen(info.path.c_str(), "rb");
    if (f == nullptr) return PatchState::kUnknown;
    std::string metadata(info.metadataSize, '\0');
#ifdef _WIN32
    const bool placed =
        ::_fseeki64(f, static_cast<long long>(info.metadataPosition), SEEK_SET) == 0;
#else
    const bool placed = ::fseeko(f, static_cast<off_t>(info.metadataPosition), SEEK_SET) == 0;
#endif
    const bool read = placed && std::fread(&metadata[0], 1, metadata.size(), f) == metadata.size();
    std::fclose(f);
    if (!read) return PatchState::kUnknown;
    static const std::string kHead("FXFG\0\0\0\0\0\0\0\0", 12);
    for (std::size_t at = metadata.find(kHead); at != std::string::npos;
         at = metadata.find(kHead, at + 1)) {
        if (metadata.size() - at < 16) break;
        const std::string word = metadata.substr(at + 12, 4);
        if (word == std::string("\xC9\x77\x05\x00", 4)) return PatchState::kOriginal;
        if (word == std::string("\x00\x01\x00\x01", 4)) return PatchState::kPatched;
    }
    return PatchState::kUnknown;
}

int RunPatch(const PatchOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    if (options.dict.empty() && options.replacements.empty()) {
        Fail(kCommand, "nothing to install: give --dict FILE, --replacements DIR or both");
        return kExitUsage;
    }
    PatchOptions o = options;
    std::string problem;
    // The library takes every path as a Windows path; one holding a backslash would be checked
    // here as one file and opened there as another.
    if (!CheckPathHasNoBackslash(o.package, "package", problem) ||
        !CheckPathHasNoBackslash(o.dict, "dictionary", problem) ||
        !CheckPathHasNoBackslash(o.replacements, "replacement folder", problem)) {
        return Fail(kCommand, problem);
    }
    int error = 0;
    FileKind kind = KindOfName(o.package, error);
    if (kind == FileKind::kMissing) {
        return Fail(kCommand, o.package + ": cannot open it: " + SystemErrorText(error));
    }
    if (kind == FileKind::kLink) {
        // The rebuilt file replaces the link's target, not the link.
        std::string real;
        if (!ResolvePath(o.package, real, error)) {
            return Fail(kCommand,
                        o.package + ": cannot follow the link: " + SystemErrorText(error));
        }
        o.package = real;
        kind = KindOfTarget(o.package, error);
        if (kind == FileKind::kMissing) {
            return Fail(kCommand, o.package + ": cannot open it: " + SystemErrorText(error));
        }
    }
    if (kind != FileKind::kRegular) return Fail(kCommand, o.package + ": is not a file");
    unsigned packageMode = 0;
    ModeOf(o.package, packageMode);
    if (!o.dryRun && InUseByAnotherProgram(o.package)) {
        return Fail(kCommand, o.package + ": " + SystemErrorText(EBUSY) + "; nothing was changed");
    }

    // One writer per package for the whole run; what killed runs left is removed under it.
    PackageLock lock;
    if (!o.dryRun) {
        if (!lock.Acquire(o.package, problem)) return Fail(kCommand, problem);
        const CleanupReport cleaned = CleanLeftovers(o.package);
        for (const std::string& path : cleaned.removed) {
            Note(kCommand, "removed " + path + ", left by an interrupted run");
        }
        for (const std::string& trouble : cleaned.problems) Note(kCommand, trouble);
    }

    // The variant, and each entry's length for the progress bar.
    PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info, rpkgpatch::EntryKinds::kLeftUnread)) {
        return kExitRefused;
    }
    if (CheckInputs(o) != kExitOk) return kExitRefused;
    // A translated CSV or PO file: read and checked now, written as the dictionary text the
    // call reads once the clean-up is in place.
    ExchangeRecords exchange;
    if (!o.dict.empty() && !ExchangeFormatOf(o.dict).empty()) {
        if (!ReadExchangeRecords(kCommand, o.dict, "", "auto", exchange)) return kExitRefused;
        std::size_t dropped = 0;
        if (!SortRecords(kCommand, exchange.records, "", dropped, o.dict,
                         "keep one of them in " + o.dict + ", or pick one with: rpkg dict import " +
                             o.dict + " -o OUT.txt --keep first|last")) {
            return kExitRefused;
        }
        if (exchange.records.empty()) {
            NoteLeftOut(kCommand, o.dict, exchange);
            return Fail(kCommand, o.dict +
                                      ": holds no translated records, so there is nothing "
                                      "to install from it");
        }
        o.dictConverted = true;
    }
    const std::string backup = BackupPathFor(o.package);
    if (!o.dryRun && BackupIsThePackage(o.package, backup)) {
        // A run killed between making the backup link and the replace: the package never
        // changed, and the link is only a second name of it.
        RemoveName(backup, error);
        Note(kCommand, "removed " + backup +
                           ", a second name of the unchanged package left by an interrupted run");
    }

    // Subtitle keys name chunk offsets, which the first patch moved: a dictionary applied to a
    // patched package misses every subtitle after the first changed one. So a patched package is
    // rebuilt from its original where one was kept, which makes patching twice the same as one
    // patch of the original with the second dictionary.
    PackageInfo original;
    bool fromOriginal = false;
    if (!o.force && ReadPatchState(info) == PatchState::kPatched) {
        std::string ignored;
        fromOriginal = Exists(backup) &&
                       rpkgpatch::ReadPackageInfo(backup, info.variant, original, ignored,
                                                  rpkgpatch::EntryKinds::kLeftUnread) &&
                       ReadPatchState(original) == PatchState::kOriginal;
        if (!fromOriginal) {
            return Fail(kCommand,
                        o.package + ": was patched already, and no original is at hand (" + backup +
                            " is not there, or is no unpatched package). Subtitle keys name "
                            "places that the first patch moved, so a dictionary applied again "
                            "would miss most subtitles. Put the original game file back (rpkg "
                            "restore, or the game's own file check) and patch that; or pass "
                            "--force to patch the patched package anyway");
        }
    }
    if (o.backup && !fromOriginal && Exists(backup)) {
        return Fail(kCommand, backup +
                                  ": exists already, and --backup never replaces a backup; move "
                                  "it away, or put it back with rpkg restore");
    }

    InterruptCleanup cleanup;
    cleanup.SetMessage("rpkg patch: interrupted; " + o.package +
                       " is as it was and the temporary files are removed\n");
    std::string dictPath = o.dict;
    if (o.dictConverted &&
        !WriteTemporaryDictionary(kCommand, exchange.records, cleanup, dictPath)) {
        return kExitRefused;
    }
    std::string tempPath;
    // What the call rebuilds: the package, or a second name of its original, which the rebuilt
    // file then replaces; the original itself stays the backup.
    std::string source = o.package;
    BackupMethod backupMethod = BackupMethod::kLink;
    bool backedUp = false;
    if (o.dryRun) {
        // Named only: a dry run creates nothing.
        tempPath = RebuildTempPrefix(o.package) + "dryrun";
        if (fromOriginal) source = backup;
    } else {
        if (!MakeTempFile(o.package, cleanup, tempPath)) return kExitRefused;
        // The rebuilt package keeps the package's owner, group and mode.
        if (!CopyOwnerAndMode(o.package, tempPath, problem)) return Fail(kCommand, problem);
        if (fromOriginal) {
            // A second name of the original (a copy where no link can be made): the call's
            // rename replaces that name, never the original's file.
            if (!MakeTempFile(o.package, cleanup, source)) return kExitRefused;
            RemoveName(source, error);
            if (!HardLink(backup, source, error) &&
                !CopyIntoPlace(backup, source, problem, &cleanup)) {
                return Fail(kCommand, problem);
            }
        } else if (o.backup) {
            // The call renames the rebuilt file over the package, so a second name for the
            // package's file keeps the original; a copy where links are not possible. The
            // backup is never registered for removal: a signal after the replace would take
            // the only original.
            if (!MakeBackup(o.package, backup, backupMethod, problem, &cleanup)) {
                return Fail(kCommand, problem);
            }
            backedUp = true;
        }
    }

    rpkgpatch::PatchRequest request;
    request.variant = info.variant;
    request.packagePath = source.c_str();
    request.replacementFolder = o.replacements.empty() ? nullptr : o.replacements.c_str();
    request.tempPath = tempPath.c_str();
    request.dictPath = dictPath.empty() ? nullptr : dictPath.c_str();
    request.dryRun = o.dryRun;
    request.keepInputs = true;

    const bool draw = o.progress == "always" || (o.progress == "auto" && IsTerminal(2) && !Quiet());
    PatchView view(o, fromOriginal ? original : info, draw);
    const rpkgpatch::PatchResult result = rpkgpatch::PatchPackage(request, &view);
    // Windows: a console event stopped the call, which let go of its files and left the package
    // as it was; or came after the call was done.
    if (!result.ok()) ExitIfInterrupted();
    cleanup.SetMessage("rpkg patch: interrupted\n");  // the package may have changed by now
    ExitIfInterrupted();
    if (result.ok()) view.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!result.ok()) {
        if (result.status == rpkgpatch::PatchStatus::kReplaceFailed) {
            cleanup.Keep(tempPath);  // the call keeps the rebuilt file for the user; so do we
        }
        // The package did not change, so the backup holds nothing it lacks.
        if (backedUp &&
            (backupMethod == BackupMethod::kCopy || BackupIsThePackage(o.package, backup))) {
            RemoveName(backup, error);
        }
        if (result.status == rpkgpatch::PatchStatus::kStoppedByObserver) {
            return Fail(kCommand, view.Refusal());
        }
        if (InUseByAnotherProgram(o.package)) {
            return Fail(kCommand,
                        result.message + "; " + o.package + ": " + SystemErrorText(EBUSY));
        }
        return Fail(kCommand, result.message);
    }
    cleanup.Keep(tempPath);  // it is the package, or the rebuilt original, now
    if (fromOriginal && !o.dryRun) {
        // The rebuilt original takes the patched package's place in one rename.
        SignalsHeld held;
        if (!RenameOver(source, o.package, error)) {
            return Fail(kCommand, "cannot put the package rebuilt from " + backup +
                                      " in place of " + o.package + ": " + SystemErrorText(error) +
                                      "; the package is unchanged");
        }
        cleanup.Keep(source);
    }
    // The call makes its temporary file writable, as Windows clears the read-only attribute of
    // a file it is to write; the package's own mode comes back once it is in place.
    if (!SetMode(o.package, packageMode, error)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", packageMode);
        Note(kCommand,
             o.package + ": cannot give it back its mode " + mode + ": " + SystemErrorText(error));
    }
    for (const std::string& note : view.Unused()) Note(kCommand, note);
    if (o.dictConverted) NoteLeftOut(kCommand, o.dict, exchange);

    const std::string unmatched =
        std::to_string(view.UnmatchedRecords()) + " of " + std::to_string(view.Records()) +
        " dictionary keys matched no subtitle" +
        (!o.dryRun && view.UnmatchedRecords() > 0 ? " (rpkg dict check --package lists them)" : "");
    // The plan of a dry run and the summary of a real one are the same figures of the same call.
    const bool dry = o.dryRun;
    if (dry) {
        const std::string problem = FolderProblem(o.package, result.bytesWritten);
        if (!problem.empty()) {
            return Fail(kCommand, "dry run: a real run would fail: " + problem);
        }
    }
    if (!o.summary) return kExitOk;
    if (o.json) {
        JsonObject summary;
        summary.String("package", o.package)
            .Bool("dry_run", dry)
            .String("variant", VariantName(info.variant))
            .Number("entries", info.entries.size())
            .Number("package_bytes", info.fileSize)
            .Number("rebuilt_bytes", result.bytesWritten)
            .Seconds("seconds", seconds)
            .Number("entries_copied", result.entriesCopied)
            .Number("entries_replaced", result.entriesReplaced)
            .Number("movies_rewritten", result.moviesRewritten)
            .Number("entries_empty", result.entriesEmpty);
        if (o.replacements.empty()) {
            summary.Null("replacements");
        } else {
            summary.String("replacements", o.replacements);
        }
        summary.Array("files_not_used", view.UnusedForJson());
        if (o.dict.empty()) {
            summary.Null("dictionary");
        } else {
            summary.String("dictionary", o.dict);
        }
        summary.Number("subtitles_eligible", result.eligibleChunks)
            .Number("subtitles_translated", o.dict.empty() ? 0 : result.translatedChunks)
            .Number("dictionary_keys", view.Records())
            .Number("unmatched_keys", view.UnmatchedRecords());
        if (fromOriginal) {
            summary.String("rebuilt_from", backup);
        } else {
            summary.Null("rebuilt_from");
        }
        if (fromOriginal || o.backup) {
            summary.String("backup", backup);
        } else {
            summary.Null("backup");
        }
        PrintJson(summary);
        return kExitOk;
    }
    if (dry) {
        Report("rpkg patch: dry run, nothing was written\n");
        Row("package", o.package + " (" + VariantName(info.variant) + " variant, " +
                           std::to_string(info.entries.size()) + " entries, " +
                           std::to_string(info.fileSize) + " bytes)");
    } else {
        Report("rpkg patch: %s patched (%s variant, %u entries, %s -> %s, %.1f s)\n",
               o.package.c_str(), VariantName(info.variant), result.entryCount,
               Bytes(info.fileSize).c_str(), Bytes(result.bytesWritten).c_str(), seconds);
    }
    Row(dry ? "entries to copy" : "entries copied", std::to_string(result.entriesCopied));
    Row(dry ? "entries to replace" : "entries replaced",
        std::to_string(result.entriesReplaced) +
            (dry && result.entriesReplaced > 0 ? " from " + o.replacements : ""));
    if (!o.replacements.empty()) Row("files not used", std::to_string(view.Unused().size()));
    Row(dry ? "movies to rewrite" : "movies rewritten", std::to_string(result.moviesRewritten));
    Row("empty entries", std::to_string(result.entriesEmpty));
    if (o.dict.empty()) {
        Row("subtitles", std::to_string(result.eligibleChunks) +
                             " eligible chunks, none translated (no --dict)");
    } else {
        Row("subtitles", std::to_string(result.translatedChunks) + " of " +
                             std::to_string(result.eligibleChunks) + " eligible chunks " +
                             (dry ? "would be translated" : "translated") +
                             Percent(result.translatedChunks, result.eligibleChunks));
        Row("unmatched keys", unmatched);
    }
    Row("rebuilt size", std::to_string(result.bytesWritten) + " bytes");
    if (fromOriginal) {
        Row("rebuilt from", backup + " (the original; the package was patched already)");
    }
    if (dry) {
        Row("backup", fromOriginal ? backup + " stays the original"
                      : o.backup   ? backup + " would keep the original"
                                   : "none (no --backup)");
    } else if (o.backup || fromOriginal) {
        Row("backup", backup + " (rpkg restore " + o.package + " puts it back)");
    }
    return kExitOk;
}

void AddPatchCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<PatchOptions>();
    CLI::App* cmd = app.add_subcommand(
        "patch", "Install a translation into a package (replacement files, translated subtitles)");
    cmd->footer(
        "Install a translation into PACKAGE: entries whose hash names a file in --replacements\n"
        "take that file, movie subtitles are translated from --dict, and the rebuilt package\n"
        "replaces PACKAGE in one atomic rename. The dictionary file and the replacement folder\n"
        "are only read; a .csv or .po --dict (a translated template) is converted to the\n"
        "dictionary text in a private temporary folder, which goes at the end. Shows a\n"
        "progress bar on a terminal and a summary at the end: entries\n"
        "copied, replaced and rewritten, subtitle coverage, and dictionary keys that matched\n"
        "nothing. --dry-run goes through the same rebuild without writing anything, so its plan\n"
        "is what the real run will do.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file) to patch")->required();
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
    cmd->add_flag("--force", o->force,
                  "patch a package that was patched already although no original is at hand "
                  "(most subtitles will then stay untranslated)");
    cmd->add_flag("--allow-unsorted", o->allowUnsorted,
                  "install a dictionary even when some of its records can never be found (out "
                  "of order, or sharing a key)");
    cmd->add_option("--progress", o->progress,
                    "the progress bar: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    cmd->add_flag("--json", o->json,
                  "print the summary as one JSON object instead (fields: package, dry_run, "
                  "variant, entries, package_bytes, rebuilt_bytes, seconds, entries_copied, "
                  "entries_replaced, movies_rewritten, entries_empty, replacements, "
                  "files_not_used [{name, reason}], dictionary, subtitles_eligible, "
                  "subtitles_translated, dictionary_keys, unmatched_keys, rebuilt_from, backup; "
                  "null where there is none)");
    runs.Add(cmd, [o] { return RunPatch(*o); });
}

}  // namespace rpkg::cli
