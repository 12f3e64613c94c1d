// rpkg dict check: parses a dictionary text file as the patch call does and reports what would
// go wrong: a text saved as UTF-8 or with LF line ends, a parse error, records the binary search
// would miss (out of order, duplicates, keys with blanks at their ends), CHI texts that are not
// GBK, and, against a package, which subtitles stay untranslated and which of its keys match
// nothing or are hidden from the lookups. A translated CSV or PO file is checked as the
// dictionary text rpkg patch makes of it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "install/interrupt.h"
#include "install/package_input.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/json.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/package_subtitles.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict check";
// What is listed of each kind of finding; -v lists everything.
constexpr std::size_t kShownPerKind = 50;

std::size_t ShownPerKind() {
    return Verbose() ? SIZE_MAX : kShownPerKind;
}

struct CheckOptions {
    std::string file;
    std::string package;
    std::string variant;
    bool json = false;
};

// A problem the checks found, of a kind that names what went wrong.
struct Finding {
    std::string kind;
    std::string message;
};

// Problems, the first few of each kind kept for the report and the rest counted.
class Findings {
  public:
    void Add(const std::string& kind, const std::string& text) {
        ++total_;
        if (++seen_[kind] > ShownPerKind()) return;
        listed_.push_back({kind, text});
    }
    std::size_t Total() const { return total_; }
    const std::vector<Finding>& Listed() const { return listed_; }
    // Per kind, how many were found beyond those listed.
    std::map<std::string, std::size_t> NotListed() const {
        std::map<std::string, std::size_t> more;
        for (const auto& [kind, n] : seen_) {
            if (n > ShownPerKind()) more[kind] = n - ShownPerKind();
        }
        return more;
    }

  private:
    std::size_t total_ = 0;
    std::map<std::string, std::size_t> seen_;
    std::vector<Finding> listed_;
};

// A dictionary record that no lookup found, as the report names it.
struct RecordNamed {
    std::string where;
    std::string key;
};

// What the checks observed: the dictionary's problems and, against a package, how it covers the
// package's subtitle keys.
struct CheckReport {
    std::string file;
    bool converted = false;  // a CSV or PO file, checked as the dictionary text made of it
    std::size_t records = 0;
    Findings findings;
    bool withPackage = false;
    Coverage coverage;
    // The records no lookup found: their key is no subtitle's, or the lookups miss them. The
    // first of each listed, all counted.
    std::vector<RecordNamed> unmatched, hidden;
    std::size_t unmatchedAll = 0, hiddenAll = 0;
    std::size_t problems = 0;
};

std::string Problems(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " problem" : " problems");
}

const char* Why(Coverage::Untranslated why) {
    switch (why) {
        case Coverage::Untranslated::kNoRecord:
            return "no record";
        case Coverage::Untranslated::kHidden:
            return "its record is out of the lookups' reach";
        case Coverage::Untranslated::kCurrentText:
            break;
    }
    return "the record holds the current text";
}

// ---- resolve ----

// The dictionary as the patch call parses it; a translated CSV or PO file as the dictionary
// text rpkg patch makes of it, duplicates left in for the checks to name. Each record's place
// is where it is in the file checked.
int LoadForCheck(const CheckOptions& o, InterruptCleanup& cleanup, LoadedDictionary& d,
                 ExchangeRecords& exchange, std::vector<DictRecordText>& records) {
    if (!ExchangeFormatOf(o.file).empty()) {
        if (!ReadExchangeRecords(kCommand, o.file, "", "auto", exchange)) return kExitRefused;
        std::stable_sort(
            exchange.records.begin(), exchange.records.end(),
            [](const DictRecordText& a, const DictRecordText& b) { return a.eng < b.eng; });
        NoteLeftOut(kCommand, o.file, exchange);
        std::string path;
        if (!exchange.records.empty() &&
            (!WriteTemporaryDictionary(kCommand, exchange.records, cleanup, path) ||
             !ReadDictionary(kCommand, path, d))) {
            return kExitRefused;
        }
    } else {
        if (!ReadDictionary(kCommand, o.file, d)) return kExitRefused;
        // Everything below would be a consequence of this one cause.
        if (!d.encodingProblem.empty()) return Fail(kCommand, d.encodingProblem);
    }
    records = RecordsOf(*d.dict);
    if (!ExchangeFormatOf(o.file).empty() && records.size() == exchange.records.size()) {
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].where = exchange.records[i].where;
    }
    return kExitOk;
}

