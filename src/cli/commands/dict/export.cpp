// rpkg dict export: a dictionary as UTF-8 CSV or gettext PO, for translators' tools.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict export";

struct ExportOptions {
    std::string input;
    std::string output;
    std::string format;
    bool force = false;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int RunExport(const ExportOptions& o) {
    if (!OutputSparesInputs(kCommand, o.output, {{o.input}, {}})) return kExitRefused;
    std::string format = o.format;
    if (format.empty())
        format = EndsWith(o.output, ".csv") ? "csv" : EndsWith(o.output, ".po") ? "po" : "";
    if (format.empty()) {
        Fail(kCommand, o.output + ": say --format csv or --format po (the name ends in neither)");
        return kExitUsage;
    }
    LoadedDictionary d;
    if (!LoadDictionary(kCommand, o.input, d)) return kExitRefused;
    std::vector<rpkgpatch::exchange::Record> out;
    std::size_t untranslated = 0, keyless = 0;
    for (const DictRecordText& r : RecordsOf(*d.dict)) {
        rpkgpatch::exchange::Record x;
        const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
            {"ENG", {&r.eng, &x.key}},
            {"CHI", {&r.chi, &x.translation}},
            {"Remark00", {&r.remark, &x.remark}}};
        for (const auto& [name, io] : texts) {
            const std::string problem = GbkProblem(*io.first);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(*io.first, *io.second)) {
                return Fail(kCommand, o.input + ": " + r.where + " (key " + Quote(r.eng) +
                                          "): its " + name + " text is not valid GBK (" + problem +
                                          "), so it has no UTF-8 form");
            }
        }
        // A dictionary has no source text, and gettext needs one: the key stands in for it.
        if (format == "po") x.source = x.key;
        if (x.translation.empty()) ++untranslated;
        if (format == "po" && x.key.empty()) ++keyless;
        out.push_back(std::move(x));
    }
    OutputFile file(kCommand, o.output, o.force);
    const std::string bytes = format == "csv"
                                  ? rpkgpatch::exchange::WriteCsv(out)
                                  : rpkgpatch::exchange::WritePo(out, PoHeaderFor(o.input));
    if (!file.Open() || !file.Write(bytes) || !file.Commit()) return kExitRefused;
    Report("rpkg dict export: %zu records written to %s (%s)\n", out.size() - keyless,
           o.output.c_str(), format.c_str());
    if (untranslated > 0) {
        Note(kCommand, std::to_string(untranslated) +
                           " records with an empty CHI text are written untranslated; rpkg dict "
                           "import leaves them out");
    }
    if (keyless > 0) {
        Note(kCommand, std::to_string(keyless) +
                           " records with an empty key are left out: a PO entry needs a msgid");
    }
    return kExitOk;
}

}  // namespace

void AddDictExportCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ExportOptions>();
    CLI::App* cmd = dict.add_subcommand("export", "Write a dictionary as UTF-8 CSV or gettext PO");
    cmd->footer(
        "Write the dictionary IN as UTF-8 for translation tools. csv: columns key, source,\n"
        "translation, remark (byte-order mark, CR LF rows, RFC 4180 quoting); source stays\n"
        "empty, as a dictionary holds no source text. po: the remark as a #. comment, msgctxt =\n"
        "key, msgid = the key again (gettext needs a source text; rpkg keys -o FILE.po gives\n"
        "the subtitles' current texts instead), msgstr = translation. A record with an empty\n"
        "CHI text is written untranslated, and rpkg dict import leaves it out. The GBK texts are\n"
        "converted; a record whose text is not GBK is refused by name. rpkg dict import reads\n"
        "both back.\n");
    cmd->add_option("input", o->input, "the dictionary text file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the CSV or PO file to write");
    cmd->add_option("--format", o->format, "csv or po; by default from the output's extension")
        ->check(CLI::IsMember({"csv", "po"}));
    runs.Add(cmd, [o] { return RunExport(*o); });
}

}  // namespace rpkg::cli
