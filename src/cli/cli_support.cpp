/*
 * Gives the commands of the rpkg tool their common ground: error reports, text conversion between
 * GBK and the terminal, replacement of output files, opening of packages, walks over the subtitles
 * of movies, and reading, checking and writing of dictionaries. Failures are reported where they
 * happen, through Fail on stderr, and then go up as a false result, so a caller only has to stop.
 * Output goes to a temporary file beside the target and gets the target's name by a rename at the
 * very end. Texts are GBK bytes inside the program and are converted when they are shown or taken
 * in.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "commands.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/platform.h"

namespace rpkg::cli {

using rpkgpatch::MVTStringDict;
using rpkgpatch::PackageInfo;
using rpkgpatch::PackageVariant;
namespace platform = rpkgpatch::platform;

// ---- reports ----

int Fail(const std::string& command, const std::string& message) {
    std::fflush(stdout);  // what was said before stays before
    std::fprintf(stderr, "rpkg %s: %s\n", command.c_str(), message.c_str());
    return kExitRefused;
}

// Unlike Fail this gives no exit code: the command goes on after it.
void Note(const std::string& command, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "rpkg %s: note: %s\n", command.c_str(), message.c_str());
}

namespace {

bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
// 0x7F and 0xFF are no trail bytes. A trail may lie in the ASCII range (0x40 to 0x7E), so GBK text
// has to be walked from its start: a byte such as 0x5C may be a backslash or the second half of a
// character.
bool IsGbkTrail(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

void PutEscape(std::string& out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    out += text;
}

std::string Hex2(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

}  // namespace

// Makes GBK bytes printable: ASCII is passed on, pairs are converted when the console takes UTF-8,
// and what is no valid pair appears as \xNN. With oneLine, control characters are escaped too, so
// that a text cannot break a message over several lines. A backslash already in the text is not
// doubled, so the result is for reading and cannot be turned back.
std::string ForTerminal(const std::string& gbk, bool oneLine) {
    const bool utf8 = rpkgpatch::platform::ConsoleUsesUtf8();
    std::string out;
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            if (oneLine && (c < 0x20 || c == 0x7F)) {
                if (c == '\r') {
                    out += "\\r";
                } else if (c == '\n') {
                    out += "\\n";
                } else if (c == '\t') {
                    out += "\\t";
                } else {
                    PutEscape(out, c);
                }
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A run of two-byte characters converts at once; what does not convert is escaped.
        std::size_t end = i;
        while (end + 1 < gbk.size() && IsGbkLead(static_cast<unsigned char>(gbk[end])) &&
               IsGbkTrail(static_cast<unsigned char>(gbk[end + 1])))
            end += 2;
        // No pair starts here: the byte is no lead, its trail is wrong or the text ends. Just this
        // one byte is escaped, so the scan picks up again at the next. The bytes 81 20 give \x81
        // and then a plain blank.
        if (end == i) {
            PutEscape(out, c);
            ++i;
            continue;
        }
        const std::string run = gbk.substr(i, end - i);
        std::string converted;
        // A console that does not take UTF-8 gets the pairs as they are, without a check whether
        // each names a character.
        if (!utf8) {
            out += run;
        } else if (platform::GbkToUtf8(run, converted)) {
            out += converted;
        } else {
            // One bad pair makes the whole run fail, so the run is repeated pair by pair and only
            // the pairs that do not convert are escaped, both bytes of each.
            for (std::size_t k = 0; k < run.size(); k += 2) {
                if (platform::GbkToUtf8(run.substr(k, 2), converted)) {
                    out += converted;
                } else {
                    PutEscape(out, static_cast<unsigned char>(run[k]));
                    PutEscape(out, static_cast<unsigned char>(run[k + 1]));
                }
            }
        }
        i = end;
    }
    return out;
}

// The way in from the command line, the reverse of ForTerminal. A text that GBK cannot express
// comes back unchanged, so the result is not certain to be GBK; GbkProblem and Utf8ToGbkProblem
// find out what is wrong with a text.
std::string FromTerminal(const std::string& text) {
    if (!rpkgpatch::platform::ConsoleUsesUtf8()) return text;
    std::string gbk;
    return platform::Utf8ToGbk(text, gbk) ? gbk : text;
}

std::string Quote(const std::string& gbk) {
    return "\"" + ForTerminal(gbk) + "\"";
}

// Returns an empty string when the text is valid GBK, otherwise a description of the first fault
// with its byte position, counted from 0.
std::string GbkProblem(const std::string& gbk) {
    // The byte structure first: every byte from 0x80 up is the lead of a two-byte character.
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            ++i;
        } else if (IsGbkLead(c) && i + 1 < gbk.size() &&
                   IsGbkTrail(static_cast<unsigned char>(gbk[i + 1]))) {
            i += 2;
        } else {
            return "byte " + Hex2(c) + " at position " + std::to_string(i);
        }
    }
    // Then the characters: a well-formed pair may still name no character.
    std::string converted;
    if (platform::GbkToUtf8(gbk, converted)) return {};
    // The first loop has shown that each byte from 0x80 up starts a complete pair, so substr(i, 2)
    // and gbk[i + 1] stay inside the text here.
    for (std::size_t i = 0; i < gbk.size();) {
        if (static_cast<unsigned char>(gbk[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!platform::GbkToUtf8(gbk.substr(i, 2), converted)) {
            return "the bytes " + Hex2(static_cast<unsigned char>(gbk[i])) + " " +
                   Hex2(static_cast<unsigned char>(gbk[i + 1])) + " at position " +
                   std::to_string(i);
        }
        i += 2;
    }
    // Reached when the whole text fails to convert although each of its pairs converts alone.
    return "a byte sequence that does not convert";
}

// Returns an empty string when all of the text has a GBK form. Otherwise it walks the text one
// character at a time to tell a broken UTF-8 sequence from a sound character that GBK lacks.
std::string Utf8ToGbkProblem(const std::string& utf8) {
    std::string converted;
    if (platform::Utf8ToGbk(utf8, converted)) return {};
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the sequence's length: 110 means 2 bytes, 1110 means
        // 3, 11110 means 4. A stray continuation byte (10xxxxxx) gives 0 and is reported as not
        // UTF-8.
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        bool valid = n > 0 && i + n <= utf8.size();
        // Starts the code point with the payload bits of the lead; each continuation byte then
        // adds six. For E2 82 AC: 0x2, then 0x82, then 0x20AC. The value is used only in the
        // message.
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            valid = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (!valid) return "byte " + Hex2(c) + " at position " + std::to_string(i) + " (not UTF-8)";
        if (!platform::Utf8ToGbk(utf8.substr(i, n), converted)) {
            char text[32];
            std::snprintf(text, sizeof text, "U+%04" PRIX32, cp);
            return std::string("the character ") + text + " at position " + std::to_string(i) +
                   " (GBK has no such character)";
        }
        i += n;
    }
    return "a character sequence that does not convert";
}

// ---- files ----

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the name itself and not through a link, so a link that leads nowhere still counts as
// existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& problem) {
    // On POSIX systems fopen may open a folder for reading and fail only at the first read; asking
    // first gives a message that says what is wrong.
    if (IsDirectory(path)) {
        problem = "is a folder, not a file";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        problem = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
    // apart, and before fclose, which ends the stream. After a failed read, bytes holds the part
    // that was read.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        problem = "cannot read it";
        return false;
    }
    return true;
}

// The calls go in order: Open makes the temporary file, Write (or a writer that is given TempPath)
// fills it, and Commit renames it to the target. Until Commit succeeds, the file under the
// target's name is untouched.
OutputFile::OutputFile(std::string command, std::string target, bool replace)
    : command_(std::move(command)), target_(std::move(target)), replace_(replace) {}

// Each early return of a command removes the temporary file here. An empty temp_ means that Open
// never made one.
OutputFile::~OutputFile() {
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool OutputFile::Open() {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The rename goes to the file the link names; the link stays a link.
        char* real = ::realpath(target_.c_str(), nullptr);
        if (real == nullptr) {
            Fail(command_,
                 target_ + ": is a link that leads nowhere (" + std::strerror(errno) + ")");
            return false;
        }
        // From here on the real path is the target, so the temporary file is made in the folder of
        // the real file and not in that of the link.
        target_ = real;
        std::free(real);
    }
    if (::stat(target_.c_str(), &st) == 0) {
        // The new file takes the old one's place by a rename, which must never replace a
        // folder, a device or a pipe.
        if (!S_ISREG(st.st_mode)) {
            Fail(command_, target_ + ": is not a regular file; the output must be one");
            return false;
        }
        if (!replace_) {
            Fail(command_, target_ + ": exists already; pass --force to replace it");
            return false;
        }
    }
    // The temporary file lies in the target's own folder because rename does not work across file
    // systems. mkstemp replaces the X's in the string itself, so pattern holds the real name
    // afterwards.
    std::string pattern = target_ + ".tmp-XXXXXX";
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) {
        Fail(command_, target_ + ": cannot create a file beside it: " + std::strerror(errno));
        return false;
    }
    // The file gets the permissions a new file of the user gets, not mkstemp's private ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // Set only once the file exists, so the destructor never tries to remove a name that was not
    // created.
    temp_ = pattern;
    return true;
}

bool OutputFile::Write(const std::string& bytes) {
    // Opens the temporary file again by its name. The mode "wb" empties it but keeps the
    // permissions that Open gave it, and a second Write would replace the first one's bytes.
    FILE* f = std::fopen(temp_.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands before && ok so that the stream is closed even when the write failed. Its
    // result counts too: buffered bytes may reach the disk only now, and a full disk then shows
    // here.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) Fail(command_, target_ + ": cannot write it: " + std::strerror(errno));
    return ok;
}

bool OutputFile::Commit() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail(command_, target_ + ": cannot put it in place: " + std::strerror(errno));
        return false;
    }
    // The temporary name is gone after the rename; the flag keeps the destructor from removing
    // anything under it.
    committed_ = true;
    return true;
}

void AddOutputOptions(CLI::App* cmd, std::string& output, bool& force, const std::string& what) {
    // The option library keeps references to output and force and fills them while parsing, so
    // both must outlive the parse.
    cmd->add_option("-o,--output", output, what)->required();
    cmd->add_flag("--force", force,
                  "replace the output file if it exists (it is never appended to)");
}

// ---- packages ----

void AddVariantOption(CLI::App* cmd, std::string& variant) {
    // When the option is left out the string stays as the caller set it; OpenPackage takes an
    // empty one as a request to detect the variant. The check lets only the two names through,
    // which is why OpenPackage can take everything but "patch" as plain.
    cmd->add_option("--variant", variant,
                    "plain (16-byte header) or patch (20-byte header and patch list); detected "
                    "from the file when left out")
        ->check(CLI::IsMember({"plain", "patch"}));
}

const char* VariantName(PackageVariant variant) {
    return variant == PackageVariant::kPatch ? "patch" : "plain";
}

const char* KindName(rpkgpatch::EntryKind kind) {
    switch (kind) {
        case rpkgpatch::EntryKind::kEmpty:
            return "empty";
        case rpkgpatch::EntryKind::kMovie:
            return "movie";
        case rpkgpatch::EntryKind::kData:
            break;
    }
    return "data";
}

// With a variant given, the file is read as that and nothing else; without one, the file must fit
// exactly one of the two layouts. It never guesses: a file that fits both is refused with a
// request for --variant.
bool OpenPackage(const std::string& command, const std::string& path, const std::string& variant,
                 PackageInfo& info) {
    std::string problem;
    if (!variant.empty()) {
        const PackageVariant v =
            variant == "patch" ? PackageVariant::kPatch : PackageVariant::kPlain;
        if (rpkgpatch::ReadPackageInfo(path, v, info, problem)) return true;
        std::string hint;
        // Runs only after the read has failed, to add a hint when the other layout would fit. The
        // hint does not switch the variant.
        const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(path);
        if (v == PackageVariant::kPlain && d.patchFits) hint = " (the patch layout fits it)";
        if (v == PackageVariant::kPatch && d.plainFits) hint = " (the plain layout fits it)";
        Fail(command,
             path + ": " + problem + " as a package of the " + variant + " variant" + hint);
        return false;
    }
    const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(path);
    // True when exactly one layout fits. Past this block the two flags are equal, so testing
    // plainFits alone tells "both" from "neither".
    if (d.plainFits != d.patchFits) {
        const PackageVariant v = d.plainFits ? PackageVariant::kPlain : PackageVariant::kPatch;
        if (rpkgpatch::ReadPackageInfo(path, v, info, problem)) return true;
        Fail(command, path + ": " + problem);
        return false;
    }
    if (d.plainFits) {
        Fail(command, path +
                          ": both the plain and the patch layout fit this file; say which it is "
                          "with --variant plain or --variant patch");
        return false;
    }
    // A problem that is the same under both layouts is told once, without talk of variants.
    if (d.plainProblem == d.patchProblem) {
        Fail(command, path + ": " + d.plainProblem);
    } else {
        Fail(command, path + ": neither package layout fits this file (as plain: " +
                          d.plainProblem + "; as patch: " + d.patchProblem +
                          "); if you know the variant, --variant says which problem to fix");
    }
    return false;
}

namespace {

// A movie that cannot be read ends the walk; the reason goes up through the walker.
struct UnreadableMovie {
    std::string problem;
};

}  // namespace

// Calls visit for each subtitle chunk of the movie entries, in entry order. A failure in a later
// movie comes after the visits for earlier ones, so a caller that must not keep partial results
// has to collect them aside.
bool WalkSubtitles(const std::string& command, const PackageInfo& info,
                   const std::vector<bool>& skip, const SubtitleVisit& visit) {
    rpkgpatch::PackageReader reader;
    rpkgpatch::SubtitleChunkWalker walker;
    bool opened = false;
    std::string problem;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.kind != rpkgpatch::EntryKind::kMovie) continue;
        // skip is indexed by entry number. Entries beyond its end are not skipped, so an empty
        // vector means that all movies are walked.
        if (e.index < skip.size() && skip[e.index]) continue;
        // The size check comes first for each movie, as the cast to 32 bits below relies on it.
        // The package is opened at the first movie that is wanted, and once only, so a package
        // with none is not opened at all.
        if (!rpkgpatch::EntryFitsABuffer(e, problem) || (!opened && !reader.Open(info, problem))) {
            Fail(command, info.path + ": " + problem);
            return false;
        }
        opened = true;
        try {
            walker.Walk(
                static_cast<std::uint32_t>(e.dataLength),
                [&](std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) {
                    // The walker's read callback has no result to report a failure with, so an
                    // exception carries the reason out through Walk to the catch below. Only this
                    // type is caught; what visit throws goes on to the caller.
                    if (!reader.Read(e, offset, dst, n, problem)) throw UnreadableMovie{problem};
                },
                [&](const rpkgpatch::SubtitleChunk& chunk) { visit(e, chunk); });
        } catch (const UnreadableMovie& unreadable) {
            Fail(command, info.path + ": " + unreadable.problem);
            return false;
        }
    }
    return true;
}

// Gathers the chunks as records that own their texts. When it returns false, out holds the
// subtitles found before the failure.
bool CollectSubtitles(const std::string& command, const PackageInfo& info,
                      const std::vector<bool>& skip, std::vector<SubtitleRecord>& out) {
    out.clear();
    return WalkSubtitles(
        command, info, skip,
        [&out](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            SubtitleRecord s;
            s.entry = e.index;
            s.hash = e.hash;
            s.key = chunk.key;
            std::copy(std::begin(chunk.words), std::end(chunk.words), std::begin(s.words));
            // Copied by length, so the text need not end with a NUL, and one inside it is kept.
            s.text.assign(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            out.push_back(std::move(s));
        });
}

namespace {

// Ticks of the chunk's time unit (ticks per second) as H:MM:SS.mmm.
std::string Clock(std::uint32_t ticks, std::uint32_t unit) {
    // The product needs 64 bits: ticks above 4294967 times 1000 no longer fit in 32. unit must not
    // be 0; SubtitleRemark sees to that. 90000 ticks at 24 per second are 3750000 ms, shown as
    // 1:02:30.000.
    const std::uint64_t ms = std::uint64_t{ticks} * 1000 / unit;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

}  // namespace

std::string SubtitleRemark(std::uint64_t hash, std::uint32_t language, std::uint32_t unit,
                           std::uint32_t start, std::uint32_t duration) {
    std::string remark = "entry " + rpkgpatch::ReplacementFileName(hash) + ", language " +
                         std::to_string(language) + ", ";
    // Without a time unit nothing can be divided, so the raw tick counts are given.
    if (unit == 0) {
        return remark + "start " + std::to_string(start) + ", duration " +
               std::to_string(duration) + " (time unit 0)";
    }
    // Rounded down to whole milliseconds: a duration of 50 at 24 ticks per second is 2083 ms,
    // shown as "2.083 s".
    const std::uint64_t ms = std::uint64_t{duration} * 1000 / unit;
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%" PRIu64 ".%03" PRIu64 " s", ms / 1000, ms % 1000);
    return remark + "start " + Clock(start, unit) + ", duration " + seconds;
}

namespace {

// Counts one subtitle, so a key that occurs in three subtitles counts three times in keys and in
// translated, while its record is marked once. recordUsed must already have one element per
// record, and the dictionary must not be edited between counts, since a record is known by its
// place in the array.
void CountKey(MVTStringDict& dict, const char* key, Coverage& c) {
    ++c.keys;
    const rpkgpatch::DictEntry* found = dict.Find(key);
    if (found == nullptr) return;
    ++c.translated;
    c.recordUsed[static_cast<std::size_t>(found - dict.entries)] = true;
}

void CountUnused(Coverage& c) {
    c.unusedRecords =
        static_cast<std::uint32_t>(std::count(c.recordUsed.begin(), c.recordUsed.end(), false));
}

}  // namespace

Coverage MeasureCoverage(MVTStringDict& dict, const std::vector<SubtitleRecord>& subtitles) {
    Coverage c;
    c.recordUsed.assign(dict.entryCount, false);
    for (const SubtitleRecord& s : subtitles) CountKey(dict, s.key.c_str(), c);
    CountUnused(c);
    return c;
}

// The same measure taken straight from the package, without holding all subtitles in memory. It
// counts into a local object, so out stays as it was when the walk fails.
bool MeasureCoverage(const std::string& command, MVTStringDict& dict, const PackageInfo& info,
                     const std::vector<bool>& skip, Coverage& out) {
    Coverage c;
    c.recordUsed.assign(dict.entryCount, false);
    if (!WalkSubtitles(command, info, skip,
                       [&](const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk& chunk) {
                           CountKey(dict, chunk.key.c_str(), c);
                       })) {
        return false;
    }
    CountUnused(c);
    out = std::move(c);
    return true;
}

// ---- dictionaries ----

bool ReadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out) {
    std::string text, problem;
    if (!ReadFile(path, text, problem)) {
        Fail(command, path + ": " + problem);
        return false;
    }
    // The size of the file as read, taken before the text is cut at a NUL.
    out.size = text.size();
    if (text.empty()) {
        Fail(command, path + ": is empty");
        return false;
    }
    if (text.size() > MVTStringDict::kMaxTextSize) {
        Fail(command, path + ": holds " + std::to_string(text.size()) +
                          " bytes, more than a dictionary may hold (" +
                          std::to_string(MVTStringDict::kMaxTextSize) + ")");
        return false;
    }
    out.nulAt = text.find('\0');
    // The parser takes the text only up to its first NUL; cutting here makes the marker count
    // cover the same bytes.
    if (out.nulAt != std::string::npos) text.resize(out.nulAt);
    static const std::string kEntryMarker = "\r\nzelkt_res_No.";
    for (std::size_t at = text.find(kEntryMarker); at != std::string::npos;
         at = text.find(kEntryMarker, at + kEntryMarker.size()))
        ++out.entryMarkers;
    out.loaded = out.dict->LoadFromTXTBufferA(text.c_str());
    return true;
}

bool LoadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out) {
    if (!ReadDictionary(command, path, out)) return false;
    const std::string check = " (rpkg dict check " + path + " tells more)";
    // Refused even when the part before the NUL gave records, because what follows it would be
    // lost without a word.
    if (out.nulAt != std::string::npos) {
        Fail(command, path + ": holds a NUL byte at offset " + std::to_string(out.nulAt) +
                          ", where the dictionary's text ends" + check);
        return false;
    }
    if (out.loaded == 0) {
        const char* error = out.dict->LastParseError();
        // Two ways to get no records: the parser stopped at a missing section marker and left a
        // message, in GBK, or it left none and there was nothing to parse.
        if (error != nullptr && error[0] != '\0') {
            Fail(command, path + ": cannot be parsed: " + ForTerminal(error) + check);
        } else {
            Fail(command, path +
                              ": holds no records (no \"zelkt_res_No.\" entry marker at the "
                              "start of a line)" +
                              check);
        }
        return false;
    }
    return true;
}

// Copies all texts out, so the result stays valid after the dictionary is changed or destroyed.
// Each record carries its number, counted from 0, as the place that later messages name.
std::vector<DictRecordText> RecordsOf(const MVTStringDict& dict) {
    auto text = [](const char* p, std::uint32_t n) {
        return p == nullptr ? std::string() : std::string(p, n);
    };
    std::vector<DictRecordText> records;
    records.reserve(dict.entryCount);
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        records.push_back({text(e.eng, e.engLen), text(e.chi, e.chiLen),
                           text(e.remark, e.remarkLen), "record " + std::to_string(i)});
    }
    return records;
}

// Returns an empty string when the record can be written and read back, otherwise what stands in
// the way. Such texts have to be found before writing, since the format has no escapes.
std::string UnwritableText(const DictRecordText& record) {
    struct Section {
        const char* name;
        const std::string* text;
        const char* endMarker;
    };
    const Section sections[] = {{"ENG", &record.eng, "zelkt_res_ENG_End\r\n"},
                                {"CHI", &record.chi, "zelkt_res_CHI_End\r\n"},
                                {"Remark00", &record.remark, "zelkt_res_Remark00_End\r\n"}};
    for (const Section& s : sections) {
        if (s.text->find('\0') != std::string::npos) {
            return std::string("its ") + s.name + " text holds a NUL byte";
        }
        // The writer puts CR LF after the text; the reader ends the text at the first end
        // marker it meets.
        if ((*s.text + "\r\n").find(s.endMarker) != std::string::npos) {
            return std::string("its ") + s.name + " text holds the marker \"" +
                   std::string(s.endMarker, std::strlen(s.endMarker) - 2) + "\"";
        }
    }
    return {};
}

bool WriteDictionary(const std::string& command, const std::vector<DictRecordText>& records,
                     const std::string& output, bool replace) {
    // All records are checked before Open, so a text that cannot be written leaves no temporary
    // file behind.
    for (const DictRecordText& r : records) {
        const std::string problem = UnwritableText(r);
        if (!problem.empty()) {
            Fail(command, r.where + " (key " + Quote(r.eng) + "): " + problem +
                              ", which the dictionary's text format cannot hold");
            return false;
        }
    }
    OutputFile out(command, output, replace);
    if (!out.Open()) return false;
    std::int32_t written = 0;
    try {
        // The texts go in exactly as they are: no trimming, no merging of equal keys.
        MVTStringDict dict;
        for (const DictRecordText& r : records) {
            // Inserting at entryCount appends, so the file keeps the order of records. Nothing is
            // sorted here, and a dictionary that is to be searched needs its records in ENG order,
            // as SortRecords leaves them.
            dict.InsertEmpty(dict.entryCount);
            const std::uint32_t i = dict.entryCount - 1;
            dict.SetEng(i, r.eng.c_str());
            dict.SetChi(i, r.chi.c_str());
            dict.SetRemark(i, r.remark.c_str());
        }
        written = dict.SaveToTXTFileA(out.TempPath().c_str());
    } catch (const std::bad_alloc&) {
        Fail(command, output + ": the dictionary does not fit in memory");
        return false;
    }
    struct stat st {};
    // The writer's result is held against the size on disk, so a file that was cut short is never
    // renamed into place. On this return the destructor of out removes it.
    if (written <= 0 || ::stat(out.TempPath().c_str(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != static_cast<std::uint64_t>(written)) {
        Fail(command, output + ": cannot write it");
        return false;
    }
    return out.Commit();
}

// Sorts by key bytes and leaves one record per key. keep is "first", "last" or empty; when empty,
// equal keys are an error. On a false result records has been sorted and its kept elements moved
// out, so the caller must not go on using it.
bool SortRecords(const std::string& command, std::vector<DictRecordText>& records,
                 const std::string& keep, std::size_t& dropped) {
    // The sort has to be stable: records with equal keys keep their input order, which gives
    // "first" and "last" their meaning.
    std::stable_sort(
        records.begin(), records.end(),
        [](const DictRecordText& a, const DictRecordText& b) { return a.eng < b.eng; });
    dropped = 0;
    std::vector<DictRecordText> kept;
    kept.reserve(records.size());
    std::size_t duplicates = 0;
    for (std::size_t i = 0; i < records.size();) {
        // i to j - 1 is the run of equal keys. For i = 4 and j = 7, record 4 or record 6 stays and
        // dropped grows by 2.
        std::size_t j = i + 1;
        while (j < records.size() && records[j].eng == records[i].eng) ++j;
        if (j - i > 1 && keep.empty()) {
            for (std::size_t k = i + 1; k < j; ++k) {
                // Each later record of a run is paired with the run's first. Only 20 pairs are
                // listed but all are counted: with 25, the line after the loop speaks of 5 more.
                if (++duplicates <= 20) {
                    Fail(command, records[i].where + " and " + records[k].where +
                                      " have the same key " + Quote(records[i].eng));
                }
            }
        }
        kept.push_back(std::move(records[keep == "last" ? j - 1 : i]));
        dropped += j - i - 1;
        i = j;
    }
    if (duplicates > 0) {
        if (duplicates > 20) {
            Fail(command, std::to_string(duplicates - 20) + " more pairs of records share a key");
        }
        Fail(command,
             "the searches find only one record per key: pass --keep first or --keep "
             "last to say which one stays");
        return false;
    }
    records = std::move(kept);
    return true;
}

}  // namespace rpkg::cli
