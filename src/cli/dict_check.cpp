// rpkg dict check: parses a dictionary text file as the patch call does and reports what would
// go wrong: a parse error, records the binary search would miss (out of order, duplicates, keys
// with blanks at their ends), CHI texts that are not GBK, and, against a package, which subtitle
// keys it translates and which of its keys match nothing.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "dictionaries.h"
#include "package_input.h"
#include "package_subtitles.h"
#include "rpkgpatch/string_dict.h"
#include "terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict check";
// Limits the printed lines of each kind, not the counting: 53 findings of one kind give 50 lines
// and then "... and 3 more of these".
constexpr std::size_t kShownPerKind = 50;

struct CheckOptions {
    std::string file;
    std::string package;
    std::string variant;
};

// Problems, the first few of each kind shown and the rest counted.
class Findings {
  public:
    // Prints a finding at once and counts it under its kind. The kind is both the map key and the
    // words Flush prints, so all calls for one sort of problem must pass the same string.
    void Add(const std::string& kind, const std::string& text) {
        ++total_;
        if (++seen_[kind] <= kShownPerKind) std::printf("  %s\n", text.c_str());
    }
    // Prints what the limit held back, ordered by the kind's name since the map is sorted, and
    // then forgets the counts per kind. The total is kept, because the verdict is formed after the
    // flush.
    void Flush() {
        for (const auto& [kind, n] : seen_) {
            if (n > kShownPerKind)
                std::printf("  ... and %zu more of these: %s\n", n - kShownPerKind, kind.c_str());
        }
        seen_.clear();
    }
    std::size_t Total() const { return total_; }

  private:
    std::size_t total_ = 0;
    std::map<std::string, std::size_t> seen_;
};

std::string Problems(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " problem" : " problems");
}

