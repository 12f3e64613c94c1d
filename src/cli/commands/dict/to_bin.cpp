// rpkg dict to-bin: writes the binary dictionary form that MVTStringDict::LoadFromBINFileA reads:
// the format word 1, the record count, 24-byte records (pool offsets of ENG, CHI and Remark00,
// then their lengths, all little-endian), then the text pool with a zero byte after each text.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/outputs.h"
#include "install/files.h"
#include "install/output_guard.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

// Builds the whole binary dictionary in memory and writes it in one go. RunToBin loads the
// translation, makes sure that its keys rise strictly, and then lays out a header, a table of
// fixed-size records and a pool of texts in one string. The table's space is reserved first and
// its fields are filled in through PutLE32 while the texts are appended behind it. A key out of
// order or a result that is too large ends the run before any output is written.
const char kCommand[] = "dict to-bin";
constexpr std::uint32_t kFormatWord = 1;
// Six 32-bit words: three offsets at bytes 0, 4 and 8 of the record, and three lengths at 12, 16
// and 20.
constexpr std::size_t kRecordSize = 24;

struct ToBinOptions {
    std::string input;
    std::string output;
    bool force = false;
    TranslationReadOptions how;
};

// Overwrites four bytes that must already exist, as it does not grow the string. The value is
// split by shifts, so the result does not depend on the machine's byte order: 0x01020304 is stored
// as 04 03 02 01.
void PutLE32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int RunToBin(const ToBinOptions& o) {
    if (Status spared = OutputSparesInputs(o.output, {{o.input}, {}}); !spared) {
        return Fail(kCommand, spared.failure());
    }
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status loaded = LoadTranslation(o.input, o.how, f, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    // The records of the dictionary the patch call would read: a PO or CSV file's sorted.
    const std::vector<DictRecordText> records = RecordsInTextOrder(f);
    // The loader keeps the records in file order and searches them by bisection.
    for (std::size_t i = 1; i < records.size(); ++i) {
        // The dictionary's own comparison is used, so that the order accepted here is the one its
        // search relies on.
        const std::int32_t c =
            rpkgpatch::MVTStringDict::Compare(records[i - 1].eng.c_str(), records[i].eng.c_str());
        // Anything but "less" is refused, so equal keys fail as well as descending ones. Comparing
        // neighbours is enough to prove the whole list sorted.
        if (c != rpkgpatch::MVTStringDict::kLess) {
            return Fail(kCommand,
                        o.input + ": " + records[i - 1].where + " and " + records[i].where +
                            (c == rpkgpatch::MVTStringDict::kEqual ? " have the same key"
                                                                   : " are out of order") +
                            "; the binary form must be sorted with one record per key (rpkg "
                            "dict sort first)");
        }
    }

    // The pool begins after the 8-byte header and the table: 2 records give 8 + 24 * 2 = 56. With
    // no records the file is just the 8 header bytes and a count of 0.
    const std::size_t poolAt = 8 + kRecordSize * records.size();
    // The string starts out as long as the header and table, so appending to it begins the pool,
    // and its size less poolAt is the next text's offset.
    std::string bytes(poolAt, '\0');
    PutLE32(bytes, 0, kFormatWord);
    PutLE32(bytes, 4, static_cast<std::uint32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // This order must match the order of the fields in a record, since t picks both the text
        // and its two words.
        const std::string* texts[] = {&records[i].eng, &records[i].chi, &records[i].remark};
        for (int t = 0; t < 3; ++t) {
            const std::size_t offset = bytes.size() - poolAt;
            // Checked before the text is appended, counting the header, the table and the zero
            // byte to come. A file of exactly the limit still passes.
            if (bytes.size() + texts[t]->size() + 1 > rpkgpatch::MVTStringDict::kMaxTextSize) {
                return Fail(kCommand, o.input +
                                          ": the binary form would be larger than a "
                                          "dictionary may be (" +
                                          std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) +
                                          " bytes)");
            }
            // For record 1 and its CHI text (t = 1) the offset goes to 8 + 24 + 4 = 36 and the
            // length to 8 + 24 + 12 + 4 = 48.
            PutLE32(bytes, 8 + kRecordSize * i + 4 * t, static_cast<std::uint32_t>(offset));
            PutLE32(bytes, 8 + kRecordSize * i + 12 + 4 * t,
                    static_cast<std::uint32_t>(texts[t]->size()));
            // The stored length leaves out the zero byte, but the next offset counts it: a text
            // "AB" at offset 0 has length 2, and the text after it starts at 3. An empty text
            // still takes one byte.
            bytes += *texts[t];
            bytes += '\0';
        }
    }
    if (!WriteOutput(kCommand, o.output, o.force, bytes)) return kExitRefused;
    Report("rpkg dict to-bin: %zu records written to %s (%zu bytes)\n", records.size(),
           o.output.c_str(), bytes.size());
    return kExitOk;
}

}  // namespace

void AddDictToBinCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<ToBinOptions>();
    CLI::App* cmd = dict.add_subcommand("to-bin", "Write the binary form of a dictionary");
    cmd->footer(
        "Write the dictionary text file IN in the binary form the dictionary's binary loader\n"
        "reads: format word 1, record count, 24-byte records (pool offsets and lengths of ENG,\n"
        "CHI and Remark00), then the texts, each followed by a zero byte. IN must be sorted\n"
        "with one record per key (rpkg dict sort). IN may be any form of translation, told by\n"
        "its content (a PO or CSV file, UTF-16 text): its records go in the dictionary's order,\n"
        "as rpkg patch would install them.\n");
    cmd->add_option("input", o->input, "the dictionary (or translation) file")->required();
    AddOutputOptions(cmd, o->output, o->force, "the binary dictionary to write");
    AddEncodingOption(cmd, o->how.encoding, "IN");
    o->how.encodingOption = true;
    runs.Add(cmd, [o] { return RunToBin(*o); });
}

}  // namespace rpkg::cli
