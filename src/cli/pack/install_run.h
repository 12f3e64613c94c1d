// The install and the uninstall of a translation pack, as a player runs them: rpkg install and
// rpkg uninstall on a console, and the installer's window on Windows, which runs them on a thread
// of its own. Both faces run these same functions, so they make the same checks, keep the same
// backup under the same lock, and say the same things: every line goes to a RunListener, which
// the console prints under the command's name and the window shows.
//
// They sit in the pack layer because they are about a pack: its manifest names the package by
// size and SHA-256, and they drive the install layer's patch and restore runs.
#pragma once

#include <string>

#include "install/patch_run.h"
#include "pack/folder.h"

namespace rpkg::cli {

struct InstallRunOptions {
    std::string path;  // the package or the folder that holds it; empty: looked for
    std::string pack;  // the pack's folder; empty: beside the program, or here
    // How the player names the package, for the messages that ask for it: the console's
    // command line ("rpkg install PATH"), or the window's list.
    std::string passPath;
    // How the player puts the original back, for the line that ends an install: the console's
    // command, or the window's button.
    std::string uninstallHint = "run rpkg uninstall";
};

// How a run ended, for a face that shows more than the lines (the window's last word).
enum class InstallOutcome {
    kDone,         // installed, or put back
    kNothingToDo,  // installed already, or the original already
    kRefused,      // not the package the pack is for, or a backup in the way: nothing changed
    kFailed,       // the run failed or was stopped; the lines say how the package is left
};

// The install: ok, or why it ended otherwise; `outcome` says how it ended either way. What it
// finds and does, the patch run's notes and progress, and the failure of a patch run before
// the install's own, go to `listener`, which may stop the patch between entries.
// `translation` judges and reads the dictionary (PatchDictionary).
Status RunInstall(const InstallRunOptions& options, PatchTranslation& translation,
                  RunListener& listener, InstallOutcome& outcome);
// The uninstall, likewise.
Status RunUninstall(const InstallRunOptions& options, RunListener& listener,
                    InstallOutcome& outcome);

// A path as the player's messages show it: in double quotes when it holds a blank, so that it
// reads as one thing and can be copied into a command, and its control characters escaped (the
// pack's folder, which the path may lie in, is named by a stranger).
std::string ShownPath(const std::string& path);

// "1 subtitle", "2 subtitles".
std::string Counted(unsigned long long n, const std::string& one, const std::string& many);

}  // namespace rpkg::cli
