// What the installer's window runs: the pack beside it and the places its package may be, then
// the install or the uninstall of the pack layer, on a worker thread. The job turns the run's
// notices and progress into calls of a listener, which the window forwards to its own thread;
// it knows nothing of windows, so that what the window shows is what rpkg install prints.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "install/patch_run.h"
#include "pack/folder.h"
#include "pack/install_run.h"
#include "terminal/terminal.h"

namespace rpkg::installer {

// Called on the thread that runs the job.
class JobListener {
  public:
    virtual ~JobListener() = default;
    // A line for the player, in UTF-8, without the command's name in front.
    virtual void OnLine(const std::string& line) = 0;
    // How far the patch call is, in thousandths.
    virtual void OnProgress(unsigned permille) = 0;
};

// The pack the installer came with and where its package is.
struct PackAtHand {
    bool found = false;
    cli::TranslationPack pack;
    std::vector<std::string> packages;  // each place the package is; the player picks one of many
};
// Looks for the pack beside the program (else in the current folder); what is wrong is told to
// `listener`.
PackAtHand LookForPack(JobListener& listener);

enum class JobKind { kInstall, kUninstall };

class InstallJob : private cli::RunListener {
  public:
    InstallJob(JobKind kind, std::string packFolder, std::string package, JobListener& listener)
        : kind_(kind),
          packFolder_(std::move(packFolder)),
          package_(std::move(package)),
          listener_(listener) {}

    // The run, on the calling thread: the exit code; `outcome` says how it ended.
    int Run(cli::InstallOutcome& outcome);
    // From any thread: the patch call stops after the entry it is on, and the package stays as
    // it was. Once the call is past its last entry the install completes.
    void RequestStop() { stop_ = true; }

  private:
    void OnNotice(const cli::Notice& notice) override;
    void OnProgress(std::uint64_t doneBytes, std::uint64_t totalBytes) override;
    bool StopAsked() override { return stop_; }

    JobKind kind_;
    std::string packFolder_;
    std::string package_;
    JobListener& listener_;
    std::atomic<bool> stop_{false};
    unsigned permille_ = 0;
};

// A notice as the window shows it: without its line end, a note or warning marked.
std::string PlayerLine(const cli::Notice& notice);

}  // namespace rpkg::installer
