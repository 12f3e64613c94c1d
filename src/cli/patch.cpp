// rpkg patch: the safe install. The patch call deletes its dictionary file and removes its
// replacement folder when that is empty, so it gets copies: a copy of the dictionary and a
// folder of hard links (or copies) to the replacement files, both beside the package, next to
// the temporary file the package is rebuilt into. The user's own files are only read.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "commands.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::EntryKind;
using rpkgpatch::PackageInfo;

const char kCommand[] = "patch";

// Filled by the command line parser. An empty string means that the option was not given, which
// the run tests with empty().
struct PatchOptions {
    std::string package;
    std::string replacements;
    std::string dict;
    std::string variant;
    std::string progress = "auto";
    bool backup = false;
    bool dryRun = false;
};

// ---- what the run leaves behind if it is interrupted ----

// The temporary files and folders of a run, removed by a signal as well as at the end. The
// lists are filled before the handler is installed and not changed while it may run.
struct Leftovers {
    // The rebuilt package's temporary file must be the first element: the failure path drops that
    // one from the list when the rebuilt file is to be kept.
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string package;
    std::string backup;  // a hard link made by this run, removed while it still is the package
};
// A signal handler takes no argument of ours, so it finds the lists through this pointer. It is
// set only while a SignalGuard lives.
Leftovers* g_leftovers = nullptr;

// True if both names lead to one file, compared by device and inode number. A name that cannot be
// examined gives false, so a missing package or backup never counts as the same file.
bool SameInode(const char* a, const char* b) {
    struct stat x {
    }, y{};
    return ::stat(a, &x) == 0 && ::stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Files go before folders, since rmdir takes only an empty folder. Results are ignored on purpose:
// after a successful run the temporary file has been renamed away and other names may be gone too,
// so a failed unlink is normal here.
void RemoveLeftovers(const Leftovers& l) {
    for (const std::string& f : l.files) ::unlink(f.c_str());
    for (const std::string& d : l.folders) ::rmdir(d.c_str());
    // While both names share an inode the backup is just a second name for the untouched package
    // and can go. Once the rebuilt file has taken the package's name the inodes differ, and the
    // backup is the original, which must stay.
    if (!l.backup.empty() && SameInode(l.package.c_str(), l.backup.c_str())) {
        ::unlink(l.backup.c_str());
    }
}

extern "C" void OnSignal(int signal) {
    // Only unlink, rmdir and stat: all of them may be called from a signal handler.
    if (g_leftovers != nullptr) RemoveLeftovers(*g_leftovers);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so a calling shell sees an interrupted run and not an ordinary exit code.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the leftovers when the run is interrupted. The signals are held back while the lists
// change and let through only while the call runs.
class SignalGuard {
  public:
    // Blocking comes first: a signal that arrives during the set-up stays pending until Unblock,
    // when the pointer, the handlers and the lists are all ready. The Leftovers object must
    // outlive the guard.
    explicit SignalGuard(Leftovers& leftovers) {
        sigemptyset(&set_);
        for (int s : kSignals) sigaddset(&set_, s);
        Block();
        g_leftovers = &leftovers;
        for (int s : kSignals) std::signal(s, OnSignal);
    }
    // The default actions return before the pointer is cleared and the signals are let through
    // last. A signal still pending at that point ends the process in the usual way, without
    // touching lists that are about to go away.
    ~SignalGuard() {
        for (int s : kSignals) std::signal(s, SIG_DFL);
        g_leftovers = nullptr;
        ::sigprocmask(SIG_UNBLOCK, &set_, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    void Block() { ::sigprocmask(SIG_BLOCK, &set_, nullptr); }
    // From here until Block is called again the handler may run at any moment, so the lists must
    // not be changed in between.
    void Unblock() { ::sigprocmask(SIG_UNBLOCK, &set_, nullptr); }

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t set_;
};

// ---- progress ----

std::string Bytes(std::uint64_t n) {
    char text[32];
    // Units are powers of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KiB". The unit is chosen
    // before rounding, so a value just below 1 MiB shows as "1024.0 KiB".
    if (n < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    } else if (n < (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / 1024);
    } else if (n < (1ull << 30)) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1 << 20));
    } else {
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(n) / (1ull << 30));
    }
    return text;
}

