// rpkg merge: carries a translation over to a new version of the game. Subtitle keys name a
// chunk's offset and its place in the movie, so an update that changes a movie changes its keys
// and leaves the old dictionary's records with nothing to translate. What survives an update is
// the subtitles' source texts: every subtitle of the new package whose text is the text of a
// translated subtitle of the old package takes that translation.
//
// The old package must be the one the old dictionary was made for, unpatched: its subtitle
// texts are the source texts, and a subtitle counts as translated when its key finds a record
// whose CHI text differs from that text.
//
// When a source text was translated at several places, the translation is taken from the old
// subtitle that is, in this order: in a movie of the same entry hash; of the same timing
// (language, time unit, start and duration); nearest in its movie by position (the count of
// subtitles before it); first in the old package's walk order. So a movie that only moved, or
// gained or lost subtitles around the text, takes its own translations back.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands.h"
#include "dictionaries.h"
#include "package_input.h"
#include "package_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "terminal.h"

namespace rpkg::cli {
namespace {

using rpkgpatch::EntryInfo;
using rpkgpatch::PackageInfo;
using rpkgpatch::SubtitleChunk;

const char kCommand[] = "merge";
// What the remark of a translation carried to a subtitle of another timing begins with.
const char kReviewMark[] = "review: ";

struct MergeOptions {
    std::string oldPackage;
    std::string oldDict;
    std::string oldVariant;
    std::string package;
    std::string variant;
    std::string output;
    bool force = false;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A subtitle as the merge compares it.
struct Subtitle {
    std::uint64_t hash = 0;
    std::uint32_t position = 0;  // subtitles before it in its movie
    std::string key;
    std::string text;
    std::uint32_t timing[4] = {};  // language, time unit, start, duration

