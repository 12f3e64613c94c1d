// The translation files the commands write as their output: each goes to a fresh file that then
// takes the target's place (or to the standard output for "-"), and every failure is said under
// the command's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "translation/dictionaries.h"
#include "translation/templates.h"

namespace rpkg::cli {

// Writes `bytes` to OUTPUT, replacing a file there only when `replace` is set. False after
// reporting.
bool WriteOutput(const std::string& command, const std::string& output, bool replace,
                 const std::string& bytes);

// Writes the records, in the order given, as a dictionary text file (the bytes MVTStringDict's
// own writer gives for them) to OUTPUT, replacing a file there only when `replace` is set.
// Every record is checked against UnwritableText before anything is written. False after
// reporting.
bool WriteDictionary(const std::string& command, const std::vector<DictRecordText>& records,
                     const std::string& output, bool replace);

// The template in the dictionary's text format, written a record at a time in the bytes the
// dictionary's own writer gives (the same header, record markup and end line), so that the
// records never have to be built into a dictionary first. A record that the format cannot hold
// stops the writing, and the target is left as it was. Returns the bytes written, or 0 after
// reporting.
std::uint64_t WriteTextTemplate(const std::string& command, const Template& t,
                                const std::string& output, bool force);

// The template as csv or po (`format`): the current text is the source and the translation is
// empty, so that translation tools count the untouched template as untranslated and an untouched
// row changes nothing. Every text is checked before anything is written (messages name
// `package`); the records then go out a batch at a time, so that the whole file is never held in
// memory. gettext reserves the empty msgid for the file's header, so a subtitle without text has
// no PO entry: `withoutText` counts them. False after reporting.
bool WriteExchangeTemplate(const std::string& command, const Template& t,
                           const std::string& package, const std::string& output, bool force,
                           const std::string& format, std::size_t& withoutText);

// Writes the files into the folder, each whole or not at all; stops at the first that fails,
// after reporting. `written` and `cues` count what was written.
void WriteSubRipFiles(const std::string& command, const std::string& folder, bool force,
                      std::vector<SubRipFile>& files, std::size_t& written, std::size_t& cues);

}  // namespace rpkg::cli
