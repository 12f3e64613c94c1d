// Entries' data as files: the entries a command line names, the folder, and the streaming of
// each entry's data to its file under a temporary name.
#include "install/extract_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "install/files.h"
#include "install/interrupt.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "terminal/terminal.h"

namespace rpkg::cli {

using rpkgpatch::EntryInfo;
using rpkgpatch::PackageInfo;

namespace {

// Levenshtein distance, counting single-character insertions, deletions and substitutions, with
// one row of the table kept instead of all of it. Before row i is worked out, row[j] is the cost
// of turning the first i - 1 characters of `a` into the first j of `b`. An empty `a` gives the
// length of `b`, and the reverse.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten: the old row[j] is the diagonal neighbour of the next
            // column. For "ab" against "b" the last cell is min(1 + 1, 2 + 1, 1 + 0) = 1, the one
            // deletion.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// Strips the optional prefix and suffix, then shifts in four bits per digit: "0x1Fh" becomes "1F"
// and gives 31. `hash` may hold a partial value after a false return, so use it only on true.
bool ParseEntryHash(const std::string& word, std::uint64_t& hash) {
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
    }
    if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
    // Sixteen hex digits fill the 64 bits; a seventeenth would push the first one out unnoticed. A
    // lone "h" ends up empty here.
    if (digits.empty() || digits.size() > 16) return false;
    hash = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int value = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        hash = hash << 4 | static_cast<std::uint64_t>(value);
    }
    return true;
}

