// rpkg dict from-bin: reads a binary dictionary with the dictionary's own loader and writes it
// as a dictionary text file, records in the order stored.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict from-bin";

struct FromBinOptions {
    std::string input;
    std::string output;
    bool force = false;
};

std::uint32_t LE32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

int RunFromBin(const FromBinOptions& o) {
    if (!OutputSparesInputs(kCommand, o.output, {{o.input}, {}})) return kExitRefused;
    // The header is read here as well, to say what is wrong with a file the loader refuses.
    std::string bytes, problem;
    if (!ReadFile(o.input, bytes, problem)) return Fail(kCommand, o.input + ": " + problem);
    if (bytes.size() < 8) {
        return Fail(kCommand, o.input + ": holds " + std::to_string(bytes.size()) +
                                  " bytes, fewer than the 8-byte header of a binary dictionary");
    }
    if (LE32(bytes, 0) != 1) {
        return Fail(kCommand, o.input + ": its format word is " + std::to_string(LE32(bytes, 0)) +
                                  ", not 1: no binary dictionary");
    }
    if (bytes.size() > rpkgpatch::MVTStringDict::kMaxTextSize) {
        return Fail(kCommand, o.input + ": holds more than the " +
                                  std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) +
                                  " bytes a dictionary may hold");
    }
    const std::uint32_t count = LE32(bytes, 4);
    if (o.input.size() >= sizeof(rpkgpatch::MVTStringDict{}.path)) {
        return Fail(kCommand, o.input +
                                  ": the path is longer than the loader takes (259 "
                                  "characters)");
    }
    rpkgpatch::MVTStringDict dict;
    if (dict.LoadFromBINFileA(o.input.c_str()) == 0 && count != 0) {
        return Fail(kCommand, o.input + ": the loader refuses it: its " + std::to_string(count) +
                                  " records do not fit the file, or a text lies outside the "
                                  "text pool");
    }
    const std::vector<DictRecordText> records = RecordsOf(dict);
    if (!WriteDictionary(kCommand, records, o.output, o.force)) return kExitRefused;
    Report("rpkg dict from-bin: %zu records written to %s\n", records.size(), o.output.c_str());
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!(records[i - 1].eng < records[i].eng)) {
            Note(kCommand,
                 "the records are not sorted with one per key, so searches may miss "
                 "some (rpkg dict check " +
                     o.output + ")");
            break;
        }
    }
    return kExitOk;
}

}  // namespace

void AddDictFromBinCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<FromBinOptions>();
    CLI::App* cmd =
        dict.add_subcommand("from-bin", "Read a binary dictionary back into the text format");
    cmd->footer(
        "Read the binary dictionary IN with the dictionary's binary loader and write it as a\n"
        "dictionary text file, records in the order stored.\n");
    cmd->add_option("input", o->input, "the binary dictionary")->required();
    AddOutputOptions(cmd, o->output, o->force, "the dictionary text file to write");
    runs.Add(cmd, [o] { return RunFromBin(*o); });
}

}  // namespace rpkg::cli
