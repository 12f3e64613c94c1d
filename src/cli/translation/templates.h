// The translation templates of a package's subtitles, in every form a template takes: the
// dictionary's text format (GBK), CSV and PO (UTF-8), and SubRip files to watch the timing in a
// player. A package may hold close to a million subtitles, and the written template then runs to
// hundreds of megabytes. What is kept per subtitle until it is written is therefore small: its
// key and text in one block each, and a few words; the template itself goes out a block at a
// time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/platform.h"
#include "translation/package_subtitles.h"
#include "translation/shared_keys.h"

namespace rpkg::cli {

// Memory handed out piece by piece from blocks of whole pages taken straight from the system.
// Nothing moves as the store grows, and it all goes back to the system when the store is
// released, before the writer needs its memory; the C library may keep freed heap blocks.
class BlockStore {
  public:
    BlockStore() = default;
    ~BlockStore() { Release(); }
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    void* Take(std::size_t bytes, std::size_t alignment) {
        std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || bytes > capacity_ - std::min(at, capacity_)) {
            const std::size_t size = std::max(kBlockSize, bytes);
            void* block = rpkgpatch::platform::AllocateZeroed(size);
            if (block == nullptr) throw std::bad_alloc();
            blocks_.push_back({block, size});
            capacity_ = size;
            at = 0;
        }
        used_ = at + bytes;
        return static_cast<char*>(blocks_.back().first) + at;
    }