std::string NearestEntryName(const PackageInfo& info, const std::string& word) {
    std::string typed = word;
    std::uint64_t hash = 0;
    // A word that parses is compared in the full name form, so a prefix or absent leading zeros do
    // not count as typing errors. One that does not parse, such as a name with the letter O for a
    // zero, is compared as typed.
    if (ParseEntryHash(word, hash)) typed = rpkgpatch::ReplacementFileName(hash);
    std::string best;
    std::size_t bestDistance = 0;
    for (const EntryInfo& e : info.entries) {
        const std::string name = rpkgpatch::ReplacementFileName(e.hash);
        const std::size_t distance = EditDistance(typed, name);
        // The strict comparison keeps the earliest entry on a tie.
        if (best.empty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    // Beyond a few digits the names have nothing in common but their length.
    return bestDistance <= 3 ? best : std::string();
}

// Resolves every word before choosing anything, so one unknown word fails the call, even with
// `all` set. The result points into `info.entries`: `info` must outlive it and its entries must
// not be moved.
Result<ChosenEntries> ChooseEntries(const std::string& packagePath, const PackageInfo& info,
                                    const EntryChoice& choice) {
    std::set<std::uint64_t> wanted;
    for (const std::string& word : choice.hashes) {
        std::uint64_t hash = 0;
        const bool parsed = ParseEntryHash(word, hash);
        const bool known =
            parsed && std::any_of(info.entries.begin(), info.entries.end(),
                                  [hash](const EntryInfo& e) { return e.hash == hash; });
        if (!known) {
            std::string what = Quote(word) + (parsed ? " is the hash of no entry"
                                                     : " is not a hash (16 hex digits and h)");
            const std::string nearest = NearestEntryName(info, word);
            if (!nearest.empty()) what += "; did you mean " + nearest + "?";
            return Failed(packagePath, what + " (rpkg list " + packagePath + " shows the entries)");
        }
        wanted.insert(hash);
    }
    ChosenEntries chosen;
    std::set<std::uint64_t> taken;
    std::size_t empty = 0;
    for (const EntryInfo& e : info.entries) {
        // The choices add up: an entry named by its hash and also a movie is still visited once.
        const bool named = choice.all || wanted.count(e.hash) != 0 ||
                           (choice.movies && e.kind == rpkgpatch::EntryKind::kMovie);
        if (!named) continue;
        // Tested before the hash is marked as taken, so an empty entry does not claim it: a later
        // entry of the same hash that has data is still chosen.
        if (e.dataLength == 0) {
            ++empty;
            continue;
        }
        // A replacement file replaces every entry of its hash; it can hold only one's data.
        if (!taken.insert(e.hash).second) {
            chosen.notes.push_back("entry " + std::to_string(e.index) + " has the hash " +
                                   rpkgpatch::ReplacementFileName(e.hash) +
                                   " of an earlier entry; the file holds the earlier one's data");
            continue;
        }
        chosen.entries.push_back(&e);
    }
    if (empty > 0) {
        chosen.notes.push_back(std::to_string(empty) +
                               (empty == 1 ? " entry has" : " entries have") + " no data and " +
                               (empty == 1 ? "was" : "were") +
                               " left out (an empty file would replace nothing)");
    }
    return chosen;
}

std::string EntryFilePath(const std::string& folder, const EntryInfo& e) {
    return folder + "/" + rpkgpatch::ReplacementFileName(e.hash);
}

Status TargetsAreFree(const std::string& folder, const std::vector<const EntryInfo*>& entries) {
    std::vector<std::string> existing;
    for (const EntryInfo* e : entries) {
        const std::string target = EntryFilePath(folder, *e);
        if (Exists(target)) existing.push_back(target);
    }
    if (existing.empty()) return {};
    std::string more;
    // With 3 of 10 targets present, the message names the first and adds "(and 2 more of the 10
    // files)".
    if (existing.size() > 1) {
        more = " (and " + std::to_string(existing.size() - 1) + " more of the " +
               std::to_string(entries.size()) + " files)";
    }
    return Failed(existing.front(),
                  "exists already" + more + "; pass --force to replace the files");
}

Status MakeFolder(const std::string& folder, MadeFolder* made) {
    int error = 0;
    // Looks through a link, so a link to a folder will do. The next check looks at the name
    // itself, so a dangling link is refused rather than taken for a missing folder.
    if (os::KindOfTarget(folder, error) == os::FileKind::kFolder) return {};
    if (os::KindOfName(folder, error) != os::FileKind::kMissing) {
        return Failed(folder, "is not a folder; the output must be one");
    }
    MadeFolder here;
    // The local object serves only a caller that does not ask what was made.
    return (made != nullptr ? *made : here).Make(folder);
}

Status ExtractEntry(const std::string& packagePath, rpkgpatch::PackageReader& reader,
                    const EntryInfo& e, const std::string& folder, bool force,
                    std::vector<char>& piece, InterruptCleanup& cleanup, RunListener& listener,
                    const std::function<void(std::uint64_t)>& wrote) {
    const std::string target = EntryFilePath(folder, e);
    StagedOutput out(target, force);
    {
        // Creating the file and registering it share this scope, so that an interrupt does not
        // fall between the two and miss the file. Streaming runs outside it.
        SignalsHeld held;
        const Status opened = out.Open(listener);
        if (!opened) return opened;
        cleanup.AddFile(out.TempPath());
    }
    FILE* f = std::fopen(out.TempPath().c_str(), "wb");
    bool ok = f != nullptr;
    std::string problem;
    for (std::uint64_t at = 0; ok && at < e.dataLength;) {
        // The minimum is taken in 64 bits and narrowed afterwards, so a length above 4 GiB is not
        // cut short. An entry of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB; `piece` must hold the
        // largest of them.
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kEntryPiece, e.dataLength - at));
        if (!reader.Read(e, at, piece.data(), n, problem)) {
            if (f != nullptr) std::fclose(f);
            return Failed(packagePath, problem);
        }
        ok = std::fwrite(piece.data(), 1, n, f) == n;
        at += n;
        wrote(n);
    }
    // Closing comes first in the condition so that it happens even after a failed write. It
    // flushes the last buffered bytes, which must reach the file before Commit syncs it through
    // its own handle.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        const int error = errno;
        return Failed(target, "cannot write it", std::strerror(error));
    }
    SignalsHeld held;
    // A copy, since Commit can change the path behind TempPath when it keeps the output under
    // another name, while `cleanup` knows the file by this one.
    const std::string temp = out.TempPath();
    const Status committed = out.Commit();
    cleanup.Keep(temp);
    return committed;
}

}  // namespace rpkg::cli
