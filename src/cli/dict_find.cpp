// rpkg dict find: one lookup, as the patch call makes it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "dictionaries.h"
#include "terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict find";

struct FindOptions {
    std::string file;
    std::string key;
};

// An exact hit prints and returns at once; a miss goes on to a second, linear pass over the
// records that only decides which failure message the user gets.
int RunFind(const FindOptions& o) {
    LoadedDictionary d;
    if (!LoadDictionary(kCommand, o.file, d)) return kExitRefused;
    rpkgpatch::MVTStringDict& dict = *d.dict;
    // Converted once here, so the search and the pass over the records below work on the same
    // bytes.
    const std::string key = FromTerminal(o.key);
    const rpkgpatch::DictEntry* e = dict.Find(key.c_str());
    if (e != nullptr) {
        // Find's result points into the entries array, so pointer subtraction yields the index: a
        // hit at entries + 3 prints record 3, counted from 0.
        const auto index = static_cast<std::size_t>(e - dict.entries);
        std::printf("record %zu\nENG: %s\nCHI: %s\nRemark00: %s\n", index,
                    ForTerminal(std::string(e->eng, e->engLen), false).c_str(),
                    ForTerminal(std::string(e->chi, e->chiLen), false).c_str(),
                    ForTerminal(std::string(e->remark, e->remarkLen), false).c_str());
        return kExitOk;
    }
    // The search trims the key; a record that holds it anyway is one the search cannot reach.
    const std::size_t first = key.find_first_not_of(' ');
    // For " ab " first is 1 and the last non-blank is at 2, so substr(1, 2) gives "ab". A key of
    // blanks only must become the empty text by itself, since substr from npos would throw.
    const std::string trimmed =
        first == std::string::npos ? "" : key.substr(first, key.find_last_not_of(' ') - first + 1);
    const std::vector<DictRecordText> records = RecordsOf(dict);
    for (const DictRecordText& r : records) {
        if (r.eng == trimmed) {
            return Fail(kCommand, o.file + ": " + Quote(key) + " is not found by the search, but " +
                                      r.where +
                                      " holds it: the records are out of order (rpkg dict sort)");
        }
    }
    return Fail(kCommand, o.file + ": " + Quote(key) + " is not found");
}

}  // namespace

void AddDictFindCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<FindOptions>();
    CLI::App* cmd = dict.add_subcommand("find", "Look a key up in a dictionary as rpkg patch does");
    cmd->footer(
        "Look KEY up in FILE exactly as rpkg patch does (blanks at the key's ends are ignored)\n"
        "and print the record: its index, ENG, CHI and Remark00. Exit 1 when it is not found.\n");
    cmd->add_option("file", o->file, "the dictionary text file")->required();
    cmd->add_option("key", o->key, "the ENG text to look up, e.g. a subtitle key")->required();
    // The lambda's copy of the shared pointer keeps the options alive after this function returns;
    // the parser writes into them later, through the references bound above.
    runs.Add(cmd, [o] { return RunFind(*o); });
}

}  // namespace rpkg::cli
