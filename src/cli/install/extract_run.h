// Entries' data as files named as replacement files are, for rpkg extract: which entries a
// command line names (hashes typed in any of their usual forms, the movies, all), the folder the
// files go to, and each entry's data streamed from the package to its file. The data is what the
// patch call copies of the entry (from its offset to the next entry's). Nothing here prints but
// the output files, which report their own failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "install/made_folder.h"
#include "rpkgpatch/package_info.h"

namespace rpkg::cli {

class InterruptCleanup;

// The piece of an entry read and written at a time.
constexpr std::uint32_t kEntryPiece = 1u << 20;

// A hash as the user may type it: the replacement file name (00000000DEADBEEFh), or its hex
// digits with or without leading zeros, "0x" or the trailing "h", in either case. False when the
// word is none of these.
bool ParseEntryHash(const std::string& word, std::uint64_t& hash);

// The entry name nearest to what was typed, for "did you mean"; empty when none is near.
std::string NearestEntryName(const rpkgpatch::PackageInfo& info, const std::string& word);

// What the command line names: hashes, every movie, every entry.
struct EntryChoice {
    std::vector<std::string> hashes;
    bool movies = false;
    bool all = false;
};
struct ChosenEntries {
    std::vector<const rpkgpatch::EntryInfo*> entries;  // in entry order, one per hash
    // Entries left out: without data (an empty file replaces nothing), or of a hash an earlier
    // entry has (a replacement file replaces every entry of its hash).
    std::vector<std::string> notes;
};
// The entries chosen; fails on a word that names no entry of the package (`packagePath` names
// it in the message).
Result<ChosenEntries> ChooseEntries(const std::string& packagePath,
                                    const rpkgpatch::PackageInfo& info, const EntryChoice& choice);

// The file an entry's data goes to in the folder.
std::string EntryFilePath(const std::string& folder, const rpkgpatch::EntryInfo& e);

// Every target checked before the first file is written, so that a refusal leaves the folder as
// it was: fails on the first that exists.
Status TargetsAreFree(const std::string& folder,
                      const std::vector<const rpkgpatch::EntryInfo*>& entries);

// The folder, created with its parents when missing; `made`, when given, learns which it made.
Status MakeFolder(const std::string& folder, MadeFolder* made = nullptr);

// Streams the entry's data into its file, reading a `piece` at a time (of kEntryPiece bytes, or
// the data's whole when smaller), telling `wrote` of every piece written. The file is registered
// with `cleanup` while it is being written; what interrupted runs left beside it is removed and
// said to `listener`.
Status ExtractEntry(const std::string& packagePath, rpkgpatch::PackageReader& reader,
                    const rpkgpatch::EntryInfo& e, const std::string& folder, bool force,
                    std::vector<char>& piece, InterruptCleanup& cleanup, RunListener& listener,
                    const std::function<void(std::uint64_t)>& wrote);

}  // namespace rpkg::cli
