// The replacement folder, listed once. A file is looked for only where the listing has its
// name; names compare as the platform's file system compares them. What became of each file is
// kept, so that those that replaced nothing can be named after the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch {

class ReplacementFolder {
  public:
    // Ordered: a later, better use wins.
    enum class Use { kUnasked, kEntryWithoutData, kEmpty, kNotAFile, kUsed };

    // A folder that is null or cannot be listed holds nothing.
    explicit ReplacementFolder(const char* folder);

    // The path of the replacement file for hash, or an empty string when the folder has none.
    // A path that would be cut at 1023 characters names no file.
    std::string PathFor(std::uint64_t hash) const;

    // Records what became of the file for hash (used over empty or unopenable, over an entry
    // without data).
    void Note(std::uint64_t hash, Use use);

    // Calls report(name, why) for every file that replaced nothing, in name order.
    void ForEachUnused(
        const std::function<void(const std::string&, UnusedReplacement)>& report) const;

  private:
    struct File {
        std::string name;
        Use use;
    };

    static std::string Normalized(std::string name);

    const char* folder_;
    std::unordered_map<std::string, File> files_;
};

}  // namespace rpkgpatch
