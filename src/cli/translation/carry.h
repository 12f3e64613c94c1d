// Carrying a translation over to a new version of the game. Subtitle keys name a chunk's offset
// and its place in the movie, so an update that changes a movie changes its keys and leaves the
// old dictionary's records with nothing to translate. What survives an update is the subtitles'
// source texts: every subtitle of the new package whose text is the text of a translated subtitle
// of the old package takes that translation.
//
// The old package must be the one the old dictionary was made for, unpatched: its subtitle texts
// are the source texts, and a subtitle counts as translated when its key finds a record whose CHI
// text differs from that text.
//
// When a source text was translated at several places, the translation is taken from the old
// subtitle that is, in this order: in a movie of the same entry hash; of the same timing
// (language, time unit, start and duration); nearest in its movie by position (the count of
// subtitles before it); first in the old package's walk order. So a movie that only moved, or
// gained or lost subtitles around the text, takes its own translations back. A carry to a
// subtitle of another timing is marked for review.
//
// Both packages are fed in walk order, subtitle by subtitle: by CarryOver, or by a caller (a
// test) that has the subtitles already. Nothing here prints; what the walks find is told to a
// listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/json.h"
#include "translation/dictionaries.h"
#include "translation/shared_keys.h"

namespace rpkg::cli {

// What the remark of a translation carried to a subtitle of another timing begins with.
extern const char kReviewMark[];

// A subtitle as the carry compares it.
struct PlacedSubtitle {
    std::uint64_t hash = 0;      // its entry's
    std::uint32_t position = 0;  // subtitles before it in its movie
    std::string key;
    std::string text;
    std::uint32_t timing[4] = {};  // language, time unit, start, duration

    // The remark a template gives it: entry and timing.
    std::string Remark() const;
};
PlacedSubtitle SubtitleOf(const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk);
bool SameTiming(const PlacedSubtitle& a, const PlacedSubtitle& b);

// A translated subtitle of the old package.
struct OldTranslation {
    PlacedSubtitle source;
    std::string chi;
    std::string remark;   // the old record's
    bool placed = false;  // some subtitle of the new package took it
};

// The old package's translated subtitles, by source text, as its walk finds them in the old
// dictionary.
class OldTranslations {
  public:
    // The dictionary stays the caller's, and must outlive the walk.
    explicit OldTranslations(rpkgpatch::MVTStringDict& dict);

    // The next subtitle of the old package's walk.
    void Add(const PlacedSubtitle& s);

    // The notes once the walk is done: records that translate no subtitle (`dictPath` and
    // `packagePath` name the old files), and a dictionary that translates none at all.
    std::vector<std::string> Notes(const std::string& dictPath,
                                   const std::string& packagePath) const;

    // The translation for a new subtitle, chosen by the rule at the top of this file; null when
    // its text was never translated.
    OldTranslation* For(const PlacedSubtitle& s);
    // A translation that went to a new subtitle went wherever its text went with the same CHI.
    void MarkPlaced(const OldTranslation& t);

    // Every old translation in walk order, placed or not.
    const std::vector<OldTranslation>& All() const { return all_; }
    std::size_t NotPlaced() const;
    // The old dictionary's records that no subtitle's key finds.
    std::size_t UnusedRecords() const;

  private:
    rpkgpatch::MVTStringDict& dict_;
    std::vector<bool> recordUsed_;
    std::vector<OldTranslation> all_;
    std::unordered_map<std::string, std::vector<std::size_t>> byText_;
    std::unordered_set<std::string> seen_;  // key and text
};

// How a record of the new dictionary came about.
enum class Carry { kUntranslated, kExact, kRetimed };
const char* CarryName(Carry c);

// A record of the new dictionary, with what an exchange file and a report need beside it.
struct CarriedRecord {
    // ENG the key, CHI the carried translation or the current text, the remark the template's
    // (for review: the mark and the old timing first; a team's own remark carried after it).
    DictRecordText record;
    std::string text;        // the subtitle's current text
    std::uint64_t hash = 0;  // the entry of the first subtitle with the key
    Carry carry = Carry::kUntranslated;
};

struct CarryCounts {
    std::size_t exact = 0, retimed = 0, untranslated = 0, movies = 0;
};

// The new dictionary as the walk over the new package makes it: one record per key (the same
// movie in two entries gives the same keys), each with its subtitle's text and carry.
class CarriedRecords {
  public:
    explicit CarriedRecords(OldTranslations& old) : old_(old) {}

    // The next subtitle of the new package's walk, in the entry of index `entryIndex`: the record
    // it made (valid until the next Add), or null when its key has one already.
    const CarriedRecord* Add(std::uint32_t entryIndex, const PlacedSubtitle& s);

    // In the order their keys were first walked.
    std::vector<CarriedRecord>& Records() { return records_; }
    const std::vector<CarriedRecord>& Records() const { return records_; }
    const CarryCounts& Counts() const { return counts_; }
    // The keys that subtitles of different texts share (a key has one record, and its
    // translation shows for all of them).
    SharedKeys& Shared() { return shared_; }
    const SharedKeys& Shared() const { return shared_; }

  private:
    OldTranslations& old_;
    std::vector<CarriedRecord> records_;
    std::unordered_map<std::string, std::size_t> recordOfKey_;
    CarryCounts counts_;
    SharedKeys shared_{SharedKeysToList()};
    std::uint32_t lastEntry_ = UINT32_MAX;
};

// A record's carry as a report line: "  entry HASH, key KEY: CARRY: TEXT -> TRANSLATION".
std::string CarryLine(const CarriedRecord& c);

// What CarryOver tells the listener: the old walk's notes (OldTranslations::Notes, naming the
// old dictionary and package by these paths) and, with `eachRecord`, every record as a report
// line (CarryLine) as it is made.
struct CarryTold {
    std::string dictPath, oldPackagePath;
    bool eachRecord = false;
};

// The old package's subtitles walked into `old`, then the new package's into `made`, each in
// entry order, and the second look the shared keys need. Fails on a movie that cannot be read.
Status CarryOver(const rpkgpatch::PackageInfo& oldInfo, const rpkgpatch::PackageInfo& newInfo,
                 OldTranslations& old, CarriedRecords& made, const CarryTold& told,
                 RunListener& listener);

// For --json: the old translations no subtitle took, [{entry, key, language, time_unit, start,
// duration, text, translation}]; and each record's carry, [{entry, key, text, carry,
// translation}] (the translation empty for an untranslated record).
JsonArray NotPlacedJson(const OldTranslations& old);
JsonArray CarriesJson(const std::vector<CarriedRecord>& records);

// The dictionary's records of the carry, to sort and write.
std::vector<DictRecordText> DictRecordsOf(const std::vector<CarriedRecord>& records);

// The records as a CSV or PO template (`format`) as rpkg keys writes it for the package
// `packagePath`, with the carried translations filled in and in key order. A carry for review has
// "timing changed" in the CSV's column `review`, and is fuzzy in PO. `withoutText` counts the
// subtitles a PO file cannot hold (gettext keeps the empty msgid for the header). Fails on a text
// that is not GBK, which UTF-8 cannot take.
struct RenderedTemplate {
    std::string bytes;
    std::size_t withoutText = 0;
};
Result<RenderedTemplate> RenderCarried(const std::string& format, const std::string& packagePath,
                                       const std::vector<CarriedRecord>& records);

}  // namespace rpkg::cli
