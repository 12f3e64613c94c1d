// CSV and PO files on their way into a dictionary: decoded (UTF-8, with or without a byte-order
// mark; UTF-16 by its mark or by --encoding; GBK by --encoding) and their texts converted to the
// dictionary's GBK. The one reader of translation files (translation_file.h) reads them through
// these. Every message names the file it is about.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "translation/dictionaries.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {

// "csv" or "po" when the path's extension names an exchange file (in any case); empty otherwise.
std::string ExchangeFormatOf(const std::string& path);

// The values --encoding takes.
extern const std::vector<std::string> kExchangeEncodings;

// A byte-order mark (`mark`, as ByteOrderMark names it) that contradicts the encoding asked
// for (one of kExchangeEncodings) fails, naming PATH: a UTF-16 mark read as UTF-8 or GBK, a
// UTF-8 mark read as UTF-16 or GBK.
Status CheckByteOrderMark(const std::string& path, const std::string& mark,
                          const std::string& encoding);

// The bytes of FILE, a CSV or PO file (`format`), as UTF-8: as `encoding` says (one of
// kExchangeEncodings), a byte-order mark taken as it says; "auto" reads bytes that are UTF-8
// and GBK both as their texts say (EncodingByEvidence), and fails where they do not tell.
// `decodedFrom` is "utf-8" or "gbk". A file that is not UTF-8 fails naming what it reads as, and
// the option that reads it only when the command has --encoding (`encodingOption`).
Status DecodeExchangeText(const std::string& path, const std::string& format,
                          const std::string& encoding, std::string bytes, std::string& utf8,
                          bool encodingOption, std::string& decodedFrom);

// A record read from FILE, its texts converted to GBK: key, translation and remark into `record`
// (its `where` "FILE line N"), and its source (a PO entry's msgid, also for an entry without
// msgctxt; a CSV's source cell) into `source`, with sourceInGbk false, and `source` empty, when
// GBK cannot hold it (a source is compared, never installed). A key with blanks at its ends is
// a note to the listener. Fails on a key, translation or remark that GBK cannot hold.
Status ExchangeRecordToGbk(const std::string& path, const rpkgpatch::exchange::Record& x,
                           DictRecordText& record, std::string& source, bool& sourceInGbk,
                           RunListener& listener);

// The PO header for a file made from `about` (a package or dictionary file name), dated now.
rpkgpatch::exchange::PoHeader PoHeaderFor(const std::string& about);

}  // namespace rpkg::cli