std::string Duration(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 becomes 60 and prints as 1:00, not
    // 0:60. From an hour on, the hours are shown as well: 3725 gives 1:02:05.
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

// Draws a bar with entries, bytes and the time left on stderr. The library's own progress line
// and console messages are not shown: the bar takes the line's place and a failure is reported
// from the call's result.
class ProgressView : public rpkgpatch::PatchObserver {
  public:
    // The total is the sum of the entries' data lengths in the package as it is now, so progress
    // is measured by what has been worked through and not by the size of the output.
    ProgressView(const PackageInfo& info, bool draw) : info_(info), draw_(draw) {
        for (const rpkgpatch::EntryInfo& e : info.entries) totalBytes_ += e.dataLength;
    }

    // Counts by the entry's original length, so a replaced entry advances the bar by the size it
    // had, and the second argument is not needed. The entry count is taken from the index, which
    // presumes that entries are reported in order.
    void OnEntryDone(std::uint32_t index, std::uint64_t) override {
        if (index < info_.entries.size()) doneBytes_ += info_.entries[index].dataLength;
        doneEntries_ = index + 1;
        const auto now = Clock::now();
        // At most about ten redraws a second, so that a package with many small entries does not
        // spend its time writing to the terminal. The counters above are updated regardless.
        if (now - lastDraw_ >= std::chrono::milliseconds(100)) {
            lastDraw_ = now;
            Draw();
        }
    }

    // Draws once more, because the last entries may have fallen within the redraw interval, then
    // ends the line so that the summary or an error starts on a fresh one.
    void Finish() {
        if (!draw_) return;
        Draw();
        std::fputc('\n', stderr);
    }

  private:
    using Clock = std::chrono::steady_clock;

    void Draw() {
        if (!draw_) return;
        // Bytes are the measure. If no entry has data the share of entries done is used instead,
        // and a package without entries counts as complete; both avoid dividing by zero.
        const double fraction =
            totalBytes_ > 0 ? static_cast<double>(doneBytes_) / static_cast<double>(totalBytes_)
            : info_.entries.empty()
                ? 1.0
                : static_cast<double>(doneEntries_) / static_cast<double>(info_.entries.size());
        constexpr int kWidth = 24;
        // Rounds to the nearest cell: a fraction of 0.5 fills 12 of 24 and 0.03 fills 1. The
        // fraction must not exceed 1, or the count of dots below would turn negative before its
        // cast to an unsigned size.
        const int filled = static_cast<int>(fraction * kWidth + 0.5);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');

        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        std::string eta = "--:--";
        // The rest is estimated from the average speed so far: 10 s for a quarter of the bytes
        // means 40 s in all, so 30 s are left. In the first 0.2 s, or with nothing done, there is
        // too little to go by and the dashes stay.
        if (fraction >= 1.0) {
            eta = Duration(0);
        } else if (fraction > 0 && elapsed > 0.2) {
            eta = Duration(elapsed / fraction - elapsed);
        }
        char line[256];
        // The leading carriage return redraws over the same line. The tiny addend keeps the cast
        // from cutting off a whole percent: 0.29 * 100 is slightly below 29 in binary floating
        // point and would show as 28.
        const int n = std::snprintf(
            line, sizeof line, "\r[%s] %3d%%  %u/%zu entries  %s/%s  ETA %s", bar.c_str(),
            static_cast<int>(fraction * 100 + 1e-9), doneEntries_, info_.entries.size(),
            Bytes(doneBytes_).c_str(), Bytes(totalBytes_).c_str(), eta.c_str());
        // Blanks wipe what a longer line before left behind.
        const int pad = lastLength_ > n ? lastLength_ - n : 0;
        // An empty string printed with width `pad` yields that many blanks: after a line of 70
        // characters, one of 66 is followed by 4.
        std::fprintf(stderr, "%s%*s", line, pad, "");
        std::fflush(stderr);
        lastLength_ = n;
    }

    // Held by reference, so the package info must outlive the view.
    const PackageInfo& info_;
    bool draw_;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t doneBytes_ = 0;
    std::uint32_t doneEntries_ = 0;
    int lastLength_ = 0;
    Clock::time_point start_ = Clock::now();
    // Starts at the clock's epoch, not at the start of the run, so the first finished entry is
    // normally drawn at once.
    Clock::time_point lastDraw_{};
};

// ---- the replacement folder ----

struct Replacements {
    // Sized to the entry list even without a replacement folder, so that it can be indexed without
    // a check. It also tells the subtitle collection which entries to leave out.
    std::vector<bool> replaced;                               // by entry index
    std::map<std::string, std::string> used;                  // file name -> path
    std::vector<std::pair<std::string, std::string>> unused;  // names that replace nothing, and why
};

// Sorts the folder's names into those that replace an entry and those that do not. Only a folder
// that is missing or unreadable fails; a file that cannot be used is put in `unused` with its
// reason, and the run goes on.
bool ScanReplacements(const PatchOptions& o, const PackageInfo& info, Replacements& r) {
    r.replaced.assign(info.entries.size(), false);
    if (o.replacements.empty()) return true;
    if (!IsDirectory(o.replacements)) {
        Fail(kCommand, o.replacements + ": " +
                           (Exists(o.replacements) ? "is not a folder" : "no such folder"));
        return false;
    }
    DIR* dir = ::opendir(o.replacements.c_str());
    if (dir == nullptr) {
        Fail(kCommand, o.replacements + ": cannot read the folder: " + std::strerror(errno));
        return false;
    }
    // Gathered into a sorted map first, so the notes come out in name order, whatever order the
    // system lists the folder in.
    std::map<std::string, std::string> files;  // name -> path
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") files[name] = o.replacements + "/" + name;
    }
    ::closedir(dir);

    // Several entries may share a hash. emplace keeps the first of them under the name, and the
    // loop further down finds the others by hash.
    std::map<std::string, const rpkgpatch::EntryInfo*> byName;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        byName.emplace(rpkgpatch::ReplacementFileName(e.hash), &e);
    }
    for (const auto& [name, path] : files) {
        const auto entry = byName.find(name);
        struct stat st {};
        // The name must match exactly. The tests run from the name to the file to the entry, so
        // each unused file gets one reason, the first that applies.
        if (entry == byName.end()) {
            r.unused.emplace_back(name, "names no entry of the package");
        } else if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            r.unused.emplace_back(name, "not a file");
        } else if (st.st_size == 0) {
            r.unused.emplace_back(name, "empty; the entry is copied instead");
        } else if (entry->second->kind == EntryKind::kEmpty) {
            r.unused.emplace_back(name, "its entry has no data, so it is not replaced");
        } else {
            // Every entry of that hash takes the file, as the call looks each one up.
            for (const rpkgpatch::EntryInfo& e : info.entries) {
                if (e.hash == entry->second->hash && e.kind != EntryKind::kEmpty) {
                    r.replaced[e.index] = true;
                }
            }
            r.used[name] = path;
        }
    }
    return true;
}