// ---- run: the dictionary ----

// Where the text stops short of the file: a NUL byte, a parse error, no record at all.
void CheckText(const LoadedDictionary& d, bool nothingToParse, Findings& f) {
    if (d.nulAt != std::string::npos) {
        f.Add("NUL bytes", "a NUL byte at offset " + std::to_string(d.nulAt) +
                               " ends the text: the " + std::to_string(d.size - d.nulAt - 1) +
                               " bytes after it are never read");
    }
    if (d.loaded == 0 && !nothingToParse) {
        const char* error = d.dict->LastParseError();
        if (error != nullptr && error[0] != '\0') {
            f.Add("parse errors", "parse error at record " +
                                      std::to_string(d.dict->LastParseErrorRecord()) + ": " +
                                      ForTerminal(error) + " (the records from there on are lost)");
        } else {
            f.Add("parse errors",
                  "no records: no \"zelkt_res_No.\" entry marker at the start of a line");
        }
    }
}

// A marker inside a text means a section lost its end marker and swallowed what followed. Only
// what the parse would take as a marker counts: a text may mention one in part.
void CheckMarkers(const std::vector<DictRecordText>& records, Findings& f) {
    for (const DictRecordText& r : records) {
        const std::pair<const char*, const std::string*> texts[] = {
            {"ENG", &r.eng}, {"CHI", &r.chi}, {"Remark00", &r.remark}};
        for (const auto& [name, text] : texts) {
            const std::size_t at = MarkerInText(*text, name);
            if (at == std::string::npos) continue;
            const std::size_t end = text->find_first_of("\r\n", at);
            f.Add("markers inside texts",
                  r.where + ": its " + name + " text holds the marker \"" +
                      ForTerminal(text->substr(at, end - at)) +
                      "\"; a marker line before it is probably missing or misspelt");
        }
    }
}

// What the binary search would miss: records out of order, and every later record of a key,
// named beside the key's first record in the file.
void CheckOrder(const std::vector<DictRecordText>& records, Findings& f) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (rpkgpatch::MVTStringDict::Compare(records[i - 1].eng.c_str(), records[i].eng.c_str()) ==
            rpkgpatch::MVTStringDict::kGreater) {
            f.Add("records out of order",
                  records[i - 1].where + " and " + records[i].where + " are out of order (" +
                      Quote(records[i - 1].eng) + " sorts after " + Quote(records[i].eng) +
                      "): the searches may miss records; rpkg dict sort fixes it");
        }
    }
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].eng < records[b].eng; });
    for (std::size_t i = 1, first = 0; i < order.size(); ++i) {
        const DictRecordText& next = records[order[i]];
        if (records[order[first]].eng != next.eng) {
            first = i;
            continue;
        }
        f.Add("duplicate keys", records[order[first]].where + " and " + next.where +
                                    " have the same key " + Quote(next.eng) +
                                    ": a search finds only one of them");
    }
}

// Keys the lookups trim away from, and CHI texts the game cannot show.
void CheckTexts(const std::vector<DictRecordText>& records, Findings& f) {
    for (const DictRecordText& r : records) {
        if (!r.eng.empty() && (r.eng.front() == ' ' || r.eng.back() == ' ')) {
            f.Add("keys with blanks",
                  r.where + ": its key " + Quote(r.eng) + " has blanks at its " +
                      (r.eng.front() == ' ' ? (r.eng.back() == ' ' ? "start and end" : "start")
                                            : "end") +
                      "; lookups trim their key, so it is never found");
        }
        const std::string problem = GbkProblem(r.chi);
        if (!problem.empty()) {
            f.Add("CHI texts that are not GBK", r.where + " (key " + Quote(r.eng) +
                                                    "): its CHI text is not valid GBK (" + problem +
                                                    ")");
        }
    }
}

// ---- run: the package ----

