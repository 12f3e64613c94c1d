// The installer's job: the pack layer's install and uninstall with their lines sent to a
// listener instead of the terminal.
#include "install_job.h"

#include "terminal/exit_codes.h"
#include "translation/patch_dictionary.h"

namespace rpkg::installer {
namespace {

const char kCommand[] = "installer";

// Sends the calling thread's lines to the listener for its scope.
class ToListener : public cli::MessageSink {
  public:
    explicit ToListener(JobListener& listener) : listener_(listener), scope_(this) {}
    void Message(cli::MessageKind kind, const std::string&, const std::string& text) override {
        listener_.OnLine(PlayerLine(kind, text));
    }

  private:
    JobListener& listener_;
    // Declared after listener_, so it is constructed last and destroyed first: the listener is
    // already bound whenever a line arrives through this scope.
    cli::MessagesTo scope_;
};

}  // namespace

PackAtHand LookForPack(JobListener& listener) {
    ToListener to(listener);
    PackAtHand at;
    at.found = cli::FindPack(kCommand, "", at.pack);
    // Without a pack, packages stays empty.
    if (at.found) at.packages = cli::PackageCandidates(at.pack);
    return at;
}

std::string PlayerLine(cli::MessageKind kind, const std::string& text) {
    std::string line = text;
    // Report lines carry the command's name, as a console shows them.
    for (const char* prefix : {"rpkg install: ", "rpkg uninstall: "}) {
        const std::string p(prefix);
        // A line shorter than the prefix simply compares unequal. "rpkg install: done\r\n" ends up
        // as "done".
        if (line.compare(0, p.size(), p) == 0) line.erase(0, p.size());
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Added last, because the prefixes above match only at the start of the line.
    if (kind == cli::MessageKind::kNote) line = "Note: " + line;
    return line;
}

void InstallJob::Message(cli::MessageKind kind, const std::string&, const std::string& text) {
    listener_.OnLine(PlayerLine(kind, text));
}

void InstallJob::OnProgress(std::uint64_t doneBytes, std::uint64_t totalBytes) {
    // Multiplies before dividing to keep the fraction: 512 of 2048 bytes gives 250. A zero total
    // counts as complete and avoids a division by zero.
    const unsigned permille =
        totalBytes == 0 ? 1000 : static_cast<unsigned>(doneBytes * 1000 / totalBytes);
    // Calls within the same thousandth are dropped. permille_ starts at 0, so an initial 0 is not
    // reported either.
    if (permille == permille_) return;
    permille_ = permille;
    listener_.OnProgress(permille);
}

int InstallJob::Run(cli::InstallOutcome& outcome) {
    cli::MessagesTo scope(this);
    cli::InstallRunOptions o;
    o.pack = packFolder_;
    o.path = package_;
    o.progress = "never";
    // Through this pointer the run reaches OnProgress and StopAsked, which reads the flag
    // RequestStop sets.
    o.watcher = this;
    o.uninstallHint = "click Uninstall";
    try {
        if (kind_ == JobKind::kUninstall) return cli::RunUninstall(o, outcome);
        cli::PatchDictionary dictionary;
        return cli::RunInstall(o, dictionary, outcome);
    } catch (const std::exception& e) {
        // Overwrites whatever the run had stored in outcome before it threw.
        outcome = cli::InstallOutcome::kFailed;
        listener_.OnLine(std::string("internal error: ") + e.what());
        return cli::kExitRefused;
    }
}

}  // namespace rpkg::installer
