#include "install/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "install/output_leftovers.h"
#include "install/paths.h"
#include "platform/errors.h"
#include "platform/interrupts.h"
#include "platform/names.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"

namespace rpkg::cli {

using namespace rpkg::os;

// ---- inputs ----

namespace {

// A file's size above which ReadFile does not size its buffer ahead.
constexpr std::uintmax_t kReserveAtMost = std::uintmax_t{1} << 31;

}  // namespace

bool IsDirectory(const std::string& path) {
    int error = 0;
    return KindOfTarget(path, error) == FileKind::kFolder;
}

bool Exists(const std::string& path) {
    int error = 0;
    return KindOfName(path, error) != FileKind::kMissing;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& problem) {
    const bool standardInput = path == "-";
    if (!standardInput && IsDirectory(path)) {
        problem = "is a folder, not a file";
        return false;
    }
    FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        problem = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    if (!standardInput) {
        // Sized once for the whole file: growing by doubling would copy a large dictionary
        // several times and touch twice the memory it needs. The size is only a hint; what is
        // read is what counts.
        std::uint64_t size = 0;
        int error = 0;
        if (SizeOfFile(path, size, error) && size < kReserveAtMost) {
            bytes.reserve(static_cast<std::size_t>(size));
        }
    }
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    if (!standardInput) std::fclose(f);
    if (failed) {
        problem = "cannot read it";
        return false;
    }
    return true;
}

// ---- outputs ----

namespace {

namespace platform = rpkgpatch::platform;

constexpr int kTempNameAttempts = 100;
// Other writers of the temporary file open it by its name while it is held open here. Where an
// interrupt removes it by its name while it is open (a console event on Windows), it is shared
// for deletion too.
const std::uint32_t kTempShare = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE |
                                 (InterruptRemovesOpenFiles() ? platform::FILE_SHARE_DELETE : 0);
constexpr std::size_t kWritePiece = std::size_t{1} << 30;  // one system write at most

// Forgets the error of an earlier call, before a call whose error ErrnoOr tells.
void ClearErrors() {
    ClearLastError();
}

// What the file layer's failing call met; a failure found without an error (a write that moved
// nothing) is told as `otherwise`.
int ErrnoOr(int otherwise) {
    const int error = LastFileError();
    return error != 0 ? error : otherwise;
}

}  // namespace

// Six letters or digits, as a unique name's tail.
std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
    return suffix;
}

bool CheckTarget(const std::string& path, CheckedTarget& checked, int& error) {
    checked = CheckedTarget{};
    if (IdentityOf(path, checked.identity, error)) {
        checked.exists = true;
        return true;
    }
    return error == ENOENT;
}

StagedOutput::StagedOutput(std::string target, bool replace)
    : target_(std::move(target)), replace_(replace) {}

StagedOutput::~StagedOutput() = default;

Status StagedOutput::Open(RunListener& listener) {
    if (ToStandardOutput()) {
        // What is written is the output: the report lines must not go in between.
        ReportToStandardError();
        return {};
    }
    int error = 0;
    if (KindOfName(target_, error) == FileKind::kLink) {
        // The rename goes to the file the link names; the link stays a link.
        std::string real;
        if (!ResolvePath(target_, real, error)) {
            return Failure{target_, "is a link that leads nowhere (" + SystemErrorText(error) + ")",
                           ""};
        }
        target_ = real;
    }
    // The file is created and renamed through the platform layer, which takes '\' as a folder
    // separator: the checks here would be about another file than the one written.
    std::string problem;
    if (!CheckPathHasNoBackslash(target_, "output file", problem)) return Failure{"", problem, ""};
    const FileKind kind = checkedByCaller_ ? FileKind::kMissing : KindOfTarget(target_, error);
    if (kind != FileKind::kMissing) {
        // The new file takes the old one's place by a rename, which must never replace a
        // folder, a device or a pipe.
        if (kind != FileKind::kRegular) {
            return Failure{target_, "is not a regular file; the output must be one", ""};
        }
        if (!replace_) return Failure{target_, "exists already; pass --force to replace it", ""};
    }
    // The file to replace is this one: another that takes its name meanwhile is not.
    if (!checkedByCaller_ && !CheckTarget(target_, checked_, error)) {
        return Failure{target_, "cannot examine it", SystemErrorText(error)};
    }
    // A new file under a name no one else holds. Created by this open, it has the
    // permissions a new file of the user gets, and stays writable through it whatever they are.
    CleanOutputLeftovers(target_, listener);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string name = OutputTempPrefix(target_) + RandomSuffix();
        // The mark comes first: a run killed before the name exists leaves a lock file alone,
        // which the next run removes; one killed after leaves a marked name, removed too.
        int unmarked = 0;  // no lock here: the file is then only never removed by another run
        mark_.Take(name, unmarked);
        ClearErrors();
        if (file_.Open(name.c_str(), platform::CREATE_NEW, kTempShare,
                       rpkgpatch::WritableFile::IfAbandoned::kRemove)) {
            temp_ = name;
            return {};
        }
        mark_.Release();
        if (file_.Error() != platform::ERROR_ALREADY_EXISTS &&
            file_.Error() != platform::ERROR_FILE_EXISTS) {
            break;
        }
        errno = EEXIST;
    }
    return Failure{target_, "cannot create a file beside it", SystemErrorText(ErrnoOr(EIO))};
}