// How the dictionary covers the package's subtitle keys; false after reporting a package that
// cannot be read.
bool CheckAgainstPackage(const CheckOptions& o, rpkgpatch::MVTStringDict& dict,
                         const std::vector<DictRecordText>& records, CheckReport& r) {
    rpkgpatch::PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info)) return false;
    Coverage& c = r.coverage;
    if (!MeasureCoverage(kCommand, dict, info, {}, c, ShownPerKind())) return false;
    r.withPackage = true;
    r.problems += c.unusedRecords;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (c.recordUsed[i]) continue;
        const bool hidden = c.recordKeyInPackage[i];
        std::size_t& all = hidden ? r.hiddenAll : r.unmatchedAll;
        if (++all > ShownPerKind()) continue;
        (hidden ? r.hidden : r.unmatched).push_back({records[i].where, records[i].eng});
    }
    return true;
}

// ---- report ----

// The terminal report comes in two parts: the dictionary's before the package is read, so that
// it stands when the package cannot be read, and the package's with the verdict at the end.
void PrintDictionaryPart(const CheckReport& r) {
    Report("%s: %zu records\n", r.file.c_str(), r.records);
    for (const Finding& f : r.findings.Listed()) std::printf("  %s\n", f.message.c_str());
    for (const auto& [kind, more] : r.findings.NotListed()) {
        std::printf("  ... and %zu more of these: %s\n", more, kind.c_str());
    }
}

void PrintRecordsNamed(const std::vector<RecordNamed>& listed, std::size_t all) {
    for (const RecordNamed& n : listed) {
        std::printf("  %s: %s\n", n.where.c_str(), Quote(n.key).c_str());
    }
    if (all > listed.size()) std::printf("  ... and %zu more\n", all - listed.size());
}

void PrintCoverage(const CheckReport& r, const std::string& package) {
    const Coverage& c = r.coverage;
    Report("%s: %u of %u subtitle keys translated", package.c_str(), c.translated, c.keys);
    if (c.keys > 0) Report(" (%.1f%%)", 100.0 * c.translated / c.keys);
    Report("\n");
    if (c.untranslated > 0) {
        Report(c.untranslated == 1 ? "%u subtitle left untranslated:\n"
                                   : "%u subtitles left untranslated:\n",
               c.untranslated);
        for (const Coverage::Subtitle& s : c.firstUntranslated) {
            Report("  entry %s, key %s: %s (%s)\n",
                   rpkgpatch::ReplacementFileName(s.entryHash).c_str(), Quote(s.key).c_str(),
                   Quote(s.text).c_str(), Why(s.why));
        }
        if (c.untranslated > c.firstUntranslated.size()) {
            Report("  ... and %zu more\n", c.untranslated - c.firstUntranslated.size());
        }
    }
    const std::uint32_t matchNothing = c.unusedRecords - c.hiddenRecords;
    if (matchNothing > 0) {
        std::printf(matchNothing == 1 ? "%u dictionary key matches no subtitle of %s:\n"
                                      : "%u dictionary keys match no subtitle of %s:\n",
                    matchNothing, package.c_str());
        PrintRecordsNamed(r.unmatched, r.unmatchedAll);
    }
    if (c.hiddenRecords > 0) {
        std::printf(
            "%u dictionary %s a subtitle key of %s, but the lookups never reach %s "
            "(out of order, or sharing the key with another record); %s:\n",
            c.hiddenRecords, c.hiddenRecords == 1 ? "record holds" : "records hold",
            package.c_str(), c.hiddenRecords == 1 ? "it" : "them",
            r.converted ? ("keep one record per key in " + r.file).c_str()
                        : "rpkg dict sort fixes it");
        PrintRecordsNamed(r.hidden, r.hiddenAll);
    }
}

void PrintPackagePart(const CheckReport& r, const std::string& package) {
    if (r.withPackage) PrintCoverage(r, package);
    if (r.problems > 0) {
        std::printf("%s found\n", Problems(r.problems).c_str());
    } else {
        Report("no problems found\n");
    }
}

JsonArray RecordsNamedJson(const std::vector<RecordNamed>& listed) {
    JsonArray array;
    for (const RecordNamed& n : listed) {
        array.Object(JsonObject().String("where", n.where).Gbk("key", n.key));
    }
    return array;
}

