// Dictionary text files as the commands read and write them: parsed exactly as the patch call
// parses them, written through the dictionary's own writer, and sorted in the order its
// lookups need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/string_dict.h"

namespace rpkg::cli {

struct DictRecordText {
    std::string eng, chi, remark;
    std::string where;  // for messages: "record 12" or "line 40"
};

// A place where a marker line of the text does not stand where the format puts it, so that the
// parse reads other texts than the file means: `line` is the file's line (from 1).
struct MisplacedMarker {
    std::size_t line = 0;
    std::string what;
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
    // The records the parse read otherwise than the text means (FindMisplacedMarkers): the first
    // kMisplacedListed, and how many there are in all.
    std::vector<MisplacedMarker> misplaced;
    std::size_t misplacedAll = 0;
    static constexpr std::size_t kMisplacedListed = 200;
};

// Follows the parse through TEXT, the text `d` was parsed from, and names each place where a
// marker line the format puts at one spot stands elsewhere, so that a record takes another
// record's texts or is never read: a start marker that is not the line after the marker line
// before it (misspelt, or ending in LF inside a CR LF text: the parse then takes the next one it
// finds), a line break before an end marker that is not CR LF (the parse cuts a text's last
// characters), the next record's entry marker inside an ENG or CHI text (its end marker was not
// found), a whole record inside a remark, and marker lines between records, which no record
// holds. A remark keeps whatever else it holds: the format keeps it intact.
void FindMisplacedMarkers(std::string_view text, LoadedDictionary& d);

// Reads and parses; fails on a file that cannot be read, is empty or is larger than the
// dictionary accepts. The parse result is left for the caller to judge.
Status ReadDictionary(const std::string& path, LoadedDictionary& out);
// The part of ReadDictionary after the read: TEXT, the bytes of PATH (or what was made of them),
// parsed as the patch call parses them; fails on a text that is empty or larger than the
// dictionary accepts.
Status ParseDictionaryText(const std::string& path, const std::string& text, LoadedDictionary& out);
// Why the dictionary text of PATH, parsed as the patch call parses it, is not one to work on: a
// NUL byte at `nulAt` (npos for none) that ends the text early, or no records (`loaded` is what
// the parse returned, `parseError` its words, null or empty for none), and for a text read here
// the first record read otherwise than the text means (its misplaced markers); ok for a clean
// parse with at least one record.
Status RefuseUnparsed(const std::string& path, std::size_t nulAt, std::uint32_t loaded,
                      const char* parseError);
Status RefuseUnparsed(const std::string& path, const LoadedDictionary& d);
// Reads, parses and insists on a clean parse with at least one record and no NUL byte.
Status LoadDictionary(const std::string& path, LoadedDictionary& out);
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

// Every record checked against UnwritableText: fails naming the first that the text format
// cannot hold.
Status CheckWritable(const std::vector<DictRecordText>& records);
// The dictionary text of the records, in the order given: the bytes MVTStringDict's own writer
// gives for them (shownAs names the file in a failure).
Status DictionaryText(const std::vector<DictRecordText>& records, const std::string& shownAs,
                      std::string& text);
// The records written straight to PATH (shownAs names it in a failure).
Status SaveDictionaryText(const std::vector<DictRecordText>& records, const std::string& path,
                          const std::string& shownAs);
// The last part alone: a dictionary text made already, written straight to PATH.
Status SaveDictionaryBytes(const std::string& text, const std::string& path,
                           const std::string& shownAs);
// Sorts by the dictionary's search order (unsigned bytes of ENG), keeping the file order of
// equal keys. Equal keys are an error naming both records unless keep is "first" or "last";
// the refusal that ends it names `about` (the file) and says `remedy` (by default, --keep).
// Returns nothing when sorted; otherwise what stops it, in the order to say it: each pair of
// records with one key (the first 20), how many pairs more, and the refusal.
std::vector<Failure> SortRecords(std::vector<DictRecordText>& records, const std::string& keep,
                                 std::size_t& dropped, const std::string& about = "",
                                 const std::string& remedy = "");

}  // namespace rpkg::cli
