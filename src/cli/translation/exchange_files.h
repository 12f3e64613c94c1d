// CSV and PO files on their way into a dictionary: decoded (UTF-8, with or without a byte-order
// mark; UTF-16 by its mark or by --encoding; GBK by --encoding), parsed, converted to the
// dictionary's GBK, and, for the commands that take them where a dictionary goes (rpkg patch
// --dict, rpkg dict check), written as a dictionary text file in a private temporary folder.
// Every message names the file it is about.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "translation/dictionaries.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {

class InterruptCleanup;

// "csv" or "po" when the path's extension names an exchange file (in any case); empty otherwise.
std::string ExchangeFormatOf(const std::string& path);

// The values --encoding takes.
extern const std::vector<std::string> kExchangeEncodings;

struct ExchangeRecords {
    std::string format;                   // "csv" or "po"
    std::vector<DictRecordText> records;  // GBK, in file order; `where` is "FILE line N"
    std::size_t untranslated = 0;         // left out: an empty translation
    std::size_t fuzzy = 0;                // left out: PO entries marked fuzzy
};

// Reads FILE as `format` ("csv", "po", or empty for its extension's) in `encoding` (one of
// kExchangeEncodings; "auto" reads UTF-8 unless a UTF-16 byte-order mark says otherwise). False
// after reporting; a file that is not UTF-8 but reads as GBK is named so, with the option that
// reads it.
bool ReadExchangeRecords(const std::string& command, const std::string& path,
                         const std::string& format, const std::string& encoding,
                         ExchangeRecords& out);

// The bytes of FILE, a CSV or PO file (`format`), as UTF-8: as `encoding` says (one of
// kExchangeEncodings), a byte-order mark taken as it says. False after reporting; a file that is
// not UTF-8 is named with what it reads as, and the option that reads it only when the command
// has --encoding (`encodingOption`).
bool DecodeExchangeText(const std::string& command, const std::string& path,
                        const std::string& format, const std::string& encoding, std::string bytes,
                        std::string& utf8, bool encodingOption);

// A record read from FILE, its texts converted to GBK: key, translation and remark into `record`
// (its `where` "FILE line N"), and its source (a PO entry's msgid, also for an entry without
// msgctxt; a CSV's source cell) into `source`, with sourceInGbk false, and `source` empty, when
// GBK cannot hold it (a source is compared, never installed). Notes a key with blanks at its
// ends. False after reporting a key, translation or remark that GBK cannot hold.
bool ExchangeRecordToGbk(const std::string& command, const std::string& path,
                         const rpkgpatch::exchange::Record& x, DictRecordText& record,
                         std::string& source, bool& sourceInGbk);

// The note about what ReadExchangeRecords left out, if it left anything out.
void NoteLeftOut(const std::string& command, const std::string& path, const ExchangeRecords& read);

// Writes the records, in the order given, as a dictionary text file in a fresh private folder
// under TMPDIR (or /tmp). The file and the folder are registered with `cleanup`, so they go
// when it does, and also when a signal ends the run. False after reporting.
bool WriteTemporaryDictionary(const std::string& command,
                              const std::vector<DictRecordText>& records, InterruptCleanup& cleanup,
                              std::string& path);

// The PO header for a file made from `about` (a package or dictionary file name), dated now.
rpkgpatch::exchange::PoHeader PoHeaderFor(const std::string& about);

}  // namespace rpkg::cli
