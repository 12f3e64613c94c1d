// The keys of msgctxt-less PO entries, found again by their texts in one walk over the package.
#include "translation/key_restore.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "rpkgpatch/package_info.h"
#include "terminal/terminal.h"
#include "translation/package_subtitles.h"

namespace rpkg::cli {
namespace {

// The records a note lists; -v lists all.
constexpr std::size_t kListed = 50;

// The text by which a record without its key is looked for: its source (the msgid), or the
// key that was taken from it.
const std::string& TextOf(const TranslationRecord& r) {
    return r.hasSource ? r.source : r.eng;
}

// Only 1 takes the singular: 1 gives "1 entry", 0 and 2 give "0 entries" and "2 entries".
std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool HasKeylessRecords(const std::vector<TranslationRecord>& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const TranslationRecord& r) { return r.keyFromSource; });
}

// Works in two passes over the records with one package walk between them: the first gathers the
// wanted texts, the walk collects the keys under each, the second fills in the keys or drops the
// record.
Result<KeysRestored> RestoreKeys(const rpkgpatch::PackageInfo& info, const std::string& package,
                                 std::vector<TranslationRecord>& records) {
    // The keys each wanted text has in the package.
    std::unordered_map<std::string, std::unordered_set<std::string>> keysOf;
    std::size_t keyless = 0;
    for (const TranslationRecord& r : records) {
        if (!r.keyFromSource) continue;
        ++keyless;
        // Records with the same text share one set: a repeated emplace changes nothing, and each
        // of them later gets the same key.
        keysOf.emplace(TextOf(r), std::unordered_set<std::string>());
    }
    // With nothing to look for, the package is not walked and the records stay as they are.
    if (keyless == 0) return KeysRestored{};
    std::string text;
    const Status walked = WalkSubtitles(
        info, {}, [&](const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk& chunk) {
            text.assign(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            const auto wanted = keysOf.find(text);
            // A set, so a key met in several movies with the same text still counts as one.
            if (wanted != keysOf.end()) wanted->second.insert(chunk.key);
        });
    // The records have not been touched yet, so a failed walk leaves the caller's list whole.
    if (!walked) return walked.failure();

    std::size_t restored = 0;
    std::vector<std::string> left;
    std::vector<TranslationRecord> kept;
    kept.reserve(records.size());
    for (TranslationRecord& r : records) {
        if (r.keyFromSource) {
            // The lookup must come before eng is overwritten below: for a record without a source,
            // eng is the text looked for. The first pass put every such text in the map, so this
            // adds none.
            const std::unordered_set<std::string>& keys = keysOf[TextOf(r)];
            if (keys.size() != 1) {
                left.push_back(r.where + ": " + Quote(TextOf(r)) + ": " +
                               (keys.empty() ? "the text of no subtitle"
                                             : "the text of " + std::to_string(keys.size()) +
                                                   " subtitle keys"));
                continue;
            }
            r.eng = *keys.begin();
            // With the flag cleared, a second call passes over this record.
            r.keyFromSource = false;
            ++restored;
        }
        kept.push_back(std::move(r));
    }
    records = std::move(kept);
    KeysRestored said;
    // Every keyless record is either restored or in `left`, so 4 entries with one ambiguous text
    // read "3 of 4 entries".
    said.report = std::to_string(restored) + " of " + Counted(keyless, "entry", "entries") +
                  " without msgctxt got their keys back from " + package;
    if (!left.empty()) {
        std::string message = Counted(left.size(), "entry", "entries") +
                              " without msgctxt left out, since no single subtitle key of " +
                              package + " has the text:";
        // With 60 left out, 50 are listed and the last line says "and 10 more"; under -v all 60
        // are listed and that line is absent.
        const std::size_t shown = Verbose() ? left.size() : std::min(left.size(), kListed);
        for (std::size_t i = 0; i < shown; ++i) message += "\n  " + left[i];
        if (shown < left.size()) {
            message +=
                "\n  ... and " + std::to_string(left.size() - shown) + " more (-v lists them all)";
        }
        said.leftOut = std::move(message);
    }
    return said;
}

}  // namespace rpkg::cli