    std::string Remark() const {
        return SubtitleRemark(hash, timing[0], timing[1], timing[2], timing[3]);
    }
};

Subtitle SubtitleOf(const EntryInfo& e, const SubtitleChunk& chunk) {
    Subtitle s;
    s.hash = e.hash;
    s.position = chunk.keyIndex;
    s.key = chunk.key;
    s.text.assign(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
    for (int i = 0; i < 4; ++i) s.timing[i] = chunk.words[6 + i];
    return s;
}

bool SameTiming(const Subtitle& a, const Subtitle& b) {
    return std::equal(std::begin(a.timing), std::end(a.timing), std::begin(b.timing));
}

// A translated subtitle of the old package.
struct Translation {
    Subtitle source;
    std::string chi;
    std::string remark;  // the old record's
    bool placed = false;
};

// A remark that rpkg wrote itself (a template's, or a merge's review mark); any other is the
// team's own and goes along with the translation.
bool IsWrittenRemark(const std::string& remark) {
    return remark.empty() || remark.compare(0, 6, "entry ") == 0 ||
           remark.compare(0, sizeof kReviewMark - 1, kReviewMark) == 0;
}

// The old package's translated subtitles, by source text. False after reporting.
class OldTranslations {
  public:
    bool Collect(const MergeOptions& o, const PackageInfo& info, rpkgpatch::MVTStringDict& dict) {
        std::set<std::string> seen;  // key and text
        std::vector<bool> recordUsed(dict.entryCount, false);
        const bool walked =
            WalkSubtitles(kCommand, info, {}, [&](const EntryInfo& e, const SubtitleChunk& chunk) {
                ++subtitles_;
                const rpkgpatch::DictEntry* record = dict.Find(chunk.key.c_str());
                if (record == nullptr) return;
                recordUsed[static_cast<std::size_t>(record - dict.entries)] = true;
                Translation t;
                t.source = SubtitleOf(e, chunk);
                t.chi.assign(record->chi, record->chiLen);
                if (t.chi == t.source.text) return;
                // The same movie in two entries: one translation, taken where it comes first.
                if (!seen.insert(t.source.key + '\0' + t.source.text).second) return;
                t.remark.assign(record->remark, record->remarkLen);
                byText_[t.source.text].push_back(all_.size());
                all_.push_back(std::move(t));
            });
        if (!walked) return false;
        for (bool used : recordUsed) unusedRecords_ += used ? 0 : 1;
        if (unusedRecords_ > 0) {
            Note(kCommand, o.oldDict + ": " + std::to_string(unusedRecords_) + " of " +
                               std::to_string(dict.entryCount) +
                               " records translate no subtitle of " + o.oldPackage +
                               " and are not carried (rpkg dict check " + o.oldDict +
                               " --package " + o.oldPackage + " lists them)");
        }
        if (all_.empty() && dict.entryCount > 0) {
            Note(kCommand, o.oldDict + " translates none of the subtitles of " + o.oldPackage +
                               ": it must be the package the dictionary was made for, "
                               "unpatched (after rpkg patch --backup, its .bak)");
        }
        return true;
    }

    // The translation for a new subtitle, chosen by the rule at the top of this file; null when
    // its text was never translated.
    Translation* For(const Subtitle& s) {
        const auto found = byText_.find(s.text);
        if (found == byText_.end()) return nullptr;
        Translation* best = nullptr;
        auto rank = [&s](const Translation& t) {
            const long long distance = static_cast<long long>(t.source.position) - s.position;
            return std::make_tuple(t.source.hash != s.hash, !SameTiming(t.source, s),
                                   std::llabs(distance));
        };
        // The candidates are in walk order, and only a better rank replaces the first found.
        for (std::size_t i : found->second) {
            if (best == nullptr || rank(all_[i]) < rank(*best)) best = &all_[i];
        }
        return best;
    }

    // A translation that went to a new subtitle went wherever its text went with the same CHI.
    void MarkPlaced(const Translation& t) {
        for (std::size_t i : byText_[t.source.text]) {
            if (all_[i].chi == t.chi) all_[i].placed = true;
        }
    }

    const std::vector<Translation>& All() const { return all_; }
    std::size_t Subtitles() const { return subtitles_; }

  private:
    std::vector<Translation> all_;
    std::unordered_map<std::string, std::vector<std::size_t>> byText_;
    std::size_t subtitles_ = 0;
    std::uint32_t unusedRecords_ = 0;
};

struct Counts {
    std::size_t exact = 0, retimed = 0, untranslated = 0, movies = 0;
    // Subtitles of another text whose key a subtitle before them formed already.
    std::size_t sharedKeys = 0;
};

int RunMerge(const MergeOptions& o) {
    if (EndsWith(o.output, ".csv") || EndsWith(o.output, ".po")) {
        Fail(kCommand, o.output +
                           ": merge writes the dictionary text format; write a .txt and convert "
                           "it with rpkg dict export");
        return kExitUsage;
    }
    PackageInfo oldInfo, newInfo;
    if (!OpenPackage(kCommand, o.oldPackage, o.oldVariant, oldInfo)) return kExitRefused;
    if (!OpenPackage(kCommand, o.package, o.variant, newInfo)) return kExitRefused;
    LoadedDictionary d;
    if (!LoadDictionary(kCommand, o.oldDict, d)) return kExitRefused;
    OldTranslations old;
    if (!old.Collect(o, oldInfo, *d.dict)) return kExitRefused;

    // One record per key of the new package; the same movie in two entries gives the same keys.
    std::vector<DictRecordText> records;
    std::unordered_map<std::string, std::size_t> recordOfKey;
    std::vector<std::string> texts;  // the subtitle text of each record's key
    Counts counts;
    std::uint32_t lastEntry = UINT32_MAX;
    const bool walked =
        WalkSubtitles(kCommand, newInfo, {}, [&](const EntryInfo& e, const SubtitleChunk& chunk) {
            if (e.index != lastEntry) ++counts.movies;
            lastEntry = e.index;
            const Subtitle s = SubtitleOf(e, chunk);
            const auto known = recordOfKey.find(s.key);
            if (known != recordOfKey.end()) {
                records[known->second].remark +=
                    "; also entry " + rpkgpatch::ReplacementFileName(e.hash);
                if (texts[known->second] != s.text) ++counts.sharedKeys;
                return;
            }
            DictRecordText r;
            r.eng = s.key;
            r.where = "entry " + rpkgpatch::ReplacementFileName(e.hash) + ", subtitle key " + s.key;
            Translation* t = old.For(s);
            if (t == nullptr) {
                ++counts.untranslated;
                r.chi = s.text;
                r.remark = s.Remark();
            } else {
                old.MarkPlaced(*t);
                r.chi = t->chi;
                if (SameTiming(t->source, s)) {
                    ++counts.exact;
                    r.remark = s.Remark();
                } else {
                    ++counts.retimed;
                    r.remark = std::string(kReviewMark) +
                               "the timing changed (translated for: " + t->source.Remark() + "); " +
                               s.Remark();
                }
                if (!IsWrittenRemark(t->remark)) r.remark += "; earlier remark: " + t->remark;
            }
            recordOfKey.emplace(s.key, records.size());
            records.push_back(std::move(r));
            texts.push_back(s.text);
        });
    if (!walked) return kExitRefused;
    if (records.empty()) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing to "
                                  "translate; no dictionary was written");
    }
    std::size_t dropped = 0;
    if (!SortRecords(kCommand, records, "first", dropped)) return kExitRefused;
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;

