// The patch run that rpkg patch, install and pack share: the package resolved and locked, what
// earlier runs left removed, the original kept, the one patch call asked to keep the user's
// files (nothing deleted or removed) and, for a dry run, to write nothing. Everything it reports
// is what that call observed: entries, replacement files used and unused, subtitle keys looked
// up with the record they found, and the dictionary as loaded.
#include "install/patch_run.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "install/backup.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/package_input.h"
#include "install/package_lock.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"
#include "terminal/exit_codes.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::PackageInfo;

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

// What the run hears from the call: the entries done for the listener, the dictionary judged as it
// is loaded, which records the subtitle keys found, and the replacement files that replaced
// nothing.
class PatchView : public rpkgpatch::PatchObserver {
  public:
    PatchView(const PatchOptions& o, PatchTranslation& translation, const PackageInfo& info,
              RunListener& listener)
        : o_(o), translation_(translation), info_(info), listener_(listener) {}

    // The dictionary is judged by its figures and records; the text itself was read already.
    bool WantsDictionaryText() const override { return false; }

    bool OnDictionaryLoaded(const rpkgpatch::DictionaryLoad& load) override {
        if (o_.dict.empty()) return true;
        const Status accepted = translation_.Accept(o_, load);
        if (!accepted) {
            refusal_ = accepted.failure();
            return false;
        }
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
            listener_.Report("  subtitle of entry " + entry + ", key " + key + ": " +
                             (record == kNoRecord ? "no record, kept as it is"
                                                  : "record " + std::to_string(record)) +
                             "\n");
        }
        if (record < recordUsed_.size() && !recordUsed_[record]) {
            recordUsed_[record] = true;
            ++recordsUsed_;
        }
    }

    void OnReplacementUnused(const std::string& name, rpkgpatch::UnusedReplacement why) override {
        unusedFiles_.push_back({name, UnusedReason(why)});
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
        listener_.OnEntries(index + 1, info_.entries.size(), doneBytes_, totalBytes_);
        // The exception takes the call out of its loop; the call lets go of its files.
        if (listener_.StopAsked()) {
            stopped_ = true;
            throw Interruption{};
        }
    }

    // Why the dictionary was declined, when it was.
    const Failure& Refusal() const { return refusal_; }
    // The notes on the replacement files that replaced nothing, and the files themselves.
    const std::vector<std::string>& Unused() const { return unused_; }
    const std::vector<UnusedReplacementFile>& UnusedFiles() const { return unusedFiles_; }
    std::uint32_t Records() const { return records_; }
    std::uint32_t UnmatchedRecords() const { return records_ - recordsUsed_; }
    // Whether the listener stopped the call.
    bool Stopped() const { return stopped_; }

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

    static std::uint64_t TotalBytes(const PackageInfo& info) {
        std::uint64_t total = 0;
        for (const rpkgpatch::EntryInfo& e : info.entries) total += e.dataLength;
        return total;
    }

    const PatchOptions& o_;
    PatchTranslation& translation_;
    const PackageInfo& info_;
    RunListener& listener_;
    bool showKeys_ = o_.listKeys;
    Failure refusal_;
    std::vector<std::string> unused_;
    std::vector<UnusedReplacementFile> unusedFiles_;
    std::set<std::string> entryNames_;
    std::uint32_t records_ = 0;
    std::vector<bool> recordUsed_;
    std::uint32_t recordsUsed_ = 0;
    std::uint64_t doneBytes_ = 0;
    std::uint64_t totalBytes_ = TotalBytes(info_);
    bool stopped_ = false;
};

