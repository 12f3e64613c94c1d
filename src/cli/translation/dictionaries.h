// Dictionary text files as the commands read and write them: parsed exactly as the patch call
// parses them, written through the dictionary's own writer, and sorted in the order its
// lookups need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpkgpatch/string_dict.h"

namespace rpkg::cli {

struct DictRecordText {
    std::string eng, chi, remark;
    std::string where;  // for messages: "record 12" or "line 40"
};

// A dictionary text file parsed as the patch call parses it.
struct LoadedDictionary {
    std::unique_ptr<rpkgpatch::MVTStringDict> dict = std::make_unique<rpkgpatch::MVTStringDict>();
    std::uint32_t loaded = 0;               // what the parse returned
    std::size_t size = 0;                   // bytes in the file
    std::size_t nulAt = std::string::npos;  // a NUL byte ends the text here
    std::size_t entryMarkers = 0;           // "\r\nzelkt_res_No." occurrences before the NUL
    // What the text went through on its way from an editor (saved as UTF-8, LF line ends),
    // with the command that undoes it; empty when neither.
    std::string encodingProblem;
};

// Reads and parses; false after reporting a file that cannot be read, is empty or is larger than
// the dictionary accepts. The parse result is left for the caller to judge.
bool ReadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out);
// The part of ReadDictionary after the read: TEXT, the bytes of PATH (or what was made of them),
// parsed as the patch call parses them; false after reporting a text that is empty or larger
// than the dictionary accepts.
bool ParseDictionaryText(const std::string& command, const std::string& path,
                         const std::string& text, LoadedDictionary& out);
// Reads, parses and insists on a clean parse with at least one record and no NUL byte; false
// after reporting.
bool LoadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out);
std::vector<DictRecordText> RecordsOf(const rpkgpatch::MVTStringDict& dict);

// The text the record would break in the text format (a text holding its section's end marker);
// empty when it can be written.
std::string UnwritableText(const DictRecordText& record);

// Where, in a section's text, the first marker begins that the dictionary's parse would take as
// one once the text is written in its section ("zelkt_res_ENG_Start\r\n" TEXT
// "\r\nzelkt_res_ENG_End\r\n"): the entry marker, which the parse counts wherever it stands and
// which starts the next record, or the section's own end marker, which ends the text early.
// Other markers, and any text that only resembles one ("zelkt_res_CHI_En"), are read as text.
// std::string::npos when there is none. `section` is "ENG", "CHI" or "Remark00".
std::size_t MarkerInText(const std::string& text, const std::string& section);

// Writes the records, in the order given, as a dictionary text file (the bytes MVTStringDict's
// own writer gives for them) to a fresh file that then takes OUT's place, or to the standard
// output for "-".
bool WriteDictionary(const std::string& command, const std::vector<DictRecordText>& records,
                     const std::string& output, bool replace);
// The parts of WriteDictionary: every record checked against UnwritableText (false after
// naming the first that fails); the dictionary text of the records; and the records written
// straight to PATH (shownAs names it in messages).
bool CheckWritable(const std::string& command, const std::vector<DictRecordText>& records);
bool DictionaryText(const std::string& command, const std::vector<DictRecordText>& records,
                    const std::string& shownAs, std::string& text);
bool SaveDictionaryText(const std::string& command, const std::vector<DictRecordText>& records,
                        const std::string& path, const std::string& shownAs);
// The last part alone: a dictionary text made already, written straight to PATH.
bool SaveDictionaryBytes(const std::string& command, const std::string& text,
                         const std::string& path, const std::string& shownAs);

// Sorts by the dictionary's search order (unsigned bytes of ENG), keeping the file order of
// equal keys. Equal keys are an error naming both records unless keep is "first" or "last";
// the message that ends it names `about` (the file) and says `remedy` (by default, --keep).
// Returns false after reporting.
bool SortRecords(const std::string& command, std::vector<DictRecordText>& records,
                 const std::string& keep, std::size_t& dropped, const std::string& about = "",
                 const std::string& remedy = "");

}  // namespace rpkg::cli