// Checks the dictionary by itself first, then against a package if one was given. Findings do not
// stop the run, so one call reports them all; only a file or package that cannot be read returns
// early. The exit code is kExitOk only when nothing at all was found.
int RunCheck(const CheckOptions& o) {
    LoadedDictionary d;
    if (!ReadDictionary(kCommand, o.file, d)) return kExitRefused;
    const rpkgpatch::MVTStringDict& dict = *d.dict;
    const std::vector<DictRecordText> records = RecordsOf(dict);
    std::printf("%s: %zu records\n", o.file.c_str(), records.size());
    Findings f;

    // The offset counts from 0, hence the extra 1: in a file of 100 bytes with the NUL at 40, 59
    // bytes follow it.
    if (d.nulAt != std::string::npos) {
        f.Add("NUL bytes", "a NUL byte at offset " + std::to_string(d.nulAt) +
                               " ends the text: the " + std::to_string(d.size - d.nulAt - 1) +
                               " bytes after it are never read");
    }
    // Nothing loaded has two causes, told apart by the parser's message: if there is one, it is
    // shown with its record; if it is null or empty, the text held no entry marker to begin with.
    if (d.loaded == 0) {
        const char* error = dict.LastParseError();
        if (error != nullptr && error[0] != '\0') {
            f.Add("parse errors", "parse error at record " +
                                      std::to_string(dict.LastParseErrorRecord()) + ": " +
                                      ForTerminal(error) + " (the records from there on are lost)");
        } else {
            f.Add("parse errors",
                  "no records: no \"zelkt_res_No.\" entry marker at the start of a line");
        }
    }
    // A marker inside a text means a section lost its end marker and swallowed what followed.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::pair<const char*, const std::string*> texts[] = {
            {"ENG", &records[i].eng}, {"CHI", &records[i].chi}, {"Remark00", &records[i].remark}};
        for (const auto& [name, text] : texts) {
            const std::size_t at = text->find("zelkt_res_");
            if (at == std::string::npos) continue;
            // If no line break follows, the length passed to substr is larger than what remains,
            // and substr then takes the text up to its end.
            const std::size_t end = text->find_first_of("\r\n", at);
            f.Add("markers inside texts",
                  records[i].where + ": its " + name + " text holds the marker \"" +
                      ForTerminal(text->substr(at, end - at)) +
                      "\"; a marker line before it is probably missing or misspelt");
        }
    }
    // Compares neighbours with the dictionary's own comparison, since that is the order its
    // searches depend on. Only "greater" counts, so equal keys pass here and are left to the
    // duplicate check. Keys C, A, B give one finding, for C and A.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (rpkgpatch::MVTStringDict::Compare(records[i - 1].eng.c_str(), records[i].eng.c_str()) ==
            rpkgpatch::MVTStringDict::kGreater) {
            f.Add("records out of order",
                  records[i - 1].where + " and " + records[i].where + " are out of order (" +
                      Quote(records[i - 1].eng) + " sorts after " + Quote(records[i].eng) +
                      "): the searches may miss records; rpkg dict sort fixes it");
        }
    }
    {
        // Sorts indexes, not records, so the file order stays intact for the other checks. Equal
        // keys become adjacent, and the stable sort keeps them in file order. Keys b, a, b give
        // the order 1, 0, 2, and records 0 and 2 are reported. Plain string order is enough, as
        // only equality matters here.
        std::vector<std::size_t> order(records.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return records[a].eng < records[b].eng;
        });
        // Every later record of a key is named beside the key's first record in the file.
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
    for (const DictRecordText& r : records) {
        // The test for an empty key must come first, because front and back are undefined on an
        // empty string. A key that is a single blank counts as having blanks at its start and end.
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
    // Must come before the package part, so that the held-back counts stand below the dictionary's
    // findings and not among the coverage lines.
    f.Flush();

    if (!o.package.empty()) {
        rpkgpatch::PackageInfo info;
        if (!OpenPackage(kCommand, o.package, o.variant, info)) return kExitRefused;
        Coverage c;
        if (!MeasureCoverage(kCommand, *d.dict, info, {}, c)) return kExitRefused;
        std::printf("%s: %u of %u subtitle keys translated", o.package.c_str(), c.translated,
                    c.keys);
        if (c.keys > 0) std::printf(" (%.1f%%)", 100.0 * c.translated / c.keys);
        std::printf("\n");
        if (c.unusedRecords > 0) {
            std::printf(c.unusedRecords == 1 ? "%u dictionary key matches no subtitle of %s:\n"
                                             : "%u dictionary keys match no subtitle of %s:\n",
                        c.unusedRecords, o.package.c_str());
            // The flags in recordUsed are read by the same index as records, so both must keep the
            // same order. Unlike the findings above, this list has no limit.
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (c.recordUsed[i]) continue;
                std::printf("  %s: %s\n", records[i].where.c_str(), Quote(records[i].eng).c_str());
            }
        }
        // Unmatched keys count as problems: 2 findings and 3 unmatched keys print "5 problems
        // found" and refuse. Subtitle keys left untranslated do not affect the exit code.
        if (f.Total() + c.unusedRecords > 0) {
            std::printf("%s found\n", Problems(f.Total() + c.unusedRecords).c_str());
            return kExitRefused;
        }
    } else if (f.Total() > 0) {
        std::printf("%s found\n", Problems(f.Total()).c_str());
        return kExitRefused;
    }
    std::printf("no problems found\n");
    return kExitOk;
}

}  // namespace

void AddDictCheckCommand(CLI::App& dict, CommandRuns& runs) {
    // Shared with the lambda below, because the parser writes into these members after this
    // function has returned.
    auto o = std::make_shared<CheckOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "check", "Report what is wrong with a dictionary, and how it covers a package");
    cmd->footer(
        "Parse FILE as rpkg patch does and report: the record count; a parse error with its\n"
        "record (the dictionary's own message); records out of order and duplicate keys (the\n"
        "binary search would miss them); keys with blanks at either end (never found); CHI\n"
        "texts that are not valid GBK. With --package: how many of the package's subtitle keys\n"
        "the dictionary translates, and which dictionary keys match no subtitle. Exit 1 when\n"
        "anything is wrong (unmatched keys included).\n");
    cmd->add_option("file", o->file, "the dictionary text file")->required();
    cmd->add_option("--package", o->package, "a package to check the keys against");
    AddVariantOption(cmd, o->variant);
    runs.Add(cmd, [o] { return RunCheck(*o); });
}

}  // namespace rpkg::cli
