// rpkg dict find: one lookup, as the patch call makes it, or a search of every record's texts.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "common/gbk.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "dict find";

struct FindOptions {
    std::string file;
    std::string key;
    bool keyGiven = false;  // an empty KEY is a key too
    std::vector<std::string> words;
    TranslationReadOptions how;
};

// A record under where it stands in the file ("record 3", or "line 12" of a PO or CSV file).
void PrintRecord(const DictRecordText& r) {
    std::printf("%s\nENG: %s\nCHI: %s\nRemark00: %s\n", r.where.c_str(),
                ForTerminal(r.eng, false).c_str(), ForTerminal(r.chi, false).c_str(),
                ForTerminal(r.remark, false).c_str());
}

// ---- the search by words ----

using rpkgpatch::common::IsGbkLead;

// A GBK text prepared for the search: Latin letters in lower case, and where its characters
// start. A two-byte character's second byte may be a letter's byte, so neither the case folding
// nor a match may begin there.
struct SearchText {
    std::string folded;
    std::vector<bool> starts;

    explicit SearchText(const std::string& gbk) : folded(gbk), starts(gbk.size(), false) {
        for (std::size_t i = 0; i < gbk.size();) {
            starts[i] = true;
            const auto c = static_cast<unsigned char>(gbk[i]);
            if (IsGbkLead(c) && i + 1 < gbk.size()) {
                i += 2;
            } else {
                folded[i] = static_cast<char>(std::tolower(c));
                ++i;
            }
        }
    }

    bool Holds(const SearchText& word) const {
        if (word.folded.empty()) return true;
        for (std::size_t at = folded.find(word.folded); at != std::string::npos;
             at = folded.find(word.folded, at + 1)) {
            const std::size_t end = at + word.folded.size();
            if (starts[at] && (end == starts.size() || starts[end])) return true;
        }
        return false;
    }
};

// Every record in file order.
int RunSearch(const FindOptions& o, const TranslationFile& f) {
    std::vector<SearchText> words;
    for (const std::string& w : o.words) words.emplace_back(FromTerminal(w));
    std::size_t found = 0;
    for (const DictRecordText& r : RecordsInFileOrder(f)) {
        const SearchText texts[] = {SearchText(r.eng), SearchText(r.chi), SearchText(r.remark)};
        bool all = true;
        for (const SearchText& w : words) {
            bool any = false;
            for (const SearchText& t : texts) any = any || t.Holds(w);
            all = all && any;
        }
        if (!all) continue;
        if (found++ > 0) std::printf("\n");
        PrintRecord(r);
    }
    if (found == 0) {
        std::string quoted;
        for (const std::string& w : o.words) quoted += (quoted.empty() ? "" : ", ") + Quote(w);
        return Fail(kCommand, o.file + ": no record holds " + quoted);
    }
    return kExitOk;
}

// ---- the lookup ----

int RunFind(const FindOptions& o) {
    if (o.keyGiven == !o.words.empty()) {
        Fail(kCommand, !o.keyGiven ? "give a KEY to look up, or --text WORDS to search for"
                                   : "give either a KEY or --text WORDS, not both");
        return kExitUsage;
    }
    TranslationFile f;
    TerminalListener listener(kCommand);
    if (Status loaded = LoadTranslation(o.file, o.how, f, listener); !loaded) {
        return Fail(kCommand, loaded.failure());
    }
    if (!o.words.empty()) return RunSearch(o, f);
    // The lookup is made in the dictionary the patch call reads, whose records are those of
    // the file in the dictionary's order.
    rpkgpatch::MVTStringDict& dict = *f.text.dict;
    const std::vector<DictRecordText> records = RecordsInTextOrder(f);
    const std::string key = FromTerminal(o.key);
    const rpkgpatch::DictEntry* e = dict.Find(key.c_str());
    if (e != nullptr) {
        PrintRecord(records[static_cast<std::size_t>(e - dict.entries)]);
        return kExitOk;
    }
    // The search trims the key; a record that holds it anyway is one the search cannot reach.
    const std::size_t first = key.find_first_not_of(' ');
    const std::string trimmed =
        first == std::string::npos ? "" : key.substr(first, key.find_last_not_of(' ') - first + 1);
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
    CLI::App* cmd = dict.add_subcommand(
        "find", "Look a key up in a dictionary as rpkg patch does, or search its texts");
    cmd->footer(
        "Look KEY up in FILE exactly as rpkg patch does (blanks at the key's ends are ignored)\n"
        "and print the record: its place, ENG, CHI and Remark00. Exit 1 when it is not found; a\n"
        "record that holds the key but that the search cannot reach (the file is out of order) is\n"
        "named.\n"
        "\n"
        "With --text instead of KEY: print every record whose ENG, CHI or Remark00 texts hold\n"
        "each of the WORDS (typed as the terminal writes them, matched in GBK on whole\n"
        "characters, Latin letters in either case; quote a phrase to search for it as one word).\n"
        "Exit 1 when none does. KEY and --text go alone: both, or neither, is a usage error.\n"
        "\n"
        "FILE may be any form of translation (txt, PO, CSV, binary, UTF-16 text; told by its\n"
        "content): a record is named by its line in a PO or CSV file.\n");
    cmd->add_option("file", o->file, "the dictionary, or a translated PO, CSV or binary file")
        ->required();
    const CLI::Option* key =
        cmd->add_option("key", o->key, "the ENG text to look up, e.g. a subtitle key");
    cmd->add_option("--text", o->words, "words that the records' texts must all hold");
    AddEncodingOption(cmd, o->how.encoding, "FILE");
    o->how.encodingOption = true;
    runs.Add(cmd, [o, key] {
        o->keyGiven = key->count() > 0;
        return RunFind(*o);
    });
}

}  // namespace rpkg::cli
