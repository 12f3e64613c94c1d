// CSV and PO files on their way into a dictionary: decoded (UTF-8, with or without a byte-order
// mark; UTF-16 by its mark or by --encoding; GBK by --encoding) and their texts converted to the
// dictionary's GBK. The one reader of translation files (translation_file.h) reads them through
// these. Every message names the file it is about.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "translation/dictionaries.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {

// "csv" or "po" when the path's extension names an exchange file (in any case); empty otherwise.
std::string ExchangeFormatOf(const std::string& path);

// The values --encoding takes.
extern const std::vector<std::string> kExchangeEncodings;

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

// The PO header for a file made from `about` (a package or dictionary file name), dated now.
rpkgpatch::exchange::PoHeader PoHeaderFor(const std::string& about);

}  // namespace rpkg::cli