void PrintJsonReport(const CheckReport& r, const std::string& package) {
    JsonObject json;
    json.String("file", r.file).Number("records", r.records);
    if (r.withPackage) {
        const Coverage& c = r.coverage;
        JsonArray untranslated;
        for (const Coverage::Subtitle& s : c.firstUntranslated) {
            untranslated.Object(JsonObject()
                                    .String("entry", rpkgpatch::ReplacementFileName(s.entryHash))
                                    .Gbk("key", s.key)
                                    .Gbk("text", s.text)
                                    .String("reason", Why(s.why)));
        }
        json.Object("package", JsonObject()
                                   .String("path", package)
                                   .Number("subtitle_keys", c.keys)
                                   .Number("translated", c.translated)
                                   .Number("untranslated", c.untranslated)
                                   .Array("untranslated_subtitles", untranslated)
                                   .Number("unmatched_keys", c.unusedRecords - c.hiddenRecords)
                                   .Array("unmatched", RecordsNamedJson(r.unmatched))
                                   .Number("hidden_keys", c.hiddenRecords)
                                   .Array("hidden", RecordsNamedJson(r.hidden)));
    } else {
        json.Null("package");
    }
    JsonArray problems;
    for (const Finding& f : r.findings.Listed()) {
        problems.Object(JsonObject().String("kind", f.kind).String("message", f.message));
    }
    json.Array("problems", problems)
        .Number("problem_count", r.problems)
        .Bool("ok", r.problems == 0);
    PrintJson(json);
}

int RunCheck(const CheckOptions& o) {
    InterruptCleanup cleanup;
    LoadedDictionary d;
    ExchangeRecords exchange;
    std::vector<DictRecordText> records;
    if (LoadForCheck(o, cleanup, d, exchange, records) != kExitOk) return kExitRefused;

    CheckReport r;
    r.file = o.file;
    r.converted = !ExchangeFormatOf(o.file).empty();
    r.records = records.size();
    CheckText(d, r.converted && exchange.records.empty(), r.findings);
    CheckMarkers(records, r.findings);
    CheckOrder(records, r.findings);
    CheckTexts(records, r.findings);
    r.problems = r.findings.Total();
    if (!o.json) PrintDictionaryPart(r);

    if (!o.package.empty() && !CheckAgainstPackage(o, *d.dict, records, r)) return kExitRefused;
    if (o.json) {
        PrintJsonReport(r, o.package);
    } else {
        PrintPackagePart(r, o.package);
    }
    return r.problems > 0 ? kExitRefused : kExitOk;
}

}  // namespace

void AddDictCheckCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "check", "Report what is wrong with a dictionary, and how it covers a package");
    cmd->footer(
        "Parse FILE as rpkg patch does and report: the record count; a parse error with its\n"
        "record (the dictionary's own message); records out of order and duplicate keys (the\n"
        "binary search would miss them); keys with blanks at either end (never found); CHI\n"
        "texts that are not valid GBK. A file saved as UTF-8 or with LF line ends is refused\n"
        "as such, naming rpkg dict convert. A translated .csv or .po file is checked as the\n"
        "dictionary rpkg patch makes of it (empty translations left out).\n"
        "With --package: how many of the package's subtitle keys the dictionary translates;\n"
        "the subtitles it leaves untranslated (no record, a record the lookups miss, or a\n"
        "record that holds the current text, as in an untouched txt template), the first 50\n"
        "named; the dictionary keys that match no subtitle; and those that are a subtitle's\n"
        "key but that the lookups never reach (rpkg dict sort). Exit 1 when anything is wrong\n"
        "(unmatched and unreachable keys included; untranslated subtitles are not).\n");
    cmd->add_option("file", o->file, "the dictionary text file, or a translated .csv or .po")
        ->required();
    cmd->add_option("--package", o->package, "a package to check the keys against");
    AddVariantOption(cmd, o->variant);
    cmd->add_flag("--json", o->json,
                  "print one JSON object instead: file, records, package (null without "
                  "--package; else path, subtitle_keys, translated, untranslated, "
                  "untranslated_subtitles [{entry, key, text, reason}], unmatched_keys, "
                  "unmatched [{where, key}], hidden_keys, hidden), problems [{kind, message}], "
                  "problem_count, ok. Lists hold the first 50 of each kind, as the text does; "
                  "-v lists all");
    runs.Add(cmd, [o] { return RunCheck(*o); });
}

}  // namespace rpkg::cli
