// A package's subtitles walked through the windowed reader, and a dictionary's coverage of them.
#include "translation/package_subtitles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "terminal/terminal.h"

namespace rpkg::cli {

using rpkgpatch::MVTStringDict;
using rpkgpatch::PackageInfo;

namespace {

// A movie that cannot be read ends the walk; the reason goes up through the walker.
struct UnreadableMovie {
    std::string problem;
};

}  // namespace

Status WalkSubtitles(const PackageInfo& info, const std::vector<bool>& skip,
                     const SubtitleVisit& visit) {
    rpkgpatch::PackageReader reader;
    rpkgpatch::SubtitleChunkWalker walker;
    bool opened = false;
    std::string problem;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.kind != rpkgpatch::EntryKind::kMovie) continue;
        if (e.index < skip.size() && skip[e.index]) continue;
        if (!rpkgpatch::EntryFitsABuffer(e, problem) || (!opened && !reader.Open(info, problem))) {
            return Failed(info.path, problem);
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
            return Failed(info.path, unreadable.problem);
        }
    }
    return {};
}

namespace {

// Appends v in decimal with at least `width` digits. The remark is formed for every subtitle of
// a template, so it is put together by hand rather than by format strings.
void PutDecimal(std::string& out, std::uint64_t v, int width = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) out += digits[--n];
}

// Ticks of the chunk's time unit (ticks per second) as H:MM:SS.mmm.
void PutClock(std::string& out, std::uint32_t ticks, std::uint32_t unit) {
    const std::uint64_t ms = std::uint64_t{ticks} * 1000 / unit;
    PutDecimal(out, ms / 3600000);
    out += ':';
    PutDecimal(out, ms / 60000 % 60, 2);
    out += ':';
    PutDecimal(out, ms / 1000 % 60, 2);
    out += '.';
    PutDecimal(out, ms % 1000, 3);
}

}  // namespace

std::string SubtitleRemark(std::uint64_t hash, std::uint32_t language, std::uint32_t unit,
                           std::uint32_t start, std::uint32_t duration) {
    std::string remark;
    remark.reserve(96);
    remark += "entry ";
    remark += rpkgpatch::ReplacementFileName(hash);
    remark += ", language ";
    PutDecimal(remark, language);
    remark += ", start ";
    if (unit == 0) {
        PutDecimal(remark, start);
        remark += ", duration ";
        PutDecimal(remark, duration);
        remark += " (time unit 0)";
        return remark;
    }
    PutClock(remark, start, unit);
    remark += ", duration ";
    const std::uint64_t ms = std::uint64_t{duration} * 1000 / unit;
    PutDecimal(remark, ms / 1000);
    remark += '.';
    PutDecimal(remark, ms % 1000, 3);
    remark += " s";
    return remark;
}

namespace {

// The records of a dictionary by key: an open-addressed table of each key's first record, and
// per record the next one with the same key. Built once per measure and probed for every
// subtitle, so it holds indices only.
class RecordsByKey {
  public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    explicit RecordsByKey(const MVTStringDict& dict) : dict_(dict), next_(dict.entryCount, kNone) {
        std::size_t size = 16;
        while (size < std::size_t{dict.entryCount} * 2) size *= 2;
        slots_.assign(size, kNone);
        std::vector<std::uint32_t> last(size, kNone);
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            const rpkgpatch::DictEntry& e = dict.entries[i];
            if (e.eng == nullptr) continue;
            const std::string_view key(e.eng, e.engLen);
            const std::size_t at = Slot(key);
            if (slots_[at] == kNone) {
                slots_[at] = i;
            } else {
                next_[last[at]] = i;
            }
            last[at] = i;
        }
    }

    // The first record with the key, in dictionary order, or kNone.
    std::uint32_t First(std::string_view key) const { return slots_[Slot(key)]; }
    // The record after `record` with the same key, or kNone.
    std::uint32_t Next(std::uint32_t record) const { return next_[record]; }

  private:
    // The slot of the key: the one that holds it, or the free one where it would go.
    std::size_t Slot(std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(key)&mask;; at = (at + 1) & mask) {
            const std::uint32_t i = slots_[at];
            if (i == kNone) return at;
            const rpkgpatch::DictEntry& e = dict_.entries[i];
            if (std::string_view(e.eng, e.engLen) == key) return at;
        }
    }

    const MVTStringDict& dict_;
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint32_t> next_;
};

}  // namespace

Status MeasureCoverage(MVTStringDict& dict, const PackageInfo& info, const std::vector<bool>& skip,
                       Coverage& out, std::size_t keepUntranslated, const CoverageVisit& also) {
    Coverage c;
    c.recordUsed.assign(dict.entryCount, false);
    c.recordKeyInPackage.assign(dict.entryCount, false);
    // Every record by its key, to tell a key the lookups miss from one the package lacks.
    const RecordsByKey byKey(dict);
    Status walked = WalkSubtitles(
        info, skip, [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            ++c.keys;
            const std::uint32_t holder = byKey.First(chunk.key);
            for (std::uint32_t i = holder; i != RecordsByKey::kNone; i = byKey.Next(i)) {
                c.recordKeyInPackage[i] = true;
            }
            const std::string_view text(reinterpret_cast<const char*>(chunk.text),
                                        chunk.textLength);
            const rpkgpatch::DictEntry* found = dict.Find(chunk.key.c_str());
            if (also) also(e, chunk, found);
            Coverage::Untranslated why = Coverage::Untranslated::kNoRecord;
            if (found != nullptr) {
                c.recordUsed[static_cast<std::size_t>(found - dict.entries)] = true;
                const std::string_view chi(found->chi == nullptr ? "" : found->chi,
                                           found->chi == nullptr ? 0 : found->chiLen);
                if (chi != text) {
                    ++c.translated;
                    return;
                }
                why = Coverage::Untranslated::kCurrentText;
            } else if (holder != RecordsByKey::kNone) {
                why = Coverage::Untranslated::kHidden;
            }
            if (++c.untranslated <= keepUntranslated) {
                c.firstUntranslated.push_back({e.hash, chunk.key, std::string(text), why});
            }
        });
    if (!walked) return walked;
    for (std::size_t i = 0; i < c.recordUsed.size(); ++i) {
        if (c.recordUsed[i]) continue;
        ++c.unusedRecords;
        if (c.recordKeyInPackage[i]) ++c.hiddenRecords;
    }
    out = std::move(c);
    return {};
}

}  // namespace rpkg::cli