    std::size_t unplaced = 0;
    for (const Translation& t : old.All()) unplaced += t.placed ? 0 : 1;
    std::printf("rpkg merge: %zu subtitle keys of %zu movies written to %s\n", records.size(),
                counts.movies, o.output.c_str());
    std::printf("  %-30s %zu\n", "carried exactly", counts.exact);
    std::printf("  %-30s %zu (Remark00 begins with \"%s\")\n", "carried, timing changed",
                counts.retimed, kReviewMark);
    std::printf("  %-30s %zu\n", "untranslated", counts.untranslated);
    std::printf("  %-30s %zu of %zu\n", "old translations not placed", unplaced, old.All().size());
    for (const Translation& t : old.All()) {
        if (t.placed) continue;
        std::printf("    %s: %s -> %s\n", t.source.Remark().c_str(), Quote(t.source.text).c_str(),
                    Quote(t.chi).c_str());
    }
    if (counts.sharedKeys > 0) {
        Note(kCommand, std::to_string(counts.sharedKeys) + " subtitles of " + o.package +
                           " have the key of an earlier subtitle with another text (chunks at "
                           "the same place with the same timing in two movies); a key has one "
                           "record, and it takes the earlier subtitle's translation");
    }
    return kExitOk;
}

}  // namespace

void AddMergeCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<MergeOptions>();
    CLI::App* cmd =
        app.add_subcommand("merge", "Carry a translation over to a new version of a package");
    cmd->footer(
        "Write the dictionary of PACKAGE (a new version of the game's package) from OLD, the\n"
        "package the dictionary DICT was made for (unpatched), and DICT. Every subtitle of\n"
        "PACKAGE whose text is the text of a subtitle that DICT translated in OLD takes that\n"
        "translation: exactly when its language, start and duration are the same, otherwise\n"
        "marked for review (its Remark00 begins with \"review: \" and names the old timing).\n"
        "Every other subtitle keeps its current text, as in rpkg keys. A text translated at\n"
        "several places takes the translation of the one in the same entry hash, then of the\n"
        "same timing, then nearest by position in its movie, then the first. Reports the\n"
        "counts and every old translation that found no place.\n");
    cmd->add_option("package", o->package, "the new version of the package")->required();
    cmd->add_option("--old", o->oldPackage, "the package DICT was made for, unpatched")->required();
    cmd->add_option("--dict", o->oldDict, "the dictionary of the old package")->required();
    cmd->add_option("-o,--output", o->output, "the new dictionary (dictionary text format)")
        ->required();
    cmd->add_flag("--force", o->force,
                  "replace the output file if it exists (it is never appended to)");
    AddVariantOption(cmd, o->variant);
    cmd->add_option("--old-variant", o->oldVariant, "the old package's variant, if not detected")
        ->check(CLI::IsMember({"plain", "patch"}));
    runs.Add(cmd, [o] { return RunMerge(*o); });
}

}  // namespace rpkg::cli
