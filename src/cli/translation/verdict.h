// The one verdict on a translation: what rpkg dict check reports, and what rpkg patch, merge,
// pack and dict import apply before they write anything. An error is something the game would
// show wrongly or a translation that would be lost (a record the lookups never reach, a text the
// game cannot show, a dictionary that matches nothing); a warning is something a translator
// should look at but that installs as the file says (a key that matches no subtitle, a source
// text that differs from the package's). Every command words and counts them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"
#include "translation/package_subtitles.h"
#include "translation/shared_keys.h"
#include "translation/translation_file.h"

namespace rpkg::cli {

enum class Severity { kError, kWarning };

struct Finding {
    std::string kind;  // what went wrong, as the report groups it: "duplicate keys"
    Severity severity;
    std::string message;
};

// The findings, the first `shown` of each kind kept for the report and the rest counted.
class Verdict {
  public:
    explicit Verdict(std::size_t shown = 50) : shown_(shown) {}

    void Error(const std::string& kind, const std::string& message) {
        Add(kind, Severity::kError, message);
    }
    void Warning(const std::string& kind, const std::string& message) {
        Add(kind, Severity::kWarning, message);
    }
    void Add(const std::string& kind, Severity severity, const std::string& message);
    // Counts n more of a kind without a message of their own (they are counted elsewhere).
    void Count(const std::string& kind, Severity severity, std::size_t n);

    std::size_t Errors() const { return errors_; }
    std::size_t Warnings() const { return warnings_; }
    const std::vector<Finding>& Listed() const { return listed_; }
    // Per kind, how many were found beyond those listed, and the kind's severity.
    std::map<std::string, std::pair<std::size_t, Severity>> NotListed() const;
    // The errors' kinds with their counts, for a refusal ("2 CHI texts the game cannot show").
    std::string ErrorSummary() const;
    // Drops the errors of one kind (an option that overrides just that one), keeping them as
    // warnings.
    void Downgrade(const std::string& kind);
    // Forgets the findings of one kind (a command that settles them itself).
    void Drop(const std::string& kind);

  private:
    std::size_t shown_;
    std::size_t errors_ = 0, warnings_ = 0;
    std::map<std::string, std::pair<std::size_t, Severity>> seen_;
    std::vector<Finding> listed_;
};

// The kinds an option may override on its own.
extern const char kUnreachableRecords[];  // rpkg patch --allow-unsorted
extern const char kEntriesWithoutKey[];   // rpkg dict import --package
// Records the parse reads otherwise than the text means: a misspelt marker, a marker line that
// ends in LF inside a CR LF text.
extern const char kMisplacedMarkers[];

// A CSV or PO file without a translated record: nothing to install, which is a warning (an
// empty file is no mistake of its texts); the words for it after the file's name ("holds no
// entries, so there is nothing to install from it"), empty for any other file.
extern const char kNothingToInstall[];
std::string NothingToInstall(const TranslationFile& file);

// The checks of the file by itself: its text as the patch call parses it (a NUL byte, a parse
// error, markers inside texts), the lookups (records they never reach, records out of order,
// keys with blanks), the texts (CHI texts outside the game's character set) and, for PO files,
// entries that came without their key.
void JudgeFile(const TranslationFile& file, Verdict& verdict);

// A dictionary record as a report names it.
struct RecordNamed {
    std::string where;
    std::string key;
};

// What the package showed of the translation: its coverage, the records no lookup found, and the
// records whose source is not the package's text.
struct PackageFindings {
    Coverage coverage;
    std::vector<RecordNamed> unmatched, hidden;
    std::size_t unmatchedAll = 0, hiddenAll = 0;
    // Records with a source whose key is a subtitle's, and of them those whose source is not the
    // subtitle's current text.
    std::size_t sourcesCompared = 0, sourcesDiffer = 0;
    // The keys that subtitles of different texts share: one translation shows for all of them.
    SharedKeys shared{SharedKeysToList()};
};

// The checks against a package, in one walk of its subtitles: how the translation covers them,
// a translation that matches no subtitle at all, sources that are not the package's text (a
// spreadsheet's formula results, a file made for another version of the game), line breaks that
// differ from the source's, and keys shared by different texts. `also` sees every subtitle with
// the record its lookup found (or null), for a command's own tallies. Fails on a package that
// cannot be read.
using SubtitleSeen = std::function<void(const rpkgpatch::EntryInfo&,
                                        const rpkgpatch::SubtitleChunk&, const TranslationRecord*)>;
Status JudgeAgainstPackage(const TranslationFile& file, const rpkgpatch::PackageInfo& info,
                           Verdict& verdict, PackageFindings& found,
                           const SubtitleSeen& also = nullptr);
// For commands that go on or stop on the verdict: `said`, what to tell the user before going on
// or stopping, in order: the findings (errors worded "error: ..."), at most `perKind` of each
// kind, then per kind "... and N more" of those not said; and, when there are errors, false
// with `refusal` naming them, the file and the way to see them all. Errors are to be said under
// -q too: they are why nothing happens.
bool Acceptable(const TranslationFile& file, const Verdict& verdict, std::vector<Finding>& said,
                std::string& refusal, std::size_t perKind = SIZE_MAX);

}  // namespace rpkg::cli
