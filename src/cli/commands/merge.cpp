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
//
// The result is a dictionary (txt), or a translation template (csv, po) as rpkg keys writes it
// with the carried translations filled in. A carry to a subtitle of another timing is marked for
// review: its remark begins with "review: " in all three, a PO entry is fuzzy (so that it is
// installed only once a reviewer has cleared the flag, as gettext's tools treat fuzzy entries),
// and the CSV has a column `review` that holds "timing changed" for it.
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

#include "commands/commands.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "install/package_input.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/platform.h"
#include "terminal/json.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/package_subtitles.h"
#include "translation/shared_keys.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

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
    bool json = false;
    TranslationReadOptions how;
};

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

// How a record of the new dictionary came about.
enum class Carry { kUntranslated, kExact, kRetimed };

const char* CarryName(Carry c) {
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

// What an exchange file needs beside the record: the subtitle's current text and the carry.
struct RecordOrigin {
    std::string text;
    Carry carry = Carry::kUntranslated;
};

// The records as a CSV or PO template, in key order; false after reporting a text that is not
// GBK. `withoutText` counts the subtitles a PO file cannot hold (gettext keeps the empty msgid
// for the header).
bool RenderExchange(const std::string& format, const MergeOptions& o,
                    const std::vector<DictRecordText>& records,
                    const std::vector<RecordOrigin>& origins, std::string& bytes,
                    std::size_t& withoutText) {
    namespace exchange = rpkgpatch::exchange;
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return records[a].eng < records[b].eng; });
    const exchange::PoHeader header = PoHeaderFor(o.package);
    const std::string emptyPo = exchange::WritePo({}, header);
    const std::string emptyCsv = exchange::WriteCsv({});
    // The CSV's header row gains the column `review`; each row its cell.
    bytes = format == "po" ? emptyPo : emptyCsv.substr(0, emptyCsv.size() - 2) + ",review\r\n";
    withoutText = 0;
    for (std::size_t i : order) {
        const DictRecordText& r = records[i];
        const RecordOrigin& origin = origins[i];
        exchange::Record x;
        x.key = r.eng;  // keys are ASCII
        const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
            {"text", {&origin.text, &x.source}},
            {"translation", {&r.chi, &x.translation}},
            {"remark", {&r.remark, &x.remark}}};
        for (const auto& [name, io] : texts) {
            if (origin.carry == Carry::kUntranslated && io.second == &x.translation) continue;
            const std::string problem = GbkProblem(*io.first);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(*io.first, *io.second)) {
                Fail(kCommand, r.where + ": the " + name + " is not GBK (" + problem +
                                   "), so it cannot go into UTF-8; the txt format takes its "
                                   "bytes as they are");
                return false;
            }
        }
        const bool review = origin.carry == Carry::kRetimed;
        if (format == "csv") {
            std::string row = exchange::WriteCsv({x}).substr(emptyCsv.size());
            row.resize(row.size() - 2);  // its CR LF
            row += review ? ",timing changed\r\n" : ",\r\n";
            bytes += row;
            continue;
        }
        if (x.source.empty()) {
            ++withoutText;
            continue;
        }
        std::string entry = exchange::WritePo({x}, header).substr(emptyPo.size());
        // The flag goes after the comments, just before the entry's first keyword.
        if (review) entry.insert(entry.find("\nmsgctxt ") + 1, "#, fuzzy\n");
        bytes += entry;
    }
    return true;
}

struct Counts {
    std::size_t exact = 0, retimed = 0, untranslated = 0, movies = 0;
};

// A record's carry as -v with --json lists it.
struct CarryShown {
    std::uint64_t hash = 0;
    std::string key, text, translation;
    Carry carry = Carry::kUntranslated;
};

// The new dictionary as the walk over the new package makes it: one record per key (the same
// movie in two entries gives the same keys), each with its subtitle's text and carry.
class NewRecords {
  public:
    NewRecords(const MergeOptions& o, OldTranslations& old) : o_(o), old_(old) {}

