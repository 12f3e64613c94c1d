// rpkg keys: the translation template of a package. One record per eligible subtitle chunk of
// every movie: ENG is the subtitle key exactly as the patch call forms it, CHI the chunk's
// current text (so that the untranslated template changes no wording), Remark00 the entry and
// the chunk's language, start and duration.
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"
#include "commands.h"
#include "rpkgpatch/exchange_formats.h"
#include "rpkgpatch/platform.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "keys";

// Filled by the option parser and read by RunKeys; an empty format means that the output's
// extension decides.
struct KeysOptions {
    std::string package;
    std::string output;
    std::string format;
    std::string variant;
    bool force = false;
};

// The size test comes first because the subtraction is unsigned and would wrap for a short s. For
// "a.csv" and ".csv" the comparison starts at 5 - 4 = 1. Case counts: ".CSV" does not match.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gathers every subtitle, folds them into one record per key, then writes the records in the
// chosen format. Returns the exit code.
int RunKeys(const KeysOptions& o) {
    std::string format = o.format;
    if (format.empty()) {
        format = EndsWith(o.output, ".csv") ? "csv" : EndsWith(o.output, ".po") ? "po" : "txt";
    }
    rpkgpatch::PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info)) return kExitRefused;
    std::vector<SubtitleRecord> subtitles;
    if (!CollectSubtitles(kCommand, info, {}, subtitles)) return kExitRefused;
    // Tested before any output is opened, so a package without subtitles never replaces an
    // existing template.
    if (subtitles.empty()) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing "
                                  "to translate; no template was written");
    }

    // The same movie in two entries gives the same keys: one record serves both. A std::map
    // of std::string keeps the unsigned byte order the searches use.
    std::map<std::string, DictRecordText> byKey;
    // Holds entry indices, so a movie stored in two entries counts twice in the final report.
    std::set<std::uint32_t> movies;
    for (const SubtitleRecord& s : subtitles) {
        movies.insert(s.entry);
        // try_emplace leaves a record that is already there untouched: the first subtitle with a
        // key supplies text and remark, and later ones only append their entry to the remark.
        auto [it, added] = byKey.try_emplace(s.key);
        DictRecordText& r = it->second;
        if (added) {
            r.eng = s.key;
            r.chi = s.text;
            r.remark = SubtitleRemark(s);
            r.where = "entry " + rpkgpatch::ReplacementFileName(s.hash) + ", subtitle key " + s.key;
        } else {
            r.remark += "; also entry " + rpkgpatch::ReplacementFileName(s.hash);
        }
    }
    std::vector<DictRecordText> records;
    records.reserve(byKey.size());
    // Walking the map hands the records over in key order. Their contents are moved out, so byKey
    // must not be read after this.
    for (auto& [key, record] : byKey) records.push_back(std::move(record));

    if (format == "txt") {
        if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    } else {
        // Every text is converted before the output file is opened, so one that fails ends the run
        // with nothing written.
        std::vector<rpkgpatch::exchange::Record> out;
        out.reserve(records.size());
        for (const DictRecordText& r : records) {
            rpkgpatch::exchange::Record x;
            const std::string problem = GbkProblem(r.chi);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(r.chi, x.translation)) {
                return Fail(kCommand, o.package + ": " + r.where + ": the text is not GBK (" +
                                          problem +
                                          "), so it cannot go into UTF-8; the txt format "
                                          "takes its bytes as they are");
            }
            x.key = r.eng;  // keys and remarks are ASCII
            x.remark = r.remark;
            out.push_back(std::move(x));
        }
        OutputFile file(kCommand, o.output, o.force);
        const std::string bytes = format == "csv" ? rpkgpatch::exchange::WriteCsv(out)
                                                  : rpkgpatch::exchange::WritePo(out);
        // The || chain keeps the order: Write runs only after a successful Open, and Commit only
        // after a successful Write.
        if (!file.Open() || !file.Write(bytes) || !file.Commit()) return kExitRefused;
    }
    std::printf("rpkg keys: %zu subtitle keys of %zu movies written to %s (%s)\n", records.size(),
                movies.size(), o.output.c_str(), format.c_str());
    // The difference is the number of subtitles folded into another's record: 80 subtitles with 40
    // distinct keys give 40.
    if (records.size() < subtitles.size()) {
        Note(kCommand, std::to_string(subtitles.size() - records.size()) +
                           " subtitles share their key with another movie's (the same movie in "
                           "two entries); one record translates both");
    }
    return kExitOk;
}

}  // namespace

void AddKeysCommand(CLI::App& app) {
    // Shared because the parser keeps references to these fields and fills them after this
    // function has returned; the callback's copy of the pointer keeps them alive.
    auto o = std::make_shared<KeysOptions>();
    CLI::App* cmd =
        app.add_subcommand("keys", "Write the translation template of a package's movie subtitles");
    cmd->footer(
        "Write the translation template of PACKAGE: one record per eligible subtitle chunk of\n"
        "every movie. ENG is the subtitle key exactly as rpkg patch looks it up, CHI the\n"
        "chunk's current text (an untranslated template changes no wording), Remark00 the\n"
        "entry hash, language, start time and duration. Records are sorted in the order the\n"
        "lookups need. Translate the CHI texts (or the translation column of csv/po) and hand\n"
        "the result to rpkg patch --dict (csv/po through rpkg dict import).\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file)")->required();
    AddOutputOptions(cmd, o->output, o->force, "the template file to write");
    // The check lets only these three names through, so RunKeys can treat whatever is not txt or
    // csv as po.
    cmd->add_option("--format", o->format,
                    "txt (the dictionary text format, GBK), csv or po (UTF-8); by default from "
                    "the output's extension (.csv, .po), else txt")
        ->check(CLI::IsMember({"txt", "csv", "po"}));
    AddVariantOption(cmd, o->variant);
    // Runs once the options are parsed. A callback returns nothing, so the result leaves through
    // ExitCode().
    cmd->callback([o] { ExitCode() = RunKeys(*o); });
}

}  // namespace rpkg::cli