// ---- the run ----

struct Plan {
    std::uint32_t copy = 0, replace = 0, movies = 0, empty = 0;
};

// Each entry falls into exactly one group, so the four counts add up to the number of entries. The
// order of the tests matters: a replaced movie counts as a replacement, not as a movie to rewrite.
Plan MakePlan(const PackageInfo& info, const Replacements& r) {
    Plan p;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.kind == EntryKind::kEmpty) {
            ++p.empty;
        } else if (r.replaced[e.index]) {
            ++p.replace;
        } else if (e.kind == EntryKind::kMovie) {
            ++p.movies;
        } else {
            ++p.copy;
        }
    }
    return p;
}

// What parses but would still cost translations: records the bisection cannot reach, and
// records swallowed by the one before them (an end marker missing).
void NoteDictionaryTrouble(const std::string& path, const LoadedDictionary& d) {
    const rpkgpatch::MVTStringDict& dict = *d.dict;
    // Each record is compared with its predecessor and must be strictly greater. If the third key
    // sorts below the second, the note names records 1 and 2. One note is enough, so the loop
    // stops at the first such pair.
    for (std::uint32_t i = 1; i < dict.entryCount; ++i) {
        if (rpkgpatch::MVTStringDict::Compare(dict.entries[i - 1].eng, dict.entries[i].eng) !=
            rpkgpatch::MVTStringDict::kLess) {
            Note(kCommand, path + ": records " + std::to_string(i - 1) + " and " +
                               std::to_string(i) +
                               " are out of order or share a key, so lookups may miss records "
                               "(rpkg dict check " +
                               path + ")");
            break;
        }
    }
    // Each record should account for one marker, so 10 markers with 9 records hint that one
    // record's text ran on into the next.
    if (d.entryMarkers > dict.entryCount) {
        Note(kCommand, path + ": holds " + std::to_string(d.entryMarkers) + " entry markers but " +
                           std::to_string(dict.entryCount) +
                           " records; a marker line is probably missing (rpkg dict check " + path +
                           ")");
    }
}

