// The subtitles of a package's movies: walked in entry order without reading a movie whole,
// described for a translator, and measured against a dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/string_dict.h"

namespace rpkg::cli {

// Calls visit for every eligible subtitle chunk of the package's movies (those whose index `skip`
// does not mark), in entry order. The movies are read through one window over the package file,
// never whole: the chunk's text is valid during the visit only. Fails on a movie that cannot be
// read; what visit throws goes on.
using SubtitleVisit =
    std::function<void(const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk&)>;
Status WalkSubtitles(const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                     const SubtitleVisit& visit);

// The remark a template record carries: entry hash, language, start and duration (words 6 to 9
// of the chunk).
std::string SubtitleRemark(std::uint64_t hash, std::uint32_t language, std::uint32_t unit,
                           std::uint32_t start, std::uint32_t duration);

// How a dictionary serves a package's subtitle keys: how many keys it translates, which
// subtitles it leaves as they are, and which of its records no lookup reaches.
struct Coverage {
    enum class Untranslated {
        kNoRecord,     // the dictionary has no record with the key
        kHidden,       // a record has the key, but the lookup does not reach it
        kCurrentText,  // the record found holds the subtitle's current text
    };
    struct Subtitle {
        std::uint64_t entryHash;
        std::string key;
        std::string text;  // the current text, GBK
        Untranslated why;
    };

    std::uint32_t keys = 0;
    // Keys whose lookup finds a record with a text other than the current one.
    std::uint32_t translated = 0;
    // Every untranslated subtitle counted, the first ones kept (see MeasureCoverage).
    std::uint32_t untranslated = 0;
    std::vector<Subtitle> firstUntranslated;
    // Per record: found by a lookup; holding a key of the package (found or not).
    std::vector<bool> recordUsed;
    std::vector<bool> recordKeyInPackage;
    // Records no lookup found: those whose key no subtitle of the package has, and those whose
    // key it has but that the lookups miss (out of order, or sharing the key).
    std::uint32_t unusedRecords = 0;
    std::uint32_t hiddenRecords = 0;
};
// Measured while the package's movies are walked, keeping nothing of the subtitles but the first
// `keepUntranslated` untranslated ones; fails on a movie that cannot be read.
// `also` sees every subtitle with the record its lookup found (null for none).
using CoverageVisit = std::function<void(
    const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk&, const rpkgpatch::DictEntry*)>;
Status MeasureCoverage(rpkgpatch::MVTStringDict& dict, const rpkgpatch::PackageInfo& info,
                       const std::vector<bool>& skip, Coverage& out,
                       std::size_t keepUntranslated = 0, const CoverageVisit& also = nullptr);

}  // namespace rpkg::cli