    void Add(const EntryInfo& e, const SubtitleChunk& chunk) {
        if (e.index != lastEntry_) ++counts_.movies;
        lastEntry_ = e.index;
        const Subtitle s = SubtitleOf(e, chunk);
        shared_.Add(e.hash, s.key, s.text.data(), s.text.size());
        const auto known = recordOfKey_.find(s.key);
        if (known != recordOfKey_.end()) {
            records_[known->second].remark +=
                "; also entry " + rpkgpatch::ReplacementFileName(e.hash);
            return;
        }
        RecordOrigin origin;
        DictRecordText r;
        r.eng = s.key;
        r.where = "entry " + rpkgpatch::ReplacementFileName(e.hash) + ", subtitle key " + s.key;
        Translation* t = old_.For(s);
        if (t == nullptr) {
            ++counts_.untranslated;
            r.chi = s.text;
            r.remark = s.Remark();
        } else {
            old_.MarkPlaced(*t);
            r.chi = t->chi;
            if (SameTiming(t->source, s)) {
                ++counts_.exact;
                origin.carry = Carry::kExact;
                r.remark = s.Remark();
            } else {
                ++counts_.retimed;
                origin.carry = Carry::kRetimed;
                r.remark = std::string(kReviewMark) +
                           "the timing changed (translated for: " + t->source.Remark() + "); " +
                           s.Remark();
            }
            if (!IsWrittenRemark(t->remark)) r.remark += "; earlier remark: " + t->remark;
        }
        Show(e, s, origin.carry, r.chi);
        recordOfKey_.emplace(s.key, records_.size());
        records_.push_back(std::move(r));
        origin.text = s.text;
        origins_.push_back(std::move(origin));
    }

    std::vector<DictRecordText>& Records() { return records_; }
    const std::vector<RecordOrigin>& Origins() const { return origins_; }
    const Counts& Tally() const { return counts_; }
    // The keys that subtitles of different texts share (a key has one record, and its
    // translation shows for all of them).
    SharedKeys& Shared() { return shared_; }
    const std::vector<CarryShown>& Carries() const { return carries_; }

  private:
    // -v: every record's carry, as it is made (with --json, kept for the object).
    void Show(const EntryInfo& e, const Subtitle& s, Carry carry, const std::string& chi) {
        if (Verbose() && o_.json) {
            carries_.push_back(
                {e.hash, s.key, s.text, carry == Carry::kUntranslated ? "" : chi, carry});
        } else if (Verbose()) {
            Report("  entry %s, key %s: %s: %s%s%s\n",
                   rpkgpatch::ReplacementFileName(e.hash).c_str(), s.key.c_str(), CarryName(carry),
                   Quote(s.text).c_str(), carry == Carry::kUntranslated ? "" : " -> ",
                   carry == Carry::kUntranslated ? "" : Quote(chi).c_str());
        }
    }

    const MergeOptions& o_;
    OldTranslations& old_;
    std::vector<DictRecordText> records_;
    std::unordered_map<std::string, std::size_t> recordOfKey_;
    std::vector<RecordOrigin> origins_;  // the subtitle text of each record's key, and its carry
    Counts counts_;
    SharedKeys shared_{SharedKeysToList()};
    std::vector<CarryShown> carries_;
    std::uint32_t lastEntry_ = UINT32_MAX;
};

// What a merge observed, for its report.
struct MergeReport {
    std::string output;
    std::string format;  // "txt", "csv" or "po"
    std::size_t keys = 0;
    Counts counts;
    const std::vector<Translation>* old = nullptr;  // every old translation, placed or not
    std::size_t notPlaced = 0;
    std::size_t withoutText = 0;  // subtitles a PO file cannot hold
    const std::vector<CarryShown>* carries = nullptr;
    const SharedKeys* shared = nullptr;
};

// ---- resolve ----

// The two packages and the old dictionary read, the old translations collected.
int ResolveMerge(const MergeOptions& o, PackageInfo& oldInfo, PackageInfo& newInfo,
                 TranslationFile& d, OldTranslations& old) {
    if (o.json && o.output == "-") {
        Fail(kCommand,
             "--json and -o - both want the standard output; write the dictionary to a file");
        return kExitUsage;
    }
    if (!OutputSparesInputs(kCommand, o.output,
                            {{o.oldPackage, o.oldDict, o.package}, {o.oldPackage, o.package}})) {
        return kExitRefused;
    }
    if (!OpenPackage(kCommand, o.oldPackage, o.oldVariant, oldInfo)) return kExitRefused;
    if (!OpenPackage(kCommand, o.package, o.variant, newInfo)) return kExitRefused;
    // Any form of translation, as the dictionary the patch call would read for it.
    if (!LoadTranslation(kCommand, o.oldDict, o.how, d)) return kExitRefused;
    // The verdict every command applies: what it calls an error would be carried on.
    Verdict verdict;
    JudgeFile(d, verdict);
    std::string refusal;
    if (!Acceptable(kCommand, d, verdict, refusal)) {
        return Fail(kCommand, refusal + "; nothing was written");
    }
    if (!old.Collect(o, oldInfo, *d.text.dict)) return kExitRefused;
    return kExitOk;
}

