// rpkg dict diff: what changed between two dictionaries, key by key, for a review before a
// release. Exits as diff(1) does: 0 the same, 1 different, 2 trouble (a file that cannot be read
// or parsed), so that a script can tell a difference from a failure.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict diff";

struct DiffOptions {
    std::string a, b;
    bool summary = false;
    TranslationReadOptions how;
};

// The records of one key, in file order. A key normally has one; a file with duplicate keys has
// more, and the lookups may find any of them, so they are compared as a whole.
using RecordsByKey = std::map<std::string, std::vector<DictRecordText>>;

RecordsByKey ByKey(const std::vector<TranslationRecord>& records) {
    RecordsByKey byKey;
    for (const TranslationRecord& r : records) byKey[r.eng].push_back(r);
    return byKey;
}

bool SameTexts(const std::vector<DictRecordText>& a, const std::vector<DictRecordText>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].chi != b[i].chi || a[i].remark != b[i].remark) return false;
    }
    return true;
}

void Field(char sign, const char* name, const std::string& text) {
    std::printf("  %c %s: %s\n", sign, name, ForTerminal(text).c_str());
}

void Whole(char sign, const std::vector<DictRecordText>& records) {
    for (const DictRecordText& r : records) {
        Field(sign, "CHI", r.chi);
        Field(sign, "Remark00", r.remark);
    }
}

// A changed key: of one record on each side the texts that differ, otherwise every record.
void Changes(const std::vector<DictRecordText>& a, const std::vector<DictRecordText>& b) {
    if (a.size() != 1 || b.size() != 1) {
        Whole('-', a);
        Whole('+', b);
        return;
    }
    if (a[0].chi != b[0].chi) {
        Field('-', "CHI", a[0].chi);
        Field('+', "CHI", b[0].chi);
    }
    if (a[0].remark != b[0].remark) {
        Field('-', "Remark00", a[0].remark);
        Field('+', "Remark00", b[0].remark);
    }
}

int RunDiff(const DiffOptions& o) {
    TranslationFile fa, fb;
    TerminalListener listener(kCommand);
    for (auto [path, file] : {std::pair{&o.a, &fa}, std::pair{&o.b, &fb}}) {
        if (Status loaded = LoadTranslation(*path, o.how, *file, listener); !loaded) {
            Fail(kCommand, loaded.failure());
            return kExitUsage;
        }
    }
    const RecordsByKey a = ByKey(fa.records);
    const RecordsByKey b = ByKey(fb.records);

    // Both maps walked together in the keys' byte order, the order of a sorted dictionary.
    std::size_t added = 0, removed = 0, changed = 0, same = 0;
    auto ia = a.begin();
    auto ib = b.begin();
    while (ia != a.end() || ib != b.end()) {
        if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
            ++removed;
            if (!o.summary) {
                std::printf("removed %s\n", ForTerminal(ia->first).c_str());
                Whole('-', ia->second);
            }
            ++ia;
        } else if (ia == a.end() || ib->first < ia->first) {
            ++added;
            if (!o.summary) {
                std::printf("added %s\n", ForTerminal(ib->first).c_str());
                Whole('+', ib->second);
            }
            ++ib;
        } else {
            if (SameTexts(ia->second, ib->second)) {
                ++same;
            } else {
                ++changed;
                if (!o.summary) {
                    std::printf("changed %s\n", ForTerminal(ia->first).c_str());
                    Changes(ia->second, ib->second);
                }
            }
            ++ia;
            ++ib;
        }
    }
    std::printf("%s -> %s: %zu added, %zu removed, %zu changed, %zu the same\n", o.a.c_str(),
                o.b.c_str(), added, removed, changed, same);
    for (const auto* side : {&a, &b}) {
        std::size_t duplicated = 0;
        for (const auto& [key, records] : *side) duplicated += records.size() > 1;
        if (duplicated > 0) {
            Note(kCommand, (side == &a ? o.a : o.b) + ": " + std::to_string(duplicated) +
                               (duplicated == 1 ? " key has" : " keys have") +
                               " more than one record; they are compared as a whole "
                               "(rpkg dict sort --keep keeps one)");
        }
    }
    return added + removed + changed == 0 ? kExitOk : kExitRefused;
}

}  // namespace

void AddDictDiffCommand(CLI::App& dict, CommandRuns& runs) {
    auto o = std::make_shared<DiffOptions>();
    CLI::App* cmd = dict.add_subcommand(
        "diff", "Show the records added, removed and changed between two files");
    cmd->footer(
        "Compare dictionary A with dictionary B key by key (the ENG texts) and print, in the\n"
        "keys' order, each key that B added or removed and each whose CHI or Remark00 text\n"
        "changed, with the texts, then a line of counts. Exit 0 when they hold the same\n"
        "records, 1 when they differ, 2 when a file cannot be read or parsed. A and B may be\n"
        "any form of translation, each told by its content (a dictionary text, a PO, CSV or\n"
        "binary file, UTF-16 text): a PO file against the dictionary made of it is the same.\n");
    cmd->add_option("a", o->a, "the dictionary before (e.g. the last release)")->required();
    cmd->add_option("b", o->b, "the dictionary after")->required();
    cmd->add_flag("--summary", o->summary, "print the line of counts only");
    AddEncodingOption(cmd, o->how.encoding, "A and B");
    o->how.encodingOption = true;
    runs.Add(cmd, [o] { return RunDiff(*o); });
}

}  // namespace rpkg::cli
