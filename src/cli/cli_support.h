// What the subcommands share: error reports, terminal text, reading inputs, writing outputs
// safely, the package's variant, dictionaries read and written, and the subtitle walk.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/string_dict.h"

namespace rpkg::cli {

// ---- reports ----

// "rpkg <command>: <message>" on stderr. Returns kExitRefused, so that a run function can
// `return Fail(...)`.
int Fail(const std::string& command, const std::string& message);
// "rpkg <command>: note: <message>" on stderr.
void Note(const std::string& command, const std::string& message);

// A dictionary text (GBK bytes) as the terminal shows it: converted to UTF-8 when the locale's
// character set is UTF-8, otherwise the bytes as they are. Bytes that are not GBK, and control
// characters when oneLine is set, are shown as escapes (\r, \n, \xNN).
std::string ForTerminal(const std::string& gbk, bool oneLine = true);
// A text typed on the command line, as GBK bytes: converted from UTF-8 when the terminal uses
// UTF-8 and the text converts; otherwise unchanged.
std::string FromTerminal(const std::string& text);
// A text quoted for messages, shown as ForTerminal shows it.
std::string Quote(const std::string& gbk);

// Where GBK bytes stop being convertible, for messages ("byte 0x80 at position 5"); empty when
// the whole text converts.
std::string GbkProblem(const std::string& gbk);
// The same for UTF-8 text going to GBK ("U+1F600 at position 3", "byte 0xFF at position 0").
std::string Utf8ToGbkProblem(const std::string& utf8);

// ---- files ----

bool ReadFile(const std::string& path, std::string& bytes, std::string& problem);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);  // anything at the path, a dangling link included

// Writes an output file: the bytes go to a fresh temporary file beside the target, which then
// takes the target's place in one rename, so that a failed run never leaves half a file and a
// reader never sees one. An existing target is refused unless replacing was asked for.
class OutputFile {
  public:
    OutputFile(std::string command, std::string target, bool replace);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and creates the temporary file; false after reporting why.
    bool Open();
    const std::string& TempPath() const { return temp_; }
    bool Write(const std::string& bytes);  // replaces the temporary file's contents
    bool Commit();                         // renames the temporary file over the target

  private:
    std::string command_, target_, temp_;
    bool replace_, committed_ = false;
};

// Adds -o/--output and --force to a subcommand.
void AddOutputOptions(CLI::App* cmd, std::string& output, bool& force, const std::string& what);

// ---- packages ----

// "plain", "patch" or "" (detect).
void AddVariantOption(CLI::App* cmd, std::string& variant);
// Reads the package as the variant given, or as the one variant whose layout fits the file.
// Reports and returns false when it cannot (naming the path, what is wrong, and for an ambiguous
// package that --variant decides).
bool OpenPackage(const std::string& command, const std::string& path, const std::string& variant,
                 rpkgpatch::PackageInfo& info);
const char* VariantName(rpkgpatch::PackageVariant variant);
const char* KindName(rpkgpatch::EntryKind kind);

// Calls visit for every eligible subtitle chunk of the package's movies (those whose index `skip`
// does not mark), in entry order. The movies are read through one window over the package file,
// never whole: the chunk's text is valid during the visit only. False after reporting a movie
// that cannot be read; what visit throws goes on.
using SubtitleVisit =
    std::function<void(const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk&)>;
bool WalkSubtitles(const std::string& command, const rpkgpatch::PackageInfo& info,
                   const std::vector<bool>& skip, const SubtitleVisit& visit);

// Every eligible subtitle chunk, kept: the entry, the key, the header words and the text.
struct SubtitleRecord {
    std::uint32_t entry;
    std::uint64_t hash;
    std::string key;
    std::uint32_t words[10];
    std::string text;
};
bool CollectSubtitles(const std::string& command, const rpkgpatch::PackageInfo& info,
                      const std::vector<bool>& skip, std::vector<SubtitleRecord>& out);

// The remark a template record carries: entry hash, language, start and duration (words 6 to 9
// of the chunk).
std::string SubtitleRemark(std::uint64_t hash, std::uint32_t language, std::uint32_t unit,
                           std::uint32_t start, std::uint32_t duration);

// How a dictionary serves a package's subtitle keys: how many keys it translates, and which of
// its records no key reaches.
struct Coverage {
    std::uint32_t keys = 0;
    std::uint32_t translated = 0;
    std::vector<bool> recordUsed;
    std::uint32_t unusedRecords = 0;
};
Coverage MeasureCoverage(rpkgpatch::MVTStringDict& dict,
                         const std::vector<SubtitleRecord>& subtitles);
// The same while the package's movies are walked, keeping nothing of the subtitles; false after
// reporting a movie that cannot be read.
bool MeasureCoverage(const std::string& command, rpkgpatch::MVTStringDict& dict,
                     const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                     Coverage& out);

// ---- dictionaries ----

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
};

// Reads and parses; false after reporting a file that cannot be read, is empty or is larger than
// the dictionary accepts. The parse result is left for the caller to judge.
bool ReadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out);
// Reads, parses and insists on a clean parse with at least one record and no NUL byte; false
// after reporting.
bool LoadDictionary(const std::string& command, const std::string& path, LoadedDictionary& out);
std::vector<DictRecordText> RecordsOf(const rpkgpatch::MVTStringDict& dict);

// The text the record would break in the text format (a text holding its section's end marker);
// empty when it can be written.
std::string UnwritableText(const DictRecordText& record);

// Writes the records, in the order given, as a dictionary text file through MVTStringDict's own
// writer, to a fresh file that then takes OUT's place.
bool WriteDictionary(const std::string& command, const std::vector<DictRecordText>& records,
                     const std::string& output, bool replace);

// Sorts by the dictionary's search order (unsigned bytes of ENG), keeping the file order of
// equal keys. Equal keys are an error naming both records unless keep is "first" or "last".
// Returns false after reporting.
bool SortRecords(const std::string& command, std::vector<DictRecordText>& records,
                 const std::string& keep, std::size_t& dropped);

}  // namespace rpkg::cli