    // Keeps a copy of the text, NUL-terminated as the dictionary takes its texts.
    const char* Copy(const char* text, std::size_t length) {
        if (length == 0) return "";
        auto* copy = static_cast<char*>(Take(length + 1, 1));
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    void Release() {
        for (const auto& [block, size] : blocks_) rpkgpatch::platform::FreeZeroed(block, size);
        blocks_.clear();
        used_ = capacity_ = 0;
    }

  private:
    // Large enough for the system to back each block with large pages.
    static constexpr std::size_t kBlockSize = std::size_t{8} << 20;
    std::vector<std::pair<void*, std::size_t>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// A subtitle's text (GBK) in double quotes on one line, as a remark quotes it: a quote,
// a backslash, CR and LF are written \", \\, \r and \n (the second byte of a GBK character is
// never taken for one).
std::string RemarkQuoted(const char* gbk, std::size_t length);

// The package's subtitles in walk order, then the template's records: one per key, in the
// unsigned byte order of the keys that the searches use. The same movie in two entries gives the
// same keys, and one record serves both: it takes the first one's text and names the others in
// its remark. Two movies laid out alike give the same keys to different texts; the record still
// carries the first text, and its remark names every other text with the entries that show it,
// since the record's translation will show for them all.
class Template {
  public:
    struct Subtitle {
        const char* key;
        const char* text;
        std::uint32_t textLength;
        std::uint32_t entry;
        // Words 6 to 9: language, time unit, start and duration.
        std::uint32_t timing[4];
    };

    // How a remark puts its parts: on one line, "; " between them (the text format, CSV), or the
    // texts of other subtitles on lines of their own (PO, one comment line each).
    enum class RemarkLines { kOne, kTexts };

    // Fails on a movie that cannot be read.
    Status Collect(const rpkgpatch::PackageInfo& info) {
        info_ = &info;
        return WalkSubtitles(
            info, {}, [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
                if (order_.empty() || order_.back()->entry != e.index) ++movies_;
                auto* s = static_cast<Subtitle*>(store_.Take(sizeof(Subtitle), alignof(Subtitle)));
                s->key = store_.Copy(chunk.key.data(), chunk.key.size());
                s->text = store_.Copy(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
                s->textLength = chunk.textLength;
                s->entry = e.index;
                std::copy(chunk.words + 6, chunk.words + 10, s->timing);
                order_.push_back(s);
            });
    }

    // Feeds every subtitle to the tally in walk order, and again as far as its second look
    // needs. Before Sort only, while the subtitles are in walk order.
    void Tally(SharedKeys& shared) const {
        for (const Subtitle* s : order_) shared.Add(Hash(*s), s->key, s->text, s->textLength);
        if (!shared.NeedsSecondLook()) return;
        for (const Subtitle* s : order_) {
            if (!shared.AddAgain(Hash(*s), s->key, s->text, s->textLength)) break;
        }
    }

    // Orders the subtitles by key, each key's subtitles in walk order, and counts the records
    // and the subtitles that repeat a text their key has in an earlier entry.
    void Sort() {
        std::stable_sort(order_.begin(), order_.end(), [](const Subtitle* a, const Subtitle* b) {
            return std::strcmp(a->key, b->key) < 0;
        });
        records_ = repeats_ = 0;
        for (std::size_t i = 0; i < order_.size();) {
            const std::size_t j = GroupEnd(i);
            ++records_;
            for (std::size_t k = i + 1; k < j; ++k) {
                for (std::size_t m = i; m < k; ++m) {
                    if (SameText(*order_[m], *order_[k])) {
                        ++repeats_;
                        break;
                    }
                }
            }
            i = j;
        }
    }

    std::size_t Subtitles() const { return order_.size(); }
    std::size_t Records() const { return records_; }
    std::size_t Movies() const { return movies_; }
    // Subtitles whose key and text an earlier entry has too (the same movie in two entries).
    std::size_t Repeats() const { return repeats_; }

    // Calls visit(subtitle) for every subtitle; stops at the first call that returns false and
    // returns false then.
    template <typename Visit>
    bool ForEachSubtitle(Visit&& visit) const {
        for (const Subtitle* s : order_) {
            if (!visit(*s)) return false;
        }
        return true;
    }

    // Calls record(first, remark) for each record, in order, with the subtitle whose key and text
    // it carries. The remark (GBK) names the first subtitle's entry and timing, the entries that
    // repeat its text ("also entry ..."), and every other text of the key with the entries that
    // show it ("shared by different texts: entry ...: "text"), put as `lines` says. Stops
    // at the first call that returns false and returns false then.
    template <typename Record>
    bool ForEachRecord(Record&& record, RemarkLines lines = RemarkLines::kOne) const {
        std::string remark;
        // The other texts of a key: a subtitle with each, and the entries that show it.
        std::vector<std::pair<const Subtitle*, std::string>> others;
        for (std::size_t i = 0; i < order_.size();) {
            const Subtitle& first = *order_[i];
            remark = SubtitleRemark(Hash(first), first.timing[0], first.timing[1], first.timing[2],
                                    first.timing[3]);
            const std::size_t j = GroupEnd(i);
            others.clear();
            for (std::size_t k = i + 1; k < j; ++k) {
                const Subtitle& s = *order_[k];
                const std::string entry = "entry " + rpkgpatch::ReplacementFileName(Hash(s));
                if (SameText(first, s)) {
                    remark += "; also " + entry;
                    continue;
                }
                auto known = std::find_if(others.begin(), others.end(),
                                          [&](const auto& o) { return SameText(*o.first, s); });
                if (known == others.end()) {
                    others.emplace_back(&s, entry);
                } else {
                    known->second += ", " + entry;
                }
            }
            for (const auto& [s, entries] : others) {
                remark += lines == RemarkLines::kTexts ? "\n" : "; ";
                remark += "shared by different texts: " + entries + ": " +
                          RemarkQuoted(s->text, s->textLength);
            }
            if (!record(first, remark)) return false;
            i = j;
        }
        return true;
    }

    // For messages: the subtitle's entry and key.
    std::string Where(const Subtitle& s) const {
        return "entry " + rpkgpatch::ReplacementFileName(Hash(s)) + ", subtitle key " + s.key;
    }

  private:
    std::uint64_t Hash(const Subtitle& s) const { return info_->entries[s.entry].hash; }
    static bool SameText(const Subtitle& a, const Subtitle& b) {
        return a.textLength == b.textLength && std::memcmp(a.text, b.text, a.textLength) == 0;
    }
    // The end of the key's subtitles that begin at i (after Sort).
    std::size_t GroupEnd(std::size_t i) const {
        std::size_t j = i + 1;
        while (j < order_.size() && std::strcmp(order_[j]->key, order_[i]->key) == 0) ++j;
        return j;
    }

    const rpkgpatch::PackageInfo* info_ = nullptr;
    // The subtitles and their texts.
    BlockStore store_;
    // The subtitles in walk order, then in the template's.
    std::vector<const Subtitle*> order_;
    std::size_t records_ = 0;
    std::size_t movies_ = 0;
    std::size_t repeats_ = 0;
};

// Every subtitle's text (the records' own, and the others that their remarks quote) in GBK, so
// that CSV and PO, which are UTF-8, can hold it; fails on the first that is not (the failure
// names `package`).
Status CheckExchangeTexts(const Template& t, const std::string& package);

// ---- SubRip ----

// A subtitle as a SubRip cue: its times in milliseconds and its text in UTF-8.
struct Cue {
    std::uint64_t startMs = 0, endMs = 0;
    std::string text;
};

// A package's eligible subtitles as cues, per movie (by entry index). A chunk is eligible only
// with its language word zero, so a movie's cues are of one language. Subtitles without text or
// without a time unit (no timing to show) are left out and counted.
struct SubRipCues {
    std::map<std::uint32_t, std::vector<Cue>> movies;
    std::size_t subtitles = 0, withoutText = 0, withoutTiming = 0;
};
// Fails on a movie that cannot be read or a text that is not GBK (the failure names `package`).
Status CollectCues(const rpkgpatch::PackageInfo& info, const std::string& package, SubRipCues& out);

// A SubRip file to write: its name (HASH.srt after the movie's entry) and its cues.
using SubRipFile = std::pair<std::string, std::vector<Cue>>;
// The files of the movies that have cues.
std::vector<SubRipFile> SubRipFiles(const rpkgpatch::PackageInfo& info, SubRipCues& cues);

// The file's bytes: UTF-8 with a byte-order mark (players on Windows otherwise take the text
// for the system's code page), numbered cues by start time, CR LF line ends.
std::string SrtBytes(std::vector<Cue>& cues);

}  // namespace rpkg::cli