// 45 of 60 gives " (75.0%)", with the leading blank so that it can be appended directly. With
// nothing to count it is empty, which also avoids dividing by zero.
std::string Percent(std::uint32_t part, std::uint32_t whole) {
    if (whole == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, " (%.1f%%)", 100.0 * part / whole);
    return text;
}

void Row(const char* label, const std::string& value) {
    std::printf("  %-22s %s\n", label, value.c_str());
}

// mkstemp replaces the six X's in place and creates the file, so no other process can claim the
// name in between. Only the name is needed, hence the close. On failure `path` is emptied.
bool MakeTempFile(const std::string& pattern, std::string& path) {
    path = pattern + "XXXXXX";
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0) {
        Fail(kCommand, "cannot create a temporary file beside the package (" + pattern +
                           "...): " + std::strerror(errno));
        path.clear();
        return false;
    }
    ::close(fd);
    return true;
}

// Overwriting has to be allowed, as the dictionary's target already exists: MakeTempFile has just
// created it empty.
bool CopyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) Fail(kCommand, "cannot copy " + from + " to " + to + ": " + ec.message());
    return !ec;
}

// Works in three stages: everything that can be checked by reading comes first, a dry run then
// reports and stops, and only after that are files made beside the package, the call run and its
// result summed up.
int RunPatch(const PatchOptions& options) {
    PatchOptions o = options;
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and hide that the package is one.
    if (::lstat(o.package.c_str(), &st) != 0) {
        return Fail(kCommand, o.package + ": cannot open it: " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        // The rebuilt file replaces the link's target, not the link.
        char* real = ::realpath(o.package.c_str(), nullptr);
        if (real == nullptr) {
            return Fail(kCommand, o.package + ": cannot follow the link: " + std::strerror(errno));
        }
        // From here on the target's path is used throughout, so the temporary files and the backup
        // land beside the real file. The buffer from realpath is ours to free once it is copied.
        o.package = real;
        std::free(real);
        // The first lstat described the link, so the type and permissions have to be read anew
        // from the target.
        if (::stat(o.package.c_str(), &st) != 0) {
            return Fail(kCommand, o.package + ": cannot open it: " + std::strerror(errno));
        }
    }
    if (!S_ISREG(st.st_mode)) return Fail(kCommand, o.package + ": is not a file");
    // Masks off the file type and keeps the permission bits with setuid, setgid and sticky, ready
    // for chmod on the rebuilt file.
    const mode_t packageMode = st.st_mode & 07777;

    PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info)) return kExitRefused;
    Replacements replacements;
    if (!ScanReplacements(o, info, replacements)) return kExitRefused;
    LoadedDictionary dict;
    if (!o.dict.empty()) {
        if (!LoadDictionary(kCommand, o.dict, dict)) return kExitRefused;
        NoteDictionaryTrouble(o.dict, dict);
    }
    const std::string backup = o.package + ".bak";
    // Tested before the movies are read, so that a refusal comes early, and in a dry run too.
    if (o.backup && Exists(backup)) {
        return Fail(kCommand, backup +
                                  ": exists already, and --backup never replaces a backup; move "
                                  "it away, or put it back with rpkg restore");
    }
    for (const auto& [name, why] : replacements.unused) {
        Note(kCommand, o.replacements + "/" + name + " is not used (" + why + ")");
    }

    // The dictionary's coverage of the movies that stay movies.
    Coverage coverage;
    std::vector<SubtitleRecord> subtitles;
    // A dry run without a dictionary still collects the subtitles, because its report gives the
    // number of eligible chunks.
    if (!o.dict.empty() || o.dryRun) {
        if (!CollectSubtitles(kCommand, info, replacements.replaced, subtitles)) {
            return kExitRefused;
        }
        if (!o.dict.empty()) coverage = MeasureCoverage(*dict.dict, subtitles);
    }
    const Plan plan = MakePlan(info, replacements);
    const std::string unmatched =
        std::to_string(coverage.unusedRecords) + " of " + std::to_string(dict.dict->entryCount) +
        " dictionary keys matched no subtitle" +
        (coverage.unusedRecords > 0 ? " (rpkg dict check --package lists them)" : "");

    if (o.dryRun) {
        std::printf("rpkg patch: dry run, nothing was written\n");
        Row("package", o.package + " (" + VariantName(info.variant) + " variant, " +
                           std::to_string(info.entries.size()) + " entries, " +
                           std::to_string(info.fileSize) + " bytes)");
        Row("entries to copy", std::to_string(plan.copy));
        Row("entries to replace",
            std::to_string(plan.replace) + (plan.replace > 0 ? " from " + o.replacements : ""));
        Row("movies to rewrite", std::to_string(plan.movies));
        Row("empty entries", std::to_string(plan.empty));
        if (o.dict.empty()) {
            Row("subtitles",
                std::to_string(subtitles.size()) + " eligible chunks, none translated (no --dict)");
        } else {
            Row("subtitles", std::to_string(coverage.translated) + " of " +
                                 std::to_string(coverage.keys) +
                                 " eligible chunks would be translated" +
                                 Percent(coverage.translated, coverage.keys));
            Row("unmatched keys", unmatched);
        }
        Row("backup", o.backup ? backup + " would keep the original" : "none (no --backup)");
        return kExitOk;
    }

    // The call's own files, all beside the package.
    Leftovers leftovers;
    leftovers.package = o.package;
    // Signals are held back from here on, except while the patch call runs, so each name can be
    // created and then listed without an interruption between the two steps.
    SignalGuard guard(leftovers);
    // Cleans up on each return below. It is declared after the guard and so destroyed before it,
    // which means that the removal runs with the signals still held back.
    struct Cleaner {
        Leftovers& l;
        ~Cleaner() { RemoveLeftovers(l); }
    } cleaner{leftovers};

    std::string tempPath, dictCopy, folderCopy;
    // Made beside the package to be on the same file system, which the final rename needs to be
    // atomic.
    if (!MakeTempFile(o.package + ".rpkg-tmp-", tempPath)) return kExitRefused;
    leftovers.files.push_back(tempPath);
    // The rebuilt package keeps the package's permissions.
    ::chmod(tempPath.c_str(), packageMode);
    if (!o.dict.empty()) {
        if (!MakeTempFile(o.package + ".rpkg-dict-", dictCopy)) return kExitRefused;
        leftovers.files.push_back(dictCopy);
        if (!CopyFile(o.dict, dictCopy)) return kExitRefused;
    }
    if (!o.replacements.empty()) {
        // An entry's file name has 17 characters (16 hex digits and h) and the separator takes
        // one, leaving 1005 for the folder. The suffix added here is 18 long, so the package path
        // may have at most 987.
        folderCopy = o.package + ".rpkg-files-XXXXXX";
        // The call forms FOLDER\NAME in 1024 bytes and looks no further than that.
        if (folderCopy.size() + 1 + 17 > 1023) {
            return Fail(kCommand, o.package +
                                      ": the path is too long for the call's "
                                      "replacement paths (1023 characters)");
        }
        if (::mkdtemp(&folderCopy[0]) == nullptr) {
            return Fail(kCommand, "cannot create a temporary folder beside the package: " +
                                      std::string(std::strerror(errno)));
        }
        for (const auto& [name, path] : replacements.used) {
            const std::string link = folderCopy + "/" + name;
            // A hard link costs no copying, and removing it later leaves the user's file in place
            // under its own name. Links cannot cross file systems, so a copy is the fallback.
            if (::link(path.c_str(), link.c_str()) != 0 && !CopyFile(path, link)) {
                leftovers.folders.push_back(folderCopy);
                return kExitRefused;
            }
            leftovers.files.push_back(link);
        }
        leftovers.folders.push_back(folderCopy);
    }
    if (o.backup) {
        // The call renames the rebuilt file over the package, so a second name for the
        // package's file keeps the original; a copy where links are not possible.
        if (::link(o.package.c_str(), backup.c_str()) != 0) {
            if (!CopyFile(o.package, backup)) return kExitRefused;
        }
        // Listed only now that the backup exists. If the run is interrupted before the package is
        // swapped, a linked backup is removed again; after the swap it stays.
        leftovers.backup = backup;
    }

    // The request holds bare pointers into the strings above, which must stay alive and unchanged
    // until the call returns. A null folder or dictionary stands for an option that was not given.
    rpkgpatch::PatchRequest request;
    request.variant = info.variant;
    request.packagePath = o.package.c_str();
    request.replacementFolder = folderCopy.empty() ? nullptr : folderCopy.c_str();
    request.tempPath = tempPath.c_str();
    request.dictPath = dictCopy.empty() ? nullptr : dictCopy.c_str();

    // In auto mode the test is on descriptor 2, stderr, because the bar is drawn there;
    // redirecting the summary on stdout does not hide it.
    const bool draw = o.progress == "always" || (o.progress == "auto" && ::isatty(2) != 0);
    ProgressView view(info, draw);
    const auto started = std::chrono::steady_clock::now();
    // A signal that came in during the preparations is delivered here, before the call starts, and
    // the handler then removes what has been made so far.
    guard.Unblock();
    const rpkgpatch::PatchResult result = rpkgpatch::PatchPackage(request, &view);
    guard.Block();
    view.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!result.ok()) {
        if (result.status == rpkgpatch::PatchStatus::kReplaceFailed) {
            // The call keeps the rebuilt file for the user; so do we.
            leftovers.files.erase(leftovers.files.begin());
        }
        // A linked backup still shares the package's inode here and is left to the Cleaner. A copy
        // has an inode of its own, which the Cleaner would take for a swapped package, so it has
        // to be removed at this point.
        if (!leftovers.backup.empty() && !SameInode(o.package.c_str(), backup.c_str())) {
            ::unlink(backup.c_str());  // a copy of a package that did not change
        }
        return Fail(kCommand, result.message);
    }
    leftovers.backup.clear();  // the backup now holds the only original

    // The figures come from the call's result, not from the plan, so they tell what was done.
    std::printf("rpkg patch: %s patched (%s variant, %u entries, %s -> %s, %.1f s)\n",
                o.package.c_str(), VariantName(info.variant), result.entryCount,
                Bytes(info.fileSize).c_str(), Bytes(result.bytesWritten).c_str(), seconds);
    Row("entries copied", std::to_string(result.entriesCopied));
    Row("entries replaced", std::to_string(result.entriesReplaced));
    Row("movies rewritten", std::to_string(result.moviesRewritten));
    Row("empty entries", std::to_string(result.entriesEmpty));
    if (o.dict.empty()) {
        Row("subtitles", std::to_string(result.eligibleChunks) +
                             " eligible chunks, none translated (no --dict)");
    } else {
        Row("subtitles", std::to_string(result.translatedChunks) + " of " +
                             std::to_string(result.eligibleChunks) + " eligible chunks translated" +
                             Percent(result.translatedChunks, result.eligibleChunks));
        Row("unmatched keys", unmatched);
    }
    if (o.backup) Row("backup", backup + " (rpkg restore " + o.package + " puts it back)");
    return kExitOk;
}

}  // namespace

