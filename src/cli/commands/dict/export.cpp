// rpkg dict export: a dictionary as UTF-8 CSV or gettext PO, for translators' tools.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

// Reads a translation in any form, converts each record's texts from GBK to UTF-8, and writes the
// whole set as CSV or PO. The format is settled before the input is read, and the file is written
// only after every record has converted, so one bad text means no output at all. A template takes
// the PO path with its translations emptied.
const char kCommand[] = "dict export";

// An empty format means that the extension of the output decides.
struct ExportOptions {
    std::string input;
    std::string output;
    std::string format;
    bool force = false;
    TranslationReadOptions how;
};

// The length test has to come first, as the unsigned subtraction would wrap round for a string
// shorter than the tail. The comparison is case sensitive: "out.CSV" does not end in ".csv" and so
// needs --format.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int RunExport(const ExportOptions& o) {
    if (Status spared = OutputSparesInputs(o.output, {{o.input}, {}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    std::string format = o.format;
    // An explicit --format wins over the name, so out.csv with --format po gets PO content. The
    // order of the tests does not matter, since "x.pot" does not end in ".po".
    if (format.empty()) {
        format = EndsWith(o.output, ".csv")   ? "csv"
                 : EndsWith(o.output, ".po")  ? "po"
                 : EndsWith(o.output, ".pot") ? "pot"
                                              : "";
    }
    if (format.empty()) {
        // The command line lacks something here, so the usage code is returned instead of the one
        // that Fail gives.
        Fail(kCommand, o.output +
                           ": say --format csv or --format po (or pot; the name ends in neither "
                           ".csv, .po nor .pot)");
        return kExitUsage;
    }
    // A PO template: the same entries with every msgstr empty.
    const bool poTemplate = format == "pot";
    // Must follow the line that sets poTemplate, which would otherwise never see "pot". From here
    // on the format is either "csv" or "po", and each test for "po" covers templates too.
    if (poTemplate) format = "po";
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status loaded = LoadTranslation(o.input, o.how, f, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    std::vector<rpkgpatch::exchange::Record> out;
    // keyless counts records that cannot become a PO entry; it stays 0 for CSV.
    std::size_t untranslated = 0, keyless = 0;
    for (const TranslationRecord& r : f.records) {
        rpkgpatch::exchange::Record x;
        // Pairs each GBK text of the record with the UTF-8 field that receives it; the name is
        // there for the error message.
        const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
            {"ENG", {&r.eng, &x.key}},
            {"CHI", {&r.chi, &x.translation}},
            {"Remark00", {&r.remark, &x.remark}},
            {"source", {&r.source, &x.source}}};
        for (const auto& [name, io] : texts) {
            // An empty problem means that the check found nothing wrong, but the conversion can
            // still fail by itself, so both are tested. The first bad text ends the run, and the
            // message names the file, the record's place, its key and the field.
            const std::string problem = GbkProblem(*io.first);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(*io.first, *io.second)) {
                return Fail(kCommand, o.input + ": " + PlaceInFile(f, r.where) + " (key " +
                                          Quote(r.eng) + "): its " + name +
                                          " text is not valid GBK (" + problem +
                                          "), so it has no UTF-8 form");
            }
        }
        // A dictionary has no source text, and gettext needs one: the key stands in for it.
        if (!r.hasSource && format == "po") x.source = x.key;
        // Emptied only after the conversion, so a CHI text that is not GBK is refused for a
        // template as well.
        if (poTemplate) x.translation.clear();
        if (x.translation.empty()) ++untranslated;
        // Comes after the key has stood in for a missing source. A record is therefore keyless
        // when its key is empty and it has no source, or when it has a source text that is itself
        // empty.
        if (format == "po" && x.source.empty()) ++keyless;
        out.push_back(std::move(x));
    }
    const std::string bytes = format == "csv"
                                  ? rpkgpatch::exchange::WriteCsv(out)
                                  : rpkgpatch::exchange::WritePo(out, PoHeaderFor(o.input));
    if (!WriteOutput(kCommand, o.output, o.force, bytes)) return kExitRefused;
    // Keyless records are still in `out`, so they are subtracted: 100 records with 2 keyless are
    // reported as 98. The format was changed to "po" for a template, which is why poTemplate
    // decides the word shown.
    Report("rpkg dict export: %zu records written to %s (%s)\n", out.size() - keyless,
           o.output.c_str(), poTemplate ? "pot" : format.c_str());
    // In a template every translation is empty on purpose, so the count would say nothing about
    // the input.
    if (untranslated > 0 && !poTemplate) {
        Note(kCommand, std::to_string(untranslated) +
                           " records with an empty CHI text are written untranslated; rpkg dict "
                           "import leaves them out");
    }
    if (keyless > 0) {
        Note(kCommand, std::to_string(keyless) +
                           " records with an empty key or source text are left out: a PO "
                           "entry needs a msgid");
    }
    return kExitOk;
}

}  // namespace

// The registered lambda shares ownership of the options, which the parser writes through
// references after this function has returned.
void AddDictExportCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ExportOptions>();
    CLI::App* cmd = dict.add_subcommand("export", "Write a dictionary as UTF-8 CSV or gettext PO");
    cmd->footer(
        "Write the dictionary IN as UTF-8 for translation tools; the format follows OUT's\n"
        "extension unless --format says otherwise.\n"
        "\n"
        "- csv: a header row key,source,translation,remark, then a row per record (byte-order\n"
        "mark, CR LF rows, RFC 4180 quoting: fields with a comma, quote, line break or blanks at\n"
        "their ends are quoted, \"\" for a quote); source stays empty, as a dictionary holds no\n"
        "source text.\n"
        "- po: a header entry (Project-Id-Version, the dates, Language: zh_CN, Content-Type:\n"
        "text/plain; charset=UTF-8), then per record the remark as a #. comment, msgctxt = key,\n"
        "msgid = the key again (gettext needs a source text; rpkg keys -o FILE.po gives the\n"
        "subtitles' current texts instead), msgstr = translation.\n"
        "- pot: the PO file as a template, every msgstr empty.\n"
        "\n"
        "A record with an empty CHI text is written untranslated, and rpkg dict import leaves it\n"
        "out (a note counts them). The GBK texts are converted; a record whose text is not GBK is\n"
        "refused by name, with the offending byte. rpkg dict import reads both back: export then\n"
        "import gives the same records. IN may be any form of translation, told by its content (a\n"
        "dictionary text, a PO, CSV or binary file, UTF-16 text); the source texts of a PO or CSV\n"
        "file are kept.\n");
    cmd->add_option("input", o->input, "the dictionary (or translation) file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the CSV, PO or POT file to write");
    // The list matches what RunExport can derive from an extension, so no other format reaches it
    // from either side.
    cmd->add_option("--format", o->format,
                    "csv, po or pot (a PO template); by default from the output's extension")
        ->check(CLI::IsMember({"csv", "po", "pot"}));
    AddEncodingOption(cmd, o->how.encoding, "IN");
    o->how.encodingOption = true;
    runs.Add(cmd, [o] { return RunExport(*o); });
}

}  // namespace rpkg::cli
