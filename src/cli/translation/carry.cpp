// The carry of a translation to a new version of the game: the old package's translated
// subtitles by text, the rule that picks one for a new subtitle, and the new dictionary's records
// as a dictionary or a template.
#include "translation/carry.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <utility>

#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/package_subtitles.h"

namespace rpkg::cli {

// Two walks feed two collections: the old package's subtitles are looked up in the old dictionary
// by key and indexed by source text, then each new subtitle whose key has no record yet looks its
// text up in that index and becomes one. The second walk also sets the `placed` flags inside the
// old collection, so what was not placed is known only when it has ended. The functions after the
// walks only read the results, as JSON, dictionary records or a template.
const char kReviewMark[] = "review: ";

// ---- subtitles ----

std::string PlacedSubtitle::Remark() const {
    return SubtitleRemark(hash, timing[0], timing[1], timing[2], timing[3]);
}

PlacedSubtitle SubtitleOf(const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
    PlacedSubtitle s;
    s.hash = e.hash;
    s.position = chunk.keyIndex;
    s.key = chunk.key;
    // Copied by length, so a zero byte inside the text does not cut it short.
    s.text.assign(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
    // Words 6 to 9 are language, time unit, start and duration, in the order Remark and
    // NotPlacedJson index them.
    for (int i = 0; i < 4; ++i) s.timing[i] = chunk.words[6 + i];
    return s;
}

bool SameTiming(const PlacedSubtitle& a, const PlacedSubtitle& b) {
    return std::equal(std::begin(a.timing), std::end(a.timing), std::begin(b.timing));
}

// ---- the old translations ----

OldTranslations::OldTranslations(rpkgpatch::MVTStringDict& dict)
    : dict_(dict), recordUsed_(dict.entryCount, false) {}

// Key and text are joined with a zero byte for the duplicate check, so that "ab" with "c" and "a"
// with "bc" stay different.
void OldTranslations::Add(const PlacedSubtitle& s) {
    const rpkgpatch::DictEntry* record = dict_.Find(s.key.c_str());
    if (record == nullptr) return;
    // Marked before the checks below: a record whose CHI equals the source text gives no
    // translation, yet its key was found, so it must not be reported as unused.
    recordUsed_[static_cast<std::size_t>(record - dict_.entries)] = true;
    OldTranslation t;
    t.chi.assign(record->chi, record->chiLen);
    if (t.chi == s.text) return;
    // The same movie in two entries: one translation, taken where it comes first.
    if (!seen_.insert(s.key + '\0' + s.text).second) return;
    t.source = s;
    t.remark.assign(record->remark, record->remarkLen);
    // Takes the index before the push, when the size is still the slot `t` is about to fill.
    byText_[s.text].push_back(all_.size());
    all_.push_back(std::move(t));
}

std::size_t OldTranslations::UnusedRecords() const {
    return static_cast<std::size_t>(std::count(recordUsed_.begin(), recordUsed_.end(), false));
}

std::size_t OldTranslations::NotPlaced() const {
    return static_cast<std::size_t>(
        std::count_if(all_.begin(), all_.end(), [](const OldTranslation& t) { return !t.placed; }));
}

std::vector<std::string> OldTranslations::Notes(const std::string& dictPath,
                                                const std::string& packagePath) const {
    std::vector<std::string> notes;
    const std::size_t unused = UnusedRecords();
    if (unused > 0) {
        notes.push_back(dictPath + ": " + std::to_string(unused) + " of " +
                        std::to_string(dict_.entryCount) + " records translate no subtitle of " +
                        packagePath + " and are not carried (rpkg dict check " + dictPath +
                        " --package " + packagePath + " lists them)");
    }
    // Can hold with no unused record: in a patched package the texts already equal the CHI texts,
    // so Add finds every record and keeps none. An empty dictionary gives neither note.
    if (all_.empty() && dict_.entryCount > 0) {
        notes.push_back(dictPath + " translates none of the subtitles of " + packagePath +
                        ": it must be the package the dictionary was made for, unpatched "
                        "(after rpkg patch --backup, its .bak)");
    }
    return notes;
}

// The result points into all_, which a further Add may reallocate, so the old walk has to be
// finished before the first call.
OldTranslation* OldTranslations::For(const PlacedSubtitle& s) {
    const auto found = byText_.find(s.text);
    if (found == byText_.end()) return nullptr;
    OldTranslation* best = nullptr;
    auto rank = [&s](const OldTranslation& t) {
        // Positions are unsigned 32-bit; without the widening, 3 - 5 would wrap to a huge distance
        // instead of -2.
        const long long distance = static_cast<long long>(t.source.position) - s.position;
        // Tuples compare from the left and false sorts before true, so a match ranks lower, which
        // is better. For a new subtitle at position 10, a candidate of the same hash but other
        // timing at 40 ranks (false, true, 30) and beats one of another hash with the same timing
        // at 10, (true, false, 0).
        return std::make_tuple(t.source.hash != s.hash, !SameTiming(t.source, s),
                               std::llabs(distance));
    };
    // The candidates are in walk order, and only a better rank replaces the first found.
    for (std::size_t i : found->second) {
        if (best == nullptr || rank(all_[i]) < rank(*best)) best = &all_[i];
    }
    return best;
}

// If a text was translated as X in two places and as Y in a third, taking one X marks both, and Y
// stays listed as not placed.
void OldTranslations::MarkPlaced(const OldTranslation& t) {
    for (std::size_t i : byText_[t.source.text]) {
        if (all_[i].chi == t.chi) all_[i].placed = true;
    }
}

// ---- the new records ----

const char* CarryName(Carry c) {
    // These names go into the report lines and the JSON, so changing one changes the output.
    switch (c) {
        case Carry::kExact:
            return "exact";
        case Carry::kRetimed:
            return "timing changed";
        case Carry::kUntranslated:
            break;
    }
    return "untranslated";
}

namespace {

// A remark that rpkg wrote itself (a template's, or a carry's review mark); any other is the
// team's own and goes along with the translation.
bool IsWrittenRemark(const std::string& remark) {
    // The size less one leaves out the terminating zero, so 8 characters are compared. A remark
    // shorter than the prefix simply compares unequal.
    return remark.empty() || remark.compare(0, 6, "entry ") == 0 ||
           remark.compare(0, sizeof kReviewMark - 1, kReviewMark) == 0;
}

}  // namespace

const CarriedRecord* CarriedRecords::Add(std::uint32_t entryIndex, const PlacedSubtitle& s) {
    // Counts a movie whenever the entry index changes, which needs each entry's subtitles to come
    // in one run.
    if (entryIndex != lastEntry_) ++counts_.movies;
    lastEntry_ = entryIndex;
    // Comes before the check for a known key, because a later subtitle with the same key and
    // another text is just what makes a key shared.
    shared_.Add(s.hash, s.key, s.text.data(), s.text.size());
    const std::string entry = rpkgpatch::ReplacementFileName(s.hash);
    const auto known = recordOfKey_.find(s.key);
    if (known != recordOfKey_.end()) {
        // The first subtitle's text, translation and carry stand; a repeat only adds its entry to
        // the remark and changes none of the three carry counts, which therefore add up to the
        // number of records.
        records_[known->second].record.remark += "; also entry " + entry;
        return nullptr;
    }
    CarriedRecord c;
    c.text = s.text;
    c.hash = s.hash;
    DictRecordText& r = c.record;
    r.eng = s.key;
    r.where = "entry " + entry + ", subtitle key " + s.key;
    OldTranslation* t = old_.For(s);
    if (t == nullptr) {
        ++counts_.untranslated;
        // The current text stands in as CHI, so the dictionary record is complete; the template
        // and the JSON leave the translation empty instead.
        r.chi = s.text;
        r.remark = s.Remark();
    } else {
        old_.MarkPlaced(*t);
        r.chi = t->chi;
        // Only timing decides between exact and retimed: a translation taken from another entry
        // still counts as exact when the four values agree.
        if (SameTiming(t->source, s)) {
            ++counts_.exact;
            c.carry = Carry::kExact;
            r.remark = s.Remark();
        } else {
            ++counts_.retimed;
            c.carry = Carry::kRetimed;
            r.remark = std::string(kReviewMark) +
                       "the timing changed (translated for: " + t->source.Remark() + "); " +
                       s.Remark();
        }
        if (!IsWrittenRemark(t->remark)) r.remark += "; earlier remark: " + t->remark;
    }
    recordOfKey_.emplace(s.key, records_.size());
    records_.push_back(std::move(c));
    return &records_.back();
}

std::string CarryLine(const CarriedRecord& c) {
    std::string line = "  entry " + rpkgpatch::ReplacementFileName(c.hash) + ", key " +
                       c.record.eng + ": " + CarryName(c.carry) + ": " + Quote(c.text);
    if (c.carry != Carry::kUntranslated) line += " -> " + Quote(c.record.chi);
    return line + "\n";
}

// ---- the walks ----

Status CarryOver(const rpkgpatch::PackageInfo& oldInfo, const rpkgpatch::PackageInfo& newInfo,
                 OldTranslations& old, CarriedRecords& made, const CarryTold& told,
                 RunListener& listener) {
    const auto addOld = [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& c) {
        old.Add(SubtitleOf(e, c));
    };
    // The whole old package goes first, since the choice for a new subtitle compares all
    // candidates of its text. A failed walk returns before any note is told.
    if (Status walked = WalkSubtitles(oldInfo, {}, addOld); !walked) return walked;
    for (std::string& note : old.Notes(told.dictPath, told.oldPackagePath)) {
        listener.Note(std::move(note));
    }
    const auto addNew = [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& c) {
        const CarriedRecord* added = made.Add(e.index, SubtitleOf(e, c));
        // Null means the key already had its record, so each key is reported once.
        if (told.eachRecord && added != nullptr) listener.Report(CarryLine(*added));
    };
    if (Status walked = WalkSubtitles(newInfo, {}, addNew); !walked) return walked;
    // Runs last because the shared keys are gathered by the walk above; its failure becomes the
    // result of the whole carry.
    return LookAgain(newInfo, {}, made.Shared());
}

// ---- for --json ----

JsonArray NotPlacedJson(const OldTranslations& old) {
    JsonArray notPlaced;
    for (const OldTranslation& t : old.All()) {
        if (t.placed) continue;
        notPlaced.Object(JsonObject()
                             .String("entry", rpkgpatch::ReplacementFileName(t.source.hash))
                             .Gbk("key", t.source.key)
                             .Number("language", t.source.timing[0])
                             .Number("time_unit", t.source.timing[1])
                             .Number("start", t.source.timing[2])
                             .Number("duration", t.source.timing[3])
                             .Gbk("text", t.source.text)
                             .Gbk("translation", t.chi));
    }
    return notPlaced;
}

JsonArray CarriesJson(const std::vector<CarriedRecord>& records) {
    JsonArray carries;
    for (const CarriedRecord& c : records) {
        const bool untranslated = c.carry == Carry::kUntranslated;
        // The record's CHI is then a copy of the source text, which would read as a translation.
        carries.Object(JsonObject()
                           .String("entry", rpkgpatch::ReplacementFileName(c.hash))
                           .Gbk("key", c.record.eng)
                           .Gbk("text", c.text)
                           .String("carry", CarryName(c.carry))
                           .Gbk("translation", untranslated ? std::string() : c.record.chi));
    }
    return carries;
}

// ---- the dictionary ----

std::vector<DictRecordText> DictRecordsOf(const std::vector<CarriedRecord>& records) {
    std::vector<DictRecordText> out;
    out.reserve(records.size());
    for (const CarriedRecord& c : records) out.push_back(c.record);
    return out;
}

// ---- the template ----

Result<RenderedTemplate> RenderCarried(const std::string& format, const std::string& packagePath,
                                       const std::vector<CarriedRecord>& records) {
    namespace exchange = rpkgpatch::exchange;
    // Sorts indexes, leaving the caller's records in walk order. Keys are unique among records
    // made by CarriedRecords, so the order has no ties.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return records[a].record.eng < records[b].record.eng;
    });
    const exchange::PoHeader header = PoHeaderFor(packagePath);
    // The output for no records is the header alone. Its length is cut from each one-record output
    // below, so both calls must get the same header.
    const std::string emptyPo = exchange::WritePo({}, header);
    const std::string emptyCsv = exchange::WriteCsv({});
    RenderedTemplate out;
    // The CSV's header row gains the column `review`; each row its cell.
    out.bytes = format == "po" ? emptyPo : emptyCsv.substr(0, emptyCsv.size() - 2) + ",review\r\n";
    for (std::size_t i : order) {
        const CarriedRecord& c = records[i];
        const DictRecordText& r = c.record;
        exchange::Record x;
        x.key = r.eng;  // keys are ASCII
        // Each row names a field, its GBK source and its UTF-8 destination, so one loop converts
        // all three and a failure can say which field it was.
        const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
            {"text", {&c.text, &x.source}},
            {"translation", {&r.chi, &x.translation}},
            {"remark", {&r.remark, &x.remark}}};
        for (const auto& [name, io] : texts) {
            // Leaves the translation empty for the translator to fill, rather than offering the
            // source copy held in CHI.
            if (c.carry == Carry::kUntranslated && io.second == &x.translation) continue;
            const std::string problem = GbkProblem(*io.first);
            // The tool's own GBK check comes before the system converter, so a byte such as 0x80
            // is refused even where that converter would accept it.
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(*io.first, *io.second)) {
                Failure notGbk;
                notGbk.subject = r.where;
                notGbk.what = std::string("the ") + name + " is not GBK (" + problem +
                              "), so it cannot go into UTF-8; the txt format takes its bytes as "
                              "they are";
                return notGbk;
            }
        }
        const bool review = c.carry == Carry::kRetimed;
        if (format == "csv") {
            // Writing one record yields header and row; dropping the header's length leaves the
            // row. Its line end is then replaced, so a row ending in CR LF becomes one ending in
            // ",timing changed" or a bare comma, then CR LF.
            std::string row = exchange::WriteCsv({x}).substr(emptyCsv.size());
            row.resize(row.size() - 2);  // its CR LF
            row += review ? ",timing changed\r\n" : ",\r\n";
            out.bytes += row;
            continue;
        }
        // Reached only for PO, as CSV rows have already continued; a subtitle with empty text
        // keeps its row there.
        if (x.source.empty()) {
            ++out.withoutText;
            continue;
        }
        std::string entry = exchange::WritePo({x}, header).substr(emptyPo.size());
        // The flag goes after the comments, just before the entry's first keyword.
        if (review) entry.insert(entry.find("\nmsgctxt ") + 1, "#, fuzzy\n");
        out.bytes += entry;
    }
    return out;
}

}  // namespace rpkg::cli
