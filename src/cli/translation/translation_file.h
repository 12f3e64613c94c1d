// A translation file in any of the forms a translator hands in, read by one code path for every
// command that takes one: the dictionary text file (GBK), a translated PO or POT file, a CSV
// file, the binary dictionary, and any of the text forms saved as UTF-16 (a spreadsheet's
// "Unicode text"), recognised by their content rather than their name. What comes out is the
// records as the patch call will see them (GBK, in file order, each named by where it stands in
// the file) and, for the forms that carry one, the source text each translation was made from.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "translation/dictionaries.h"

namespace rpkg::cli {

// A record with what its file says beyond the dictionary's three texts.
struct TranslationRecord : DictRecordText {
    // The text the translation was made from (PO msgid, CSV source), GBK; hasSource is false for
    // the forms without one, for a CSV without a source column or with an empty source cell (as
    // rpkg dict export writes a dictionary), and for a source that GBK cannot hold (no subtitle
    // has it).
    std::string source;
    bool hasSource = false;
    // A PO entry without msgctxt: its key was taken from its msgid, which is a subtitle's text,
    // not a key.
    bool keyFromSource = false;
};

// How to read: the format when the name does not say it ("txt", "po", "pot", "csv", "bin", or
// empty for the name's and the content's), and the text encoding (one of kExchangeEncodings;
// "auto" takes UTF-8, UTF-16 by its byte-order mark or by its content, and GBK for the
// dictionary text; bytes that are UTF-8 and GBK both are read as their texts say, or refused).
struct TranslationReadOptions {
    std::string format;
    std::string encoding = "auto";
    // The command has --encoding, so that a message about a file in another encoding may tell
    // the user to pass it.
    bool encodingOption = false;
};

struct TranslationFile {
    std::string path;
    // "txt", "po", "csv" or "bin": the form read (a POT file is "po").
    std::string form;
    // What the text was decoded from: "gbk", "utf-8", "utf-16le", "utf-16be".
    std::string encoding;
    // Every record, in file order; `where` is "FILE line N" or "FILE record N".
    std::vector<TranslationRecord> records;
    // The dictionary text the patch call reads for these records, parsed as the patch call
    // parses it: the file itself for the txt form; otherwise `madeText`, the records sorted by
    // key (file order among equal keys, which stay for the checks to name) in the bytes the
    // dictionary's own writer gives. rpkg patch installs exactly `madeText`.
    // A dictionary text saved as UTF-8 or UTF-16 is read as its GBK conversion, which is then
    // `madeText` as well.
    LoadedDictionary text;
    std::string madeText;
    // For the forms other than txt: the indices into `records` in the order madeText holds them.
    std::vector<std::size_t> madeOrder;
    // Left out of `records`: an empty translation, fuzzy PO entries.
    std::size_t untranslated = 0;
    std::size_t fuzzy = 0;
    // Translations whose line breaks were written as their source writes them (CR LF or LF).
    std::size_t lineEndsFollowed = 0;

    // The patch call reads madeText rather than the file itself.
    bool Converted() const { return form != "txt" || !madeText.empty(); }
};

// Reads PATH in whichever form it is. Fails on a file that cannot be read or decoded, or is not
// a translation in any form; the checks of what was read are the verdict's. The listener hears
// the notes of the read (a key with blanks at its ends) as they come.
Status ReadTranslation(const std::string& path, const TranslationReadOptions& how,
                       TranslationFile& out, RunListener& listener);
// ReadTranslation for the commands that work on the records, insisting (RefuseUnparsed) on a
// text the patch call parses cleanly with at least one record, and, for the converted forms, on
// records the dictionary's text format can hold. What was left out and what had its line breaks
// changed are notes to the listener (NoteTranslationRead).
Status LoadTranslation(const std::string& path, const TranslationReadOptions& how,
                       TranslationFile& out, RunListener& listener);

// The records, each named as a message names it after the file's name (PlaceInFile): in the
// file's order, and in the order of `text`, the dictionary the patch call reads (the file's
// order for the txt form, madeText's otherwise).
std::vector<DictRecordText> RecordsInFileOrder(const TranslationFile& file);
std::vector<DictRecordText> RecordsInTextOrder(const TranslationFile& file);

// Where a record stands without the file's name ("record 3", "line 12"), for messages that name
// the file first.
std::string PlaceInFile(const TranslationFile& file, const std::string& where);

// --encoding for a command that reads a translation (`what` names the file it applies to), with
// the values of kExchangeEncodings.
void AddEncodingOption(CLI::App* cmd, std::string& encoding, const std::string& what);

// The notes about the records a read left out (untranslated, fuzzy) and about the translations
// whose line breaks it wrote as their source writes them; nothing when there are none.
void NoteTranslationRead(RunListener& listener, const TranslationFile& file);

}  // namespace rpkg::cli
