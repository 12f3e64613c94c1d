// The installer's job: the pack layer's install and uninstall with their lines sent to a
// listener instead of the terminal.
#include "install_job.h"

#include "terminal/exit_codes.h"
#include "translation/patch_dictionary.h"

namespace rpkg::installer {

// Callers check `found` before using the rest: on failure the reason goes to the listener as one
// line and `packages` stays empty.
PackAtHand LookForPack(JobListener& listener) {
    PackAtHand at;
    const cli::Status found = cli::FindPack("", at.pack);
    at.found = found.ok();
    if (at.found) {
        at.packages = cli::PackageCandidates(at.pack);
    } else {
        listener.OnLine(found.failure().Message());
    }
    return at;
}

std::string PlayerLine(const cli::Notice& notice) {
    // Only line ends at the tail go, so "done\r\n" becomes "done" while breaks inside the text
    // stay.
    std::string line = notice.text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    switch (notice.kind) {
        case cli::NoticeKind::kNote:
            return "Note: " + line;
        case cli::NoticeKind::kWarning:
            return "Note: warning: " + line;
        default:
            return line;
    }
}

void InstallJob::OnNotice(const cli::Notice& notice) {
    listener_.OnLine(PlayerLine(notice));
}

void InstallJob::OnProgress(std::uint64_t doneBytes, std::uint64_t totalBytes) {
    // Rounds down, so 1999 of 2000 bytes gives 999 and only the full count gives 1000; a zero
    // total counts as complete instead of dividing by zero.
    const unsigned permille =
        totalBytes == 0 ? 1000 : static_cast<unsigned>(doneBytes * 1000 / totalBytes);
    // Repeats are dropped so that the listener isn't called for every small step; as `permille_`
    // starts at 0, an initial 0 isn't reported either.
    if (permille == permille_) return;
    permille_ = permille;
    listener_.OnProgress(permille);
}

int InstallJob::Run(cli::InstallOutcome& outcome) {
    cli::InstallRunOptions o;
    o.pack = packFolder_;
    o.path = package_;
    o.passPath = "rpkg install PATH";
    o.uninstallHint = "click Uninstall";
    // The window's thread function has no handler of its own, so a standard exception escaping
    // here would end the process.
    try {
        cli::Status status;
        if (kind_ == JobKind::kUninstall) {
            o.passPath = "rpkg uninstall PATH";
            status = cli::RunUninstall(o, *this, outcome);
        } else {
            cli::PatchDictionary dictionary;
            status = cli::RunInstall(o, dictionary, *this, outcome);
        }
        if (status) return cli::kExitOk;
        listener_.OnLine(status.failure().Message());
        // A failure carrying exit code 0 would read as success, so it is replaced.
        return status.failure().exitCode != 0 ? status.failure().exitCode : cli::kExitRefused;
    } catch (const std::exception& e) {
        outcome = cli::InstallOutcome::kFailed;
        listener_.OnLine(std::string("internal error: ") + e.what());
        return cli::kExitRefused;
    }
}

}  // namespace rpkg::installer
