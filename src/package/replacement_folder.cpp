/*
 * Ties hashes to listed files through the name ReplacementFileName gives: PathFor and Note
 * normalize it and look it up in the table the constructor filled. PathFor changes nothing, so the
 * outcome has to come back through Note. ForEachUnused reads those outcomes and belongs after the
 * last Note, since a file not yet noted counts as kNoSuchEntry.
 */
#include "package/replacement_folder.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "rpkgpatch/package_info.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

// A replacement file's path is formed in a buffer of this many bytes, its NUL included; a
// longer one would be cut and name another file.
constexpr std::size_t kReplacementPathSize = 1024;

}  // namespace

// Keeps the pointer, not the text: the caller's string must outlive this object, as PathFor reads
// it again.
ReplacementFolder::ReplacementFolder(const char* folder) : folder_(folder) {
    if (folder == nullptr) return;
    std::vector<std::string> names;
    if (!platform::ListDirectory(folder, names)) return;
    for (std::string& name : names) {
        std::string key = Normalized(name);
        // The stored name keeps the listing's spelling for reports; of two names with one key, the
        // first listed stays.
        files_.emplace(std::move(key), File{std::move(name), Use::kUnasked});
    }
}

std::string ReplacementFolder::PathFor(std::uint64_t hash) const {
    if (folder_ == nullptr || files_.empty()) return {};
    const std::string name = ReplacementFileName(hash);
    if (files_.count(Normalized(name)) == 0) return {};
    // A 1000-character folder, the separator and a 22-character name make 1023 and pass; one
    // character more gives an empty string.
    if (std::strlen(folder_) + 1 + name.size() > kReplacementPathSize - 1) return {};
    return std::string(folder_) + '\\' + name;
}

void ReplacementFolder::Note(std::uint64_t hash, Use use) {
    if (files_.empty()) return;
    const auto it = files_.find(Normalized(ReplacementFileName(hash)));
    // A use only rises: kEmpty noted after kUsed changes nothing.
    if (it != files_.end() && use > it->second.use) it->second.use = use;
}

void ReplacementFolder::ForEachUnused(
    const std::function<void(const std::string&, UnusedReplacement)>& report) const {
    // files_ has no order, so this map sorts the names before the first report.
    std::map<std::string, UnusedReplacement> unused;
    for (const auto& [key, file] : files_) {
        switch (file.use) {
            case Use::kUsed:
                break;
            case Use::kUnasked:
                unused.emplace(file.name, UnusedReplacement::kNoSuchEntry);
                break;
            case Use::kEntryWithoutData:
                unused.emplace(file.name, UnusedReplacement::kEntryWithoutData);
                break;
            case Use::kEmpty:
                unused.emplace(file.name, UnusedReplacement::kEmptyFile);
                break;
            case Use::kNotAFile:
                unused.emplace(file.name, UnusedReplacement::kNotAFile);
                break;
        }
    }
    for (const auto& [name, why] : unused) report(name, why);
}

std::string ReplacementFolder::Normalized(std::string name) {
    if (platform::kCaseInsensitiveNames) {
        for (char& c : name) {
            // Folds ASCII letters only; other bytes must match exactly.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

}  // namespace rpkgpatch
