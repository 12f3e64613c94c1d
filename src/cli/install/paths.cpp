/*
 * Names the temporary, lock and backup files beside a package, and clears away what stopped runs
 * left there. A run marks a temporary name by holding a RunLock on it; a later clean-up matches
 * folder entries against each TemporaryShape, groups them by root and lets JudgeRun decide each
 * group from its lock file. CleanLeftovers sets up the shapes for one package, and
 * CleanLeftoversAndSay turns the report into notes. The lock file is what both sides share, so its
 * mark and the order of removing before unlocking must stay in step between RunLock and JudgeRun.
 */
#include "install/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/errors.h"
#include "platform/locks.h"
#include "platform/names.h"

namespace rpkg::cli {

using namespace rpkg::os;

namespace {

// The same tags build names and recognise them; after a change, names left with an old tag no
// longer match and stay unnoticed.
const char kRebuildTag[] = ".rpkg-tmp-";
const char kBackupTag[] = ".rpkg-part-";
const char kRunLockTag[] = ".rpkg-run";
constexpr std::size_t kRandomPart = 6;  // what mkstemp puts in place of XXXXXX

// ---- names ----

void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = LastSeparator(path);
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // For "/a.bin" the part before the slash is empty, so the root folder is named outright.
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// True when `name` is `base` + `tag` + six letters or digits, as mkstemp makes them.
bool IsTempName(const std::string& name, const std::string& base, const char* tag) {
    const std::string prefix = base + tag;
    // The length must match exactly: base "a.bin" with ".rpkg-tmp-" takes 5 + 10 + 6 = 21
    // characters, so a longer user's name is refused.
    if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

void Problem(CleanupReport& report, const std::string& path, int error) {
    report.problems.push_back(path + ": " + SystemErrorText(error));
}

// The root of `name` when `name` is the root of `shape`, one of its tails or its lock file.
bool RootOf(const std::string& name, const TemporaryShape& shape, std::string& root) {
    const std::size_t n = shape.prefix.size() + kRandomPart;
    // The prefix already ends in its tag, hence the empty one here. `root` may be set even when
    // the answer is false, so callers use it only on true.
    if (name.size() < n || !IsTempName(name.substr(0, n), shape.prefix, "")) return false;
    root = name.substr(0, n);
    std::string rest = name.substr(n);
    if (rest == kRunLockTag) return true;
    if (std::find(shape.tails.begin(), shape.tails.end(), rest) != shape.tails.end()) return true;
    if (!shape.nestedRebuilds) return false;
    // The suffix LockPathFor appends; the two must stay the same.
    if (rest == ".rpkg-lock") return true;
    // A nested rebuild, "ROOT.rpkg-tmp-Qw34Er" or that plus ".rpkg-run", counts under the outer
    // root, so the outer run's lock decides for it.
    const std::size_t m = std::strlen(kRebuildTag) + kRandomPart;
    if (rest.size() < m || !IsTempName(rest.substr(0, m), "", kRebuildTag)) return false;
    rest = rest.substr(m);
    return rest.empty() || rest == kRunLockTag;
}

// kUnmarked names are reported and kept, kLive ones are passed over silently, and kGone alone
// permits removal.
enum class RunState { kUnmarked, kLive, kGone };

// Whether the run that marked `root` is gone: its lock file there, holding our mark, and its lock
// free. A lock that cannot be tested at all (no locks on this file system) marks nothing.
RunState JudgeRun(const std::string& lockPath, LockFile& held) {
    int error = 0;
    LockFile file = kNoLockFile;
    const LockFileOpen opened = OpenRunLock(lockPath, file, error);
    if (opened != LockFileOpen::kOpened) {
        // No such file, or a link in its place: no lock of ours. Anything else: we cannot tell.
        const bool none =
            opened != LockFileOpen::kCannotCreate || error == ENOENT || error == ELOOP;
        // Doubt counts as live: with kCannotCreate, ENOENT gives kUnmarked, but EACCES gives kLive
        // and the names stay.
        return none ? RunState::kUnmarked : RunState::kLive;
    }
    const LockTry taken = TryLockRunShared(file, error);
    if (taken != LockTry::kLocked) {
        CloseLockFile(file);
        return taken == LockTry::kBusy ? RunState::kLive : RunState::kUnmarked;
    }
    std::string mark;
    // One byte more than the mark is asked for, so a file that begins with the mark and goes on
    // compares unequal.
    const bool read = ReadLockFile(file, std::strlen(kRunLockMark) + 1, mark);
    if (!read || mark != kRunLockMark) {
        CloseLockFile(file);
        return RunState::kUnmarked;
    }
    // A run that is done removes its lock file before it lets go of the lock.
    if (!StillNamedBy(file, lockPath)) {
        CloseLockFile(file);
        return RunState::kLive;
    }
    // Handed over still locked, and with kGone alone: the caller must close it once the names are
    // dealt with.
    held = file;
    return RunState::kGone;
}

}  // namespace

// Compared whole by JudgeRun: with other wording, names marked by the earlier text would be listed
// as unmarked instead of removed.
const char kRunLockMark[] =
    "rpkg: the names beside this file are a live run's while it is locked\n";

std::string RunLockPathFor(const std::string& name) {
    return name + kRunLockTag;
}

RunLock::~RunLock() {
    Release();
}

bool RunLock::Take(const std::string& name, int& error) {
    // One object holds one lock, so taking a second name first gives up the mark on the earlier
    // one.
    Release();
    const std::string path = RunLockPathFor(name);
    // Busy only while a run cleaning up looks at the new file, a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        LockFile file = kNoLockFile;
        const LockTry r = CreateRunLock(path, kRunLockMark, file, error);
        if (r == LockTry::kLocked) {
            // Set on success alone, so after a failed Take the object is not Held and Release does
            // nothing.
            file_ = file;
            path_ = path;
            return true;
        }
        if (r == LockTry::kFailed) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reached after 20 busy tries 5 ms apart, about 100 ms in all; a kFailed try returns at once
    // with its own error.
    error = EAGAIN;
    return false;
}

void RunLock::Release() {
    if (file_ == kNoLockFile) return;
    // If the path has come to name another file, that file is not ours to remove.
    if (StillNamedBy(file_, path_)) {
        // A failed removal has nobody to report to here. The file then stays with its mark but
        // unlocked, which a later clean-up judges as kGone.
        int ignored = 0;
        RemoveName(path_, ignored);
    }
    CloseLockFile(file_);
    file_ = kNoLockFile;
    path_.clear();
}

std::uint64_t BytesHeldBy(const std::string& path) {
    int error = 0;
    std::uint64_t size = 0;
    switch (KindOfName(path, error)) {
        case FileKind::kRegular:
            return SizeOfFile(path, size, error) ? size : 0;
        case FileKind::kFolder: {
            std::vector<std::string> inside;
            if (!ListTree(path, inside, error)) return 0;
            std::uint64_t total = 0;
            for (const std::string& name : inside) {
                const std::string at = JoinPath(path, name);
                // A file whose size cannot be read is left out of the sum, so the total may be too
                // low.
                if (KindOfName(at, error) == FileKind::kRegular && SizeOfFile(at, size, error)) {
                    total += size;
                }
            }
            return total;
        }
        default:
            return 0;
    }
}

std::string ByteCount(std::uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void CleanTemporaryNames(const std::string& folder, const std::vector<TemporaryShape>& shapes,
                         CleanupReport& report) {
    std::vector<std::string> names;
    int error = 0;
    if (!ListFolder(folder, names, error)) {
        Problem(report, folder, error);
        return;
    }
    // Each root with its names and the shape it has, in the order of the names.
    struct Group {
        // Points into the caller's `shapes`, which outlives the groups.
        const TemporaryShape* shape;
        std::vector<std::string> members;
    };
    std::map<std::string, Group> groups;
    for (const std::string& name : names) {
        for (const TemporaryShape& shape : shapes) {
            std::string root;
            if (!RootOf(name, shape, root)) continue;
            // emplace leaves an existing group as it is, so later names of a root join the first
            // one's group and shape.
            Group& g = groups.emplace(root, Group{&shape, {}}).first->second;
            // The lock file is no member, so it is not removed with the others; a lock file left
            // alone still forms a group and gets cleaned.
            if (name != root + kRunLockTag) g.members.push_back(name);
            // The first shape that matches takes the name, so no name is handled twice.
            break;
        }
    }
    for (const auto& [root, group] : groups) {
        const std::string lockPath = JoinPath(folder, root + kRunLockTag);
        LockFile held = kNoLockFile;
        const RunState state = JudgeRun(lockPath, held);
        if (state == RunState::kLive) continue;
        // Stays true while every member is removed or already missing; it decides whether the lock
        // file may go.
        bool allGone = true;
        for (const std::string& name : group.members) {
            const std::string path = JoinPath(folder, name);
            const FileKind kind = KindOfName(path, error);
            const bool ours =
                kind == FileKind::kRegular || (kind == FileKind::kFolder && group.shape->folders);
            if (!ours) {
                // A name that vanished since the listing counts as gone; a link, or a folder the
                // shape does not allow, stays and keeps the lock file too.
                allGone = allGone && kind == FileKind::kMissing;
                continue;
            }
            if (state == RunState::kUnmarked) {
                report.unmarked.push_back({path, BytesHeldBy(path)});
                continue;
            }
            const bool gone =
                kind == FileKind::kFolder ? RemoveTree(path, error) : RemoveName(path, error);
            if (gone) {
                report.removed.push_back(path);
            } else {
                // The lock file then stays with its mark, so the next clean-up can try this name
                // again.
                allGone = false;
                Problem(report, path, error);
            }
        }
        // An unmarked group has no lock in `held`, so there is nothing to close.
        if (state != RunState::kGone) continue;
        if (!allGone) {
            CloseLockFile(held);
            continue;
        }
        // The lock file goes last, while we hold it: the names it marked are gone by then.
        if (RemoveName(lockPath, error)) {
            // Reported when it was all that was left; otherwise the removed members already tell
            // the story.
            if (group.members.empty()) report.removed.push_back(lockPath);
        } else {
            Problem(report, lockPath, error);
        }
        CloseLockFile(held);
    }
}

std::string BackupPathFor(const std::string& package) {
    return package + ".bak";
}
std::string LockPathFor(const std::string& package) {
    return package + ".rpkg-lock";
}
std::string RebuildTempPrefix(const std::string& package) {
    return package + kRebuildTag;
}
std::string BackupTempPrefix(const std::string& backup) {
    return backup + kBackupTag;
}

CleanupReport CleanLeftovers(const std::string& package) {
    CleanupReport report;
    std::string folder, base, backupFolder, backupBase;
    Split(package, folder, base);
    // For "d/a.bin" the folder is "d" and the prefixes become "a.bin.rpkg-tmp-" and
    // "a.bin.bak.rpkg-part-"; entries are matched by bare name, without the folder.
    Split(BackupPathFor(package), backupFolder, backupBase);  // the same folder
    TemporaryShape rebuild;
    rebuild.prefix = base + kRebuildTag;
    rebuild.nestedRebuilds = true;
    TemporaryShape part;
    part.prefix = backupBase + kBackupTag;
    CleanTemporaryNames(folder, {rebuild, part}, report);
    return report;
}

void CleanLeftoversAndSay(const std::string& package, RunListener& listener,
                          const std::string& problemPrefix) {
    const CleanupReport cleaned = CleanLeftovers(package);
    for (const std::string& path : cleaned.removed) {
        listener.Note("removed " + path + ", left by an interrupted run");
    }
    // Trouble is told as a note and not returned, so the caller's run goes on.
    for (const std::string& trouble : cleaned.problems) listener.Note(problemPrefix + trouble);
    for (const KeptName& kept : cleaned.unmarked) {
        listener.Note("left " + kept.path + " (" + ByteCount(kept.bytes) +
                      ") as it is: it has the name of a temporary file of rpkg, but no run's "
                      "lock marks it as one; remove it yourself if you do not need it");
    }
}

bool CheckPathHasNoBackslash(const std::string& path, const std::string& what,
                             std::string& problem) {
    // A folder separator on Windows, as it is to the library.
    if (BackslashSeparatesFolders() || path.find('\\') == std::string::npos) return true;
    // Shows the path as the library would read it: "d\a.bin" becomes "d/a.bin". `problem` is left
    // untouched when the path passes.
    std::string elsewhere = path;
    std::replace(elsewhere.begin(), elsewhere.end(), '\\', '/');
    problem = path + ": the " + what +
              " path holds a backslash, which the package library takes for a folder "
              "separator, so it would work on " +
              elsewhere + " instead; rename it or use a path without one";
    return false;
}

}  // namespace rpkg::cli
