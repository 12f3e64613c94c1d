/*
 * Walks the subtitle chunks of a package's movies, measures how many of them a dictionary
 * translates, and words the remark that describes one chunk. WalkSubtitles is the base: it reads
 * the movie entries piece by piece and hands each chunk to a callback. MeasureCoverage is one such
 * callback, looking up the chunk's key and marking the record it hits. Errors are reported where
 * they occur, so a false result needs no further message.
 */
#include "package_subtitles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "terminal.h"

namespace rpkg::cli {

using rpkgpatch::MVTStringDict;
using rpkgpatch::PackageInfo;

namespace {

// A movie that cannot be read ends the walk; the reason goes up through the walker.
struct UnreadableMovie {
    std::string problem;
};

}  // namespace

// Entries whose index is set in `skip` are passed over; a vector shorter than the entry list skips
// nothing beyond its end. Chunks seen before a failure have already been visited, so a caller must
// drop partial results.
bool WalkSubtitles(const std::string& command, const PackageInfo& info,
                   const std::vector<bool>& skip, const SubtitleVisit& visit) {
    rpkgpatch::PackageReader reader;
    rpkgpatch::SubtitleChunkWalker walker;
    bool opened = false;
    std::string problem;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.kind != rpkgpatch::EntryKind::kMovie) continue;
        if (e.index < skip.size() && skip[e.index]) continue;
        // The size check comes first because the length is narrowed to 32 bits below. The package
        // is opened at the first movie walked, and not at all if there is none.
        if (!rpkgpatch::EntryFitsABuffer(e, problem) || (!opened && !reader.Open(info, problem))) {
            Fail(command, info.path + ": " + problem);
            return false;
        }
        opened = true;
        try {
            walker.Walk(
                static_cast<std::uint32_t>(e.dataLength),
                [&](std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) {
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

namespace {

// Ticks of the chunk's time unit (ticks per second) as H:MM:SS.mmm.
std::string Clock(std::uint32_t ticks, std::uint32_t unit) {
    // Widened to 64 bits before multiplying, as 32-bit ticks times 1000 would overflow. 3723004
    // ticks at unit 1000 give 1:02:03.004. `unit` must not be 0.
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
    // No time can be worked out from a zero unit, so the raw ticks are shown and the divisions
    // below are not reached.
    if (unit == 0) {
        return remark + "start " + std::to_string(start) + ", duration " +
               std::to_string(duration) + " (time unit 0)";
    }
    const std::uint64_t ms = std::uint64_t{duration} * 1000 / unit;
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%" PRIu64 ".%03" PRIu64 " s", ms / 1000, ms % 1000);
    return remark + "start " + Clock(start, unit) + ", duration " + seconds;
}

bool MeasureCoverage(const std::string& command, MVTStringDict& dict, const PackageInfo& info,
                     const std::vector<bool>& skip, Coverage& out) {
    Coverage c;
    c.recordUsed.assign(dict.entryCount, false);
    if (!WalkSubtitles(command, info, skip,
                       [&](const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk& chunk) {
                           ++c.keys;
                           const rpkgpatch::DictEntry* found = dict.Find(chunk.key.c_str());
                           if (found == nullptr) return;
                           ++c.translated;
                           // The record's index is its distance from the start of the array. A
                           // record hit by several chunks counts as used once, while `translated`
                           // grows with each chunk.
                           c.recordUsed[static_cast<std::size_t>(found - dict.entries)] = true;
                       })) {
        return false;
    }
    c.unusedRecords =
        static_cast<std::uint32_t>(std::count(c.recordUsed.begin(), c.recordUsed.end(), false));
    out = std::move(c);
    return true;
}

}  // namespace rpkg::cli