Status StagedOutput::Write(const std::string& bytes) {
    if (ToStandardOutput()) return Append(bytes);
    // Whatever the file held goes: it is opened again by its name and emptied.
    ClearErrors();
    bool ok = file_.Open(temp_.c_str(), platform::CREATE_ALWAYS, kTempShare,
                         rpkgpatch::WritableFile::IfAbandoned::kRemove);
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - done, kWritePiece);
        ok = file_.Append(bytes.data() + done, static_cast<std::uint32_t>(piece));
        done += piece;
    }
    if (!ok) return Failure{target_, "cannot write it", SystemErrorText(ErrnoOr(ENOSPC))};
    return {};
}

Status StagedOutput::Append(std::string_view bytes) {
    if (ToStandardOutput()) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return {};
        return Failure{"", "cannot write to the standard output", SystemErrorText(ErrnoOr(EIO))};
    }
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kWritePiece);
        ClearErrors();
        if (!file_.Append(bytes.data(), static_cast<std::uint32_t>(piece))) {
            return Failure{target_, "cannot write it", SystemErrorText(ErrnoOr(ENOSPC))};
        }
        bytes.remove_prefix(piece);
    }
    return {};
}

Status StagedOutput::Commit() {
    if (ToStandardOutput()) {
        ClearErrors();
        if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return {};
        return Failure{"", "cannot write to the standard output", SystemErrorText(ErrnoOr(EIO))};
    }
    // A rename that reached the disk before the bytes would leave an empty or partial file
    // under the target's name after a crash.
    ClearErrors();
    if (!file_.Sync()) {
        return Failure{target_, "cannot write it to the disk", SystemErrorText(ErrnoOr(EIO))};
    }
    // The bytes are on the disk: a close that fails now loses nothing.
    file_.Close();
    const Status placed = PutInPlace();
    // Put in place or kept under a name of its own, the temporary name is gone, and its mark
    // goes with it.
    if (int error = 0; KindOfName(temp_, error) == FileKind::kMissing) mark_.Release();
    if (!placed) return placed;
    if (!SyncFolder(FolderOf(target_))) {
        return Failure{target_, "is in place, but its folder cannot be written to the disk",
                       SystemErrorText(errno)};
    }
    return {};
}

std::string KeepAsNew(const std::string& made, const std::string& target) {
    const std::string extension = ExtensionOf(target);
    const std::string stem = target.substr(0, target.size() - extension.size());
    for (int n = 1; n <= 9; ++n) {
        const std::string name =
            stem + ".new" + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension;
        int error = 0;
        if (RenameNoReplace(made, name, error)) return name;
        if (error != EEXIST) break;
    }
    return made;
}

// The temporary file takes the target's name without replacing anything but the file checked.
Status StagedOutput::PutInPlace() {
    int error = 0;
    std::string replaced;
    const bool placed = checked_.exists
                            ? RenameOverSame(temp_, target_, checked_.identity, replaced, error)
                            : RenameNoReplace(temp_, target_, error);
    if (placed) {
        file_.Keep();  // it is the target now
        int ignored = 0;
        if (!replaced.empty()) RemoveName(replaced, ignored);
        return {};
    }
    if (error == EEXIST) {
        // Another program's file: it stays, and so does what this run made.
        file_.Keep();
        temp_ = KeepAsNew(temp_, target_);
        std::string what = (checked_.exists ? "was replaced during the run by a file or folder "
                                              "that this run did not check, which is left as it is"
                                            : "appeared during the run, and is left as it is") +
                           std::string("; the output is kept as ") + temp_;
        if (!replaced.empty()) what += ", and the file that stood there as " + replaced;
        return Failure{target_, what, ""};
    }
    if (error == ENOTSUP) {
        return Failure{target_,
                       "cannot be put in place safely: its file system can neither rename a file "
                       "without replacing another nor give a file a second name, so nothing was "
                       "written",
                       ""};
    }
    return Failure{target_, "cannot put it in place", SystemErrorText(error)};
}

void AddOutputOptions(CLI::App* cmd, std::string& output, bool& force, const std::string& what) {
    cmd->add_option("-o,--output", output, what + " (- for the standard output)")
        ->required()
        ->each([](const std::string& value) {
            // Everything the command says goes to the standard error from the start.
            if (value == "-") ReportToStandardError();
        });
    cmd->add_flag("--force", force,
                  "replace the output file if it exists (it is never appended to)");
}

}  // namespace rpkg::cli
