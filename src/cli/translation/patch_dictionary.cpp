// The dictionary as rpkg patch installs it: the CSV or PO form converted, and the text judged
// as the patch call loads it. What would silently cost translations is refused or noted here,
// before anything is written.
#include "translation/patch_dictionary.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/encoding.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "patch";

// Records the search can never reach (out of order, or sharing a key with another) would
// silently stay untranslated: refused unless --allow-unsorted.
bool CheckOrder(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                std::string& refusal) {
    // Find only reads; the dictionary is handed over as const so that no observer edits it.
    auto& dict = const_cast<rpkgpatch::MVTStringDict&>(*load.dict);
    bool ascending = true;
    for (std::uint32_t i = 1; i < dict.entryCount && ascending; ++i) {
        ascending =
            rpkgpatch::MVTStringDict::Compare(dict.entries[i - 1].eng, dict.entries[i].eng) ==
            rpkgpatch::MVTStringDict::kLess;
    }
    if (ascending) return true;
    std::uint32_t unreachable = 0;
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        if (dict.entries[i].eng == nullptr || dict.Find(dict.entries[i].eng) != &dict.entries[i])
            ++unreachable;
    }
    const std::string what = o.dict + ": " + std::to_string(unreachable) + " of " +
                             std::to_string(dict.entryCount) +
                             " records can never be found by a lookup (they are out of "
                             "order or share a key with another record)";
    if (unreachable == 0) return true;
    if (o.allowUnsorted) {
        Note(kCommand, what + "; installed anyway (--allow-unsorted)");
        return true;
    }
    refusal = what + "; sort it with: rpkg dict sort " + o.dict + " -o SORTED.txt (or pass " +
              "--allow-unsorted to install it as it is)";
    return false;
}

// What parses but would still cost translations: records swallowed by the one before them
// (an end marker missing).
void NoteTrouble(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load) {
    const rpkgpatch::MVTStringDict& dict = *load.dict;
    if (load.entryMarkers > dict.entryCount) {
        Note(kCommand, o.dict + ": holds " + std::to_string(load.entryMarkers) +
                           " entry markers but " + std::to_string(dict.entryCount) +
                           " records; a marker line is probably missing (rpkg dict check " +
                           o.dict + ")");
    }
}

}  // namespace

bool PatchDictionary::ReadOtherForm(PatchOptions& o) {
    if (ExchangeFormatOf(o.dict).empty()) return true;
    if (!ReadExchangeRecords(kCommand, o.dict, "", "auto", exchange_)) return false;
    std::size_t dropped = 0;
    if (!SortRecords(kCommand, exchange_.records, "", dropped, o.dict,
                     "keep one of them in " + o.dict + ", or pick one with: rpkg dict import " +
                         o.dict + " -o OUT.txt --keep first|last")) {
        return false;
    }
    if (exchange_.records.empty()) {
        rpkg::cli::NoteLeftOut(kCommand, o.dict, exchange_);
        Fail(kCommand, o.dict +
                           ": holds no translated records, so there is nothing to install "
                           "from it");
        return false;
    }
    o.dictConverted = true;
    return true;
}

bool PatchDictionary::WriteConverted(InterruptCleanup& cleanup, std::string& path) {
    return WriteTemporaryDictionary(kCommand, exchange_.records, cleanup, path);
}

void PatchDictionary::NoteLeftOut(const PatchOptions& o) {
    rpkg::cli::NoteLeftOut(kCommand, o.dict, exchange_);
}

bool PatchDictionary::Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                             std::string& refusal) {
    const std::string check = " (rpkg dict check " + o.dict + " tells more)";
    if (load.tooLarge) {
        refusal = o.dict + ": holds " + std::to_string(load.fileBytes) +
                  " bytes, more than a dictionary may hold (" +
                  std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) + ")";
        return false;
    }
    if (load.fileBytes == 0) {
        refusal = o.dict + ": is empty";
        return false;
    }
    // A short GBK text can pass for UTF-8; a converted file is GBK by construction.
    const std::string encoding =
        o.dictConverted
            ? std::string()
            : EncodingProblem(o.dict, load.text, static_cast<std::size_t>(load.textBytes));
    if (!encoding.empty()) {
        refusal = encoding;
        return false;
    }
    if (load.textBytes < load.fileBytes) {
        refusal = o.dict + ": holds a NUL byte at offset " + std::to_string(load.textBytes) +
                  ", where the dictionary's text ends" + check;
        return false;
    }
    if (load.parseResult == 0) {
        const char* error = load.dict->LastParseError();
        if (error != nullptr && error[0] != '\0') {
            refusal = o.dict + ": cannot be parsed: " + ForTerminal(error) + check;
        } else {
            refusal = o.dict +
                      ": holds no records (no \"zelkt_res_No.\" entry marker at the start of a "
                      "line)" +
                      check;
        }
        return false;
    }
    if (!CheckOrder(o, load, refusal)) return false;
    NoteTrouble(o, load);
    return true;
}

}  // namespace rpkg::cli