// The records as a dictionary (txt) or a template (csv, po); false after reporting.
bool WriteMerged(const MergeOptions& o, const std::string& format, NewRecords& made,
                 std::size_t& withoutText) {
    std::vector<DictRecordText>& records = made.Records();
    if (format.empty()) {
        std::size_t dropped = 0;
        return SortRecords(kCommand, records, "first", dropped) &&
               WriteDictionary(kCommand, records, o.output, o.force);
    }
    std::string bytes;
    if (!RenderExchange(format, o, records, made.Origins(), bytes, withoutText)) return false;
    OutputFile out(kCommand, o.output, o.force);
    return out.Open() && out.Write(bytes) && out.Commit();
}

// ---- report ----

void PrintJsonReport(const MergeReport& r) {
    JsonArray notPlaced;
    for (const Translation& t : *r.old) {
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
    JsonObject summary;
    summary.String("output", r.output)
        .String("format", r.format)
        .Number("keys", r.keys)
        .Number("movies", r.counts.movies)
        .Number("carried_exactly", r.counts.exact)
        .Number("carried_for_review", r.counts.retimed)
        .Number("untranslated", r.counts.untranslated)
        .Number("old_translations", r.old->size())
        .Number("not_placed", r.notPlaced)
        .Array("not_placed_translations", notPlaced)
        .Number("shared_keys", r.shared->Keys())
        .Number("left_out_without_text", r.withoutText);
    if (Verbose()) {
        JsonArray carries;
        for (const CarryShown& c : *r.carries) {
            carries.Object(JsonObject()
                               .String("entry", rpkgpatch::ReplacementFileName(c.hash))
                               .Gbk("key", c.key)
                               .Gbk("text", c.text)
                               .String("carry", CarryName(c.carry))
                               .Gbk("translation", c.translation));
        }
        summary.Array("records", carries);
    }
    PrintJson(summary);
}

void PrintTerminalReport(const MergeReport& r) {
    const std::string marked = r.format == "po" ? "fuzzy, remark begins with \"review: \""
                               : r.format == "csv"
                                   ? "column review, remark begins with \"review: \""
                                   : "Remark00 begins with \"review: \"";
    Report("rpkg merge: %zu subtitle keys of %zu movies written to %s\n", r.keys, r.counts.movies,
           r.output.c_str());
    Report("  %-30s %zu\n", "carried exactly", r.counts.exact);
    Report("  %-30s %zu (%s)\n", "carried, timing changed", r.counts.retimed, marked.c_str());
    Report("  %-30s %zu\n", "untranslated", r.counts.untranslated);
    Report("  %-30s %zu of %zu\n", "old translations not placed", r.notPlaced, r.old->size());
    for (const Translation& t : *r.old) {
        if (t.placed) continue;
        Report("    %s: %s -> %s\n", t.source.Remark().c_str(), Quote(t.source.text).c_str(),
               Quote(t.chi).c_str());
    }
}

// What the report leaves to notes: the subtitles a PO file cannot hold, and keys shared by
// subtitles of different texts.
void NoteMerge(const MergeReport& r) {
    if (r.withoutText > 0) {
        Note(kCommand, std::to_string(r.withoutText) +
                           " subtitles without text have no PO entry: gettext keeps the empty "
                           "msgid for the file's header (the csv and txt formats carry them)");
    }
    NoteSharedKeys(kCommand, *r.shared);
}

int RunMerge(const MergeOptions& o) {
    const std::string format = ExchangeFormatOf(o.output);
    PackageInfo oldInfo, newInfo;
    TranslationFile d;
    OldTranslations old;
    const int resolved = ResolveMerge(o, oldInfo, newInfo, d, old);
    if (resolved != kExitOk) return resolved;

    NewRecords made(o, old);
    if (!WalkSubtitles(
            kCommand, newInfo, {},
            [&](const EntryInfo& e, const SubtitleChunk& chunk) { made.Add(e, chunk); }) ||
        !LookAgain(kCommand, newInfo, {}, made.Shared())) {
        return kExitRefused;
    }
    if (made.Records().empty()) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing to "
                                  "translate; no dictionary was written");
    }
    MergeReport r;
    if (!WriteMerged(o, format, made, r.withoutText)) return kExitRefused;
    r.keys = made.Records().size();

    r.output = o.output;
    r.format = format.empty() ? "txt" : format;
    r.counts = made.Tally();
    r.old = &old.All();
    for (const Translation& t : old.All()) r.notPlaced += t.placed ? 0 : 1;
    r.carries = &made.Carries();
    r.shared = &made.Shared();
    if (o.json) {
        PrintJsonReport(r);
    } else {
        PrintTerminalReport(r);
    }
    NoteMerge(r);
    return kExitOk;
}

}  // namespace

void AddMergeCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<MergeOptions>();
    CLI::App* cmd =
        app.add_subcommand("merge", "Carry a translation over to a new version of a package");
    cmd->footer(
        "Write the dictionary of PACKAGE (a new version of the game's package) from OLD, the\n"
        "package the dictionary DICT was made for (unpatched: after --backup, its .bak), and\n"
        "DICT. Subtitle keys name a chunk's place, so an update that changes a movie gives its\n"
        "subtitles new keys; what survives is their texts. Every subtitle of PACKAGE whose text\n"
        "is the text of a subtitle that DICT translated in OLD takes that translation: exactly\n"
        "when its language, time unit, start and duration are the same, otherwise marked for\n"
        "review (its Remark00 begins with \"review: the timing changed\" and names the old\n"
        "timing). Every other subtitle keeps its current text, as in rpkg keys. An old subtitle\n"
        "counts as translated when its key finds a record of DICT whose CHI differs from its\n"
        "text.\n"
        "\n"
        "A text translated at several places takes the translation of the old subtitle in a movie\n"
        "of the same entry hash, then of the same timing, then nearest by position in its movie\n"
        "(the number of subtitles before it), then the first in the old package's entry order;\n"
        "the same inputs always give the same dictionary. The Remark00 is the new subtitle's; a\n"
        "remark of the team's own in DICT goes along as \"earlier remark: ...\".\n"
        "\n"
        "Reports the counts and every old translation that found no place (its text was cut or\n"
        "changed), with its old entry and timing (-v: every subtitle's carry). Records of DICT\n"
        "that translate no subtitle of OLD are counted in a note, and a DICT that translates none\n"
        "of them (OLD was patched) is named.\n"
        "\n"
        "OUT ending in .csv or .po is written as the template rpkg keys writes, with the carried\n"
        "translations filled in: a carry for review is fuzzy in PO (rpkg dict import and rpkg\n"
        "patch --dict leave fuzzy entries out until the flag is cleared) and has \"timing\n"
        "changed\" in the CSV's column review (the CSV readers ignore that column: clear the\n"
        "translation to leave a row out). Find the carries to review with\n"
        "  rpkg dict find OUT --text review:\n");
    cmd->add_option("package", o->package, "the new version of the package")->required();
    cmd->add_option("--old", o->oldPackage, "the package DICT was made for, unpatched")->required();
    cmd->add_option("--dict", o->oldDict,
                    "the translation of the old package: a dictionary text, or a translated PO, "
                    "CSV or binary file")
        ->required();
    AddEncodingOption(cmd, o->how.encoding, "DICT");
    o->how.encodingOption = true;
    cmd->add_option("-o,--output", o->output,
                    "the new dictionary (dictionary text format), or a .csv or .po template")
        ->required();
    cmd->add_flag("--force", o->force,
                  "replace the output file if it exists (it is never appended to)");
    AddVariantOption(cmd, o->variant);
    cmd->add_option("--old-variant", o->oldVariant, "the old package's variant, if not detected")
        ->check(CLI::IsMember({"plain", "patch"}));
    cmd->add_flag("--json", o->json,
                  "print the report as one JSON object instead: output, format, keys, movies, "
                  "carried_exactly, carried_for_review, untranslated, old_translations, "
                  "not_placed, not_placed_translations [{entry, key, language, time_unit, "
                  "start, duration, text, translation}], shared_keys, left_out_without_text; "
                  "with -v also records [{entry, key, text, carry, translation}]");
    runs.Add(cmd, [o] { return RunMerge(*o); });
}

}  // namespace rpkg::cli
