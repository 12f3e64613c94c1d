// A translation pack as a player has it: an unpacked folder holding the manifest, the
// translation's files and the rpkg that installs them, run from that folder or with no
// arguments at all (a double-click). Finding the pack, and the package it is for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "pack/manifest.h"

namespace rpkg::cli {

// The folder of the running executable; empty where the system does not say.
std::string ExecutableFolder();

// A program a pack carries, so that players need nothing else: where to copy it from and its
// name in the pack. rpkg, and on Windows the installer's window (rpkg-installer.exe) too; each
// from the build's stripped copy beside the running program where there is one.
struct ShippedProgram {
    std::string source;
    std::string name;
};
std::vector<ShippedProgram> ProgramsToShip();
// The folder beside the built programs that holds their stripped copies.
constexpr char kStrippedFolder[] = "stripped";

// True when the executable's folder holds a pack's manifest: rpkg started without arguments
// there (a double-click) installs it.
bool PackBesideExecutable();

struct TranslationPack {
    std::string folder;
    PackManifest manifest;

    std::string Dictionary() const;    // the dictionary's path, or empty
    std::string Replacements() const;  // the replacement folder's path, or empty
    // The translation's name for messages: the manifest's, or "the translation".
    std::string Title() const;
};

// The pack in `given` (a folder); without one, beside the executable, else in the current
// folder.
Status FindPack(const std::string& given, TranslationPack& pack);

// The package to work on: `given` (the package, or the folder holding it); without one, the
// manifest's package name in the pack's folder, beside it, or in the current folder; else asked
// of `player` where it can ask. Links are followed. `passPath` is how the player names it on the
// command line ("rpkg install PATH"), for the messages that ask for it.
Result<std::string> FindPackage(const TranslationPack& pack, const std::string& given,
                                const std::string& passPath, RunListener& player);

// The places where the package is, each file once (the pack's folder, beside it, the current
// folder; a link in the pack's folder is not followed), for a face that lets the player choose.
std::vector<std::string> PackageCandidates(const TranslationPack& pack);

// The package's size and SHA-256.
Result<FileDigest> DigestPackage(const std::string& path);

}  // namespace rpkg::cli