// The options live in a shared pointer because the parser writes into them after this function has
// returned. The callback's copy of the pointer keeps them alive as long as the command exists.
void AddPatchCommand(CLI::App& app) {
    auto o = std::make_shared<PatchOptions>();
    CLI::App* cmd = app.add_subcommand(
        "patch", "Install a translation into a package (replacement files, translated subtitles)");
    cmd->footer(
        "Install a translation into PACKAGE: entries whose hash names a file in --replacements\n"
        "take that file, movie subtitles are translated from --dict, and the rebuilt package\n"
        "replaces PACKAGE in one atomic rename. The dictionary file and the replacement folder\n"
        "are only read (the call works on copies beside the package). Shows a progress bar on\n"
        "a terminal and a summary at the end: entries copied, replaced and rewritten, subtitle\n"
        "coverage, and dictionary keys that matched nothing.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file) to patch")->required();
    cmd->add_option("--replacements", o->replacements,
                    "folder of replacement files, each named by an entry's hash (16 hex digits "
                    "and h, as rpkg list shows)");
    cmd->add_option("--dict", o->dict, "dictionary text file with the subtitle translations");
    AddVariantOption(cmd, o->variant);
    cmd->add_flag("--backup", o->backup,
                  "keep the original as PACKAGE.bak (refused if that exists already)");
    cmd->add_flag("--dry-run", o->dryRun, "check everything and report the plan; write nothing");
    cmd->add_option("--progress", o->progress,
                    "the progress bar: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    // Runs once the command line has been parsed. A callback returns nothing to the parser, so the
    // run's exit code is stored for the program to use.
    cmd->callback([o] { ExitCode() = RunPatch(*o); });
}

}  // namespace rpkg::cli