// Creates a file beside the package for the run, registered for removal in the same step.
Result<std::string> MakeTempFile(const std::string& package, InterruptCleanup& cleanup) {
    return CreateRegistered(TemporaryKind::kFile, RebuildTempPrefix(package), cleanup,
                            "cannot create a temporary file beside the package");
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
Status CheckInputs(const PatchOptions& o) {
    if (!o.replacements.empty()) {
        if (!IsDirectory(o.replacements)) {
            return Failure{o.replacements,
                           Exists(o.replacements) ? "is not a folder" : "no such folder", ""};
        }
        // The call forms FOLDER\NAME in 1024 bytes and looks no further than that.
        if (o.replacements.size() + 1 + 17 > 1023) {
            return Failure{o.replacements,
                           "the path is too long for the call's replacement paths (1023 "
                           "characters)",
                           ""};
        }
    }
    if (!o.dict.empty()) {
        int error = 0;
        const FileKind kind = KindOfTarget(o.dict, error);
        if (kind == FileKind::kMissing) {
            return Failure{o.dict, "cannot open it", SystemErrorText(error)};
        }
        if (kind != FileKind::kRegular) {
            return Failure{o.dict, "is not a regular file; a dictionary must be one", ""};
        }
    }
    return {};
}

// One run, in the order its steps must come: the package resolved, then prepared (locked, read,
// its original found), the files staged, the call, and what follows it. Each step returns what
// went wrong, if anything; an ok status goes on to the next.
class PatchRun {
  public:
    PatchRun(const PatchOptions& options, PatchTranslation& translation, RunListener& listener)
        : o_(options), translation_(translation), listener_(listener) {}

    Result<PatchReport> Run() {
        Status status = ResolvePackage();
        if (status) status = Prepare();
        if (status) status = FindOriginal();
        if (status) status = JudgeTranslation();
        if (status) status = Stage();
        PatchReport report;
        if (status) status = CallAndFinish(report);
        if (!status) return status.failure();
        return report;
    }

  private:
    // The package as a regular file: a link's target, not in use by another program.
    Status ResolvePackage() {
        std::string problem;
        // The library takes every path as a Windows path; one holding a backslash would be
        // checked here as one file and opened there as another.
        if (!CheckPathHasNoBackslash(o_.package, "package", problem) ||
            !CheckPathHasNoBackslash(o_.dict, "dictionary", problem) ||
            !CheckPathHasNoBackslash(o_.replacements, "replacement folder", problem)) {
            return Failure{"", problem, ""};
        }
        FileKind kind = KindOfName(o_.package, error_);
        if (kind == FileKind::kMissing) {
            return Failure{o_.package, "cannot open it", SystemErrorText(error_)};
        }
        if (kind == FileKind::kLink) {
            // The rebuilt file replaces the link's target, not the link.
            std::string real;
            if (!ResolvePath(o_.package, real, error_)) {
                return Failure{o_.package, "cannot follow the link", SystemErrorText(error_)};
            }
            o_.package = real;
            kind = KindOfTarget(o_.package, error_);
            if (kind == FileKind::kMissing) {
                return Failure{o_.package, "cannot open it", SystemErrorText(error_)};
            }
        }
        if (kind != FileKind::kRegular) return Failure{o_.package, "is not a file", ""};
        ModeOf(o_.package, packageMode_);
        if (!o_.dryRun && InUseByAnotherProgram(o_.package)) {
            return Failure{o_.package, SystemErrorText(EBUSY) + "; nothing was changed", ""};
        }
        return {};
    }

    // The package locked and cleaned of what killed runs left, then read with the inputs.
    Status Prepare() {
        std::string problem;
        // One writer per package for the whole run; what killed runs left is removed under it.
        if (!o_.dryRun) {
            if (!lock_.Acquire(o_.package, problem)) return Failure{"", problem, ""};
            // Removed by the clean-up while the lock is still held, so that an interrupt leaves
            // no lock file either.
            cleanup_.AddFile(lock_.Path());
            CleanLeftoversAndSay(o_.package, listener_);
        }
        // The variant, and each entry's length for the progress bar.
        Status status =
            OpenPackage(o_.package, o_.variant, info_, rpkgpatch::EntryKinds::kLeftUnread);
        if (status) status = CheckInputs(o_);
        // The translation read and checked by itself now; a form other than the dictionary
        // text is written as the dictionary text the call reads once the clean-up is in place.
        if (status && !o_.dict.empty()) status = translation_.Read(o_, listener_);
        if (!status) return status;
        backup_ = BackupPathFor(o_.package);
        if (!o_.dryRun && BackupIsThePackage(o_.package, backup_)) {
            // A run killed between making the backup link and the replace: the package never
            // changed, and the link is only a second name of it.
            RemoveName(backup_, error_);
            listener_.Note("removed " + backup_ +
                           ", a second name of the unchanged package left by an interrupted run");
        }
        return {};
    }

    // Subtitle keys name chunk offsets, which the first patch moved: a dictionary applied to a
    // patched package misses every subtitle after the first changed one. So a patched package
    // is rebuilt from its original where one was kept, which makes patching twice the same as
    // one patch of the original with the second dictionary.
    Status FindOriginal() {
        if (!o_.force) {
            OriginalPackage found =
                rpkg::cli::FindOriginal(info_, rpkgpatch::EntryKinds::kLeftUnread);
            if (found.from == RebuiltFrom::kNoOriginal) {
                return Failure{o_.package,
                               "was patched already, and no original is at hand (" +
                                   found.whyNoOriginal +
                                   "). Subtitle keys name places that the first patch moved, so "
                                   "a dictionary applied again would miss most subtitles. Put "
                                   "the original game file back (rpkg restore, or the game's own "
                                   "file check) and patch that; or pass --force to patch the "
                                   "patched package anyway",
                               ""};
            }
            fromOriginal_ = found.from == RebuiltFrom::kItsBackup;
            original_ = std::move(found.original);
        }
        if (o_.backup && !fromOriginal_ && Exists(backup_)) {
            return Failure{backup_,
                           "exists already, and --backup never replaces a backup; move it away, "
                           "or put it back with rpkg restore",
                           ""};
        }
        return {};
    }

    // The translation against the subtitles of what the call rebuilds, which a dictionary made
    // for the original must match.
    Status JudgeTranslation() {
        if (o_.dict.empty()) return {};
        return translation_.Judge(o_, fromOriginal_ ? backup_ : o_.package, listener_);
    }

    // The files the call reads and writes: the converted dictionary, the rebuilt package's
    // temporary file, and the original kept.
    Status Stage() {
        cleanup_.SetMessage(listener_.Voice() + "interrupted; " + o_.package +
                            " is as it was and the temporary files are removed\n");
        dictPath_ = o_.dict;
        if (o_.dictConverted) {
            Result<std::string> converted = translation_.WriteConverted(cleanup_, listener_);
            if (!converted) return converted.status();
            dictPath_ = *converted;
        }
        // What the call rebuilds: the package, or a second name of its original, which the
        // rebuilt file then replaces; the original itself stays the backup.
        source_ = o_.package;
        if (o_.dryRun) {
            // Named only: a dry run creates nothing.
            tempPath_ = RebuildTempPrefix(o_.package) + "dryrun";
            if (fromOriginal_) source_ = backup_;
            return {};
        }
        std::string problem;
        Result<std::string> temp = MakeTempFile(o_.package, cleanup_);
        if (!temp) return temp.status();
        tempPath_ = *temp;
        // The rebuilt package keeps the package's owner, group and mode.
        if (!CopyOwnerAndMode(o_.package, tempPath_, problem)) return Failure{"", problem, ""};
        if (fromOriginal_) {
            // A second name of the original (a copy where no link can be made): the call's
            // rename replaces that name, never the original's file.
            Result<std::string> second = MakeTempFile(o_.package, cleanup_);
            if (!second) return second.status();
            source_ = *second;
            RemoveName(source_, error_);
            if (!HardLink(backup_, source_, error_) &&
                !CopyIntoPlace(backup_, source_, problem, &cleanup_)) {
                return Failure{"", problem, ""};
            }
        } else if (o_.backup) {
            // The call renames the rebuilt file over the package, so a second name for the
            // package's file keeps the original; a copy where links are not possible. The
            // backup is never registered for removal: a signal after the replace would take
            // the only original.
            // A link goes with the run as long as it is a second name of the unchanged package;
            // once the call's rename has put the rebuilt package in place it is the original.
            // Registered before the link exists, so that no interrupt falls between the two.
            cleanup_.AddSecondName(backup_, o_.package);
            if (!MakeBackup(o_.package, backup_, backupMethod_, problem, &cleanup_)) {
                return Failure{"", problem, ""};
            }
            backedUp_ = true;
        }
        return {};
    }

    // The call, then either what its failure leaves to undo or the rebuilt package put in place
    // and what it observed.
    Status CallAndFinish(PatchReport& report) {
        rpkgpatch::PatchRequest request;
        request.variant = info_.variant;
        request.packagePath = source_.c_str();
        request.replacementFolder = o_.replacements.empty() ? nullptr : o_.replacements.c_str();
        request.tempPath = tempPath_.c_str();
        request.dictPath = dictPath_.empty() ? nullptr : dictPath_.c_str();
        request.dryRun = o_.dryRun;
        request.keepInputs = true;

        PatchView view(o_, translation_, fromOriginal_ ? original_ : info_, listener_);
        const rpkgpatch::PatchResult result = rpkgpatch::PatchPackage(request, &view);
        // Windows: a console event stopped the call, which let go of its files and left the
        // package as it was; or came after the call was done.
        if (!result.ok()) ExitIfInterrupted();
        // The package may have changed by now.
        cleanup_.SetMessage(listener_.Voice() + "interrupted\n");
        ExitIfInterrupted();
        if (result.ok()) listener_.OnProgressDone();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (!result.ok()) return Failed(result, view);
        const Status placed = PutInPlace(view);
        if (!placed) return placed;
        if (o_.dryRun) {
            const std::string problem = FolderProblem(o_.package, result.bytesWritten);
            if (!problem.empty())
                return Failure{"", "dry run: a real run would fail: " + problem, ""};
        }
        report.package = o_.package;
        report.variant = info_.variant;
        report.entries = info_.entries.size();
        report.packageBytes = info_.fileSize;
        report.result = result;
        report.seconds = seconds;
        report.unusedFiles = view.UnusedFiles();
        report.dictionaryKeys = view.Records();
        report.unmatchedKeys = view.UnmatchedRecords();
        report.backup = backup_;
        report.rebuiltFromOriginal = fromOriginal_;
        return {};
    }

    // A call that failed changed nothing: what the run made for it goes, and the call's reason
    // is the run's.
    Failure Failed(const rpkgpatch::PatchResult& result, const PatchView& view) {
        // A rename refused for a cause the user can remedy leaves nothing of the run behind:
        // the rebuilt file goes with the clean-up. Otherwise the call keeps it; so do we.
        const int refusal = result.status == rpkgpatch::PatchStatus::kReplaceFailed
                                ? WhyNotReplaceable(o_.package)
                                : 0;
        if (result.status == rpkgpatch::PatchStatus::kReplaceFailed && refusal == 0) {
            cleanup_.Keep(tempPath_);
        }
        // The package did not change, so the backup holds nothing it lacks.
        bool backupStays = false;
        if (backedUp_ &&
            (backupMethod_ == BackupMethod::kCopy || BackupIsThePackage(o_.package, backup_))) {
            backupStays = !RemoveName(backup_, error_);
        }
        if (refusal != 0) return ReplaceRefused(refusal, backupStays);
        if (view.Stopped()) {
            return Failure{
                "", "stopped before it changed anything; " + o_.package + " is as it was", ""};
        }
        if (result.status == rpkgpatch::PatchStatus::kStoppedByObserver) return view.Refusal();
        if (InUseByAnotherProgram(o_.package)) {
            return Failure{"", result.message + "; " + o_.package, SystemErrorText(EBUSY)};
        }
        return Failure{"", result.message, ""};
    }

    // The package's replace refused: by another program that has it open (EBUSY), or for want
    // of the rights (EACCES). A link made for the backup is a second name of the package's file,
    // which cannot be removed while the file is open (the next run removes it) or read-only.
    Failure ReplaceRefused(int refusal, bool backupStays) const {
        std::string what =
            refusal == EBUSY
                ? "another program has the package open: close the game and try again"
                : "this user may not replace it: the file is read-only, or its folder " +
                      FolderOf(o_.package) + " is not writable for this user";
        what += "; the package is unchanged";
        if (backupStays) {
            what += ", and " + backup_ + ", the second name of it made for the backup, " +
                    (refusal == EBUSY
                         ? "cannot be removed while the package is open: the next run removes it"
                         : "cannot be removed either (" + SystemErrorText(error_) + ")");
        }
        return Failure{o_.package, what, ""};
    }

    // After a call that succeeded: the rebuilt original in the package's place, the package's
    // mode back, and the notes on what found nothing.
    Status PutInPlace(const PatchView& view) {
        cleanup_.Keep(tempPath_);  // it is the package, or the rebuilt original, now
        if (fromOriginal_ && !o_.dryRun) {
            // The rebuilt original takes the patched package's place in one rename.
            SignalsHeld held;
            if (!RenameOver(source_, o_.package, error_)) {
                if (const int refusal = WhyNotReplaceable(o_.package); refusal != 0) {
                    return ReplaceRefused(refusal, false);
                }
                return Failure{
                    "",
                    "cannot put the package rebuilt from " + backup_ + " in place of " + o_.package,
                    SystemErrorText(error_) + "; the package is unchanged"};
            }
            cleanup_.Keep(source_);
        }
        // The call makes its temporary file writable, as Windows clears the read-only attribute
        // of a file it is to write; the package's own mode comes back once it is in place. A dry
        // run wrote nothing, so nothing is given back.
        if (!o_.dryRun && !SetMode(o_.package, packageMode_, error_)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", packageMode_);
            listener_.Note(o_.package + ": cannot give it back its mode " + mode + ": " +
                           SystemErrorText(error_));
        }
        for (const std::string& note : view.Unused()) listener_.Note(note);
        if (o_.dictConverted) translation_.NoteLeftOut(o_, listener_);
        return {};
    }

    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    PatchOptions o_;
    PatchTranslation& translation_;
    RunListener& listener_;
    int error_ = 0;
    unsigned packageMode_ = 0;
    PackageLock lock_;
    PackageInfo info_;
    PackageInfo original_;
    bool fromOriginal_ = false;
    std::string backup_;
    // Declared after the lock: on the way out its files go before the lock does.
    InterruptCleanup cleanup_;
    std::string dictPath_;
    std::string tempPath_;
    std::string source_;
    BackupMethod backupMethod_ = BackupMethod::kLink;
    bool backedUp_ = false;
};

}  // namespace

Result<PatchReport> RunPatch(const PatchOptions& options, PatchTranslation& translation,
                             RunListener& listener) {
    if (options.dict.empty() && options.replacements.empty()) {
        return Failure{"", "nothing to install: give --dict FILE, --replacements DIR or both", "",
                       kExitUsage};
    }
    return PatchRun(options, translation, listener).Run();
}

}  // namespace rpkg::cli
