// The keys of msgctxt-less PO entries, found again by their texts in one walk over the package.
#include "translation/key_restore.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "install/package_input.h"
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

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool RestoreKeys(const std::string& command, const std::string& package, const std::string& variant,
                 std::vector<TranslationRecord>& records) {
    // The keys each wanted text has in the package.
    std::unordered_map<std::string, std::unordered_set<std::string>> keysOf;
    std::size_t keyless = 0;
    for (const TranslationRecord& r : records) {
        if (!r.keyFromSource) continue;
        ++keyless;
        keysOf.emplace(TextOf(r), std::unordered_set<std::string>());
    }
    // Without a package the verdict's warnings have said what such entries are.
    if (keyless == 0 || package.empty()) return true;
    rpkgpatch::PackageInfo info;
    if (!OpenPackage(command, package, variant, info)) return false;
    std::string text;
    const bool walked = WalkSubtitles(
        command, info, {}, [&](const rpkgpatch::EntryInfo&, const rpkgpatch::SubtitleChunk& chunk) {
            text.assign(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            const auto wanted = keysOf.find(text);
            if (wanted != keysOf.end()) wanted->second.insert(chunk.key);
        });
    if (!walked) return false;

    std::size_t restored = 0;
    std::vector<std::string> left;
    std::vector<TranslationRecord> kept;
    kept.reserve(records.size());
    for (TranslationRecord& r : records) {
        if (r.keyFromSource) {
            const std::unordered_set<std::string>& keys = keysOf[TextOf(r)];
            if (keys.size() != 1) {
                left.push_back(r.where + ": " + Quote(TextOf(r)) + ": " +
                               (keys.empty() ? "the text of no subtitle"
                                             : "the text of " + std::to_string(keys.size()) +
                                                   " subtitle keys"));
                continue;
            }
            r.eng = *keys.begin();
            r.keyFromSource = false;
            ++restored;
        }
        kept.push_back(std::move(r));
    }
    records = std::move(kept);
    Report("rpkg %s: %zu of %s without msgctxt got their keys back from %s\n", command.c_str(),
           restored, Counted(keyless, "entry", "entries").c_str(), package.c_str());
    if (!left.empty()) {
        std::string message = Counted(left.size(), "entry", "entries") +
                              " without msgctxt left out, since no single subtitle key of " +
                              package + " has the text:";
        const std::size_t shown = Verbose() ? left.size() : std::min(left.size(), kListed);
        for (std::size_t i = 0; i < shown; ++i) message += "\n  " + left[i];
        if (shown < left.size()) {
            message +=
                "\n  ... and " + std::to_string(left.size() - shown) + " more (-v lists them all)";
        }
        Note(command, message);
    }
    return true;
}

}  // namespace rpkg::cli
