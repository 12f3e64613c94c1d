// The manifest of a translation pack (rpkg-pack.txt): what rpkg install patches and how it tells
// the right package from any other. Lines of key=value in UTF-8; lines starting with # and
// blank lines are comments; keys it does not know are passed over, so that a later rpkg may add
// some and an earlier one still installs the pack.
//
//   format=1
//   name=...                     the translation's name (optional)
//   package=game.pc_rpkg         the package's file name
//   variant=patch                plain or patch
//   size=... / sha256=...        the original package the pack was made for
//   patched-size=... / patched-sha256=...
//                                what installing the pack makes of it
//   dictionary=translation.txt   the dictionary text in the pack (optional)
//   replacements=files           the folder of replacement files in the pack (optional)
//   rpkg-version=0.1.0           the rpkg that made the pack (optional)
#pragma once

#include <cstdint>
#include <string>

#include "pack/digest.h"

namespace rpkg::cli {

// The names of the pack's parts in its folder.
extern const char kManifestName[];      // rpkg-pack.txt
extern const char kPackDictionary[];    // translation.txt
extern const char kPackReplacements[];  // files

struct PackManifest {
    std::string name;
    std::string package;
    std::string variant;
    FileDigest original;
    FileDigest patched;
    std::string dictionary;
    std::string replacements;
    std::string rpkgVersion;
};

// The largest manifest read: a real one is a few hundred bytes, and a pack comes from a stranger.
constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;

std::string ManifestText(const PackManifest& manifest);

// A name of a file beside the manifest: never a way out of the pack's folder (no separator, no
// drive, not . or ..), and no control character.
bool IsPlainName(const std::string& name);

// What keeps `value` from being a manifest line's value (a line break, a control character, more
// than 1024 bytes); empty when nothing does.
std::string ManifestValueProblem(const std::string& value);

// False with what is wrong in `problem` ("line 3: ..."): a format other than 1, a key missing,
// a size that is no number, a digest that is not 64 hex digits, a name of a file that is not a
// plain name in the pack's folder.
bool ParseManifest(const std::string& text, PackManifest& manifest, std::string& problem);

}  // namespace rpkg::cli
