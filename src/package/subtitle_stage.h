// The subtitle stage of the patch call: the dictionary loaded from the dictionary text file, and
// every movie entry that no replacement file replaces rewritten through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dict/key_index.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

class SubtitleStage {
  public:
    // Reads the whole dictionary text file and parses it. A null path, a file that cannot be
    // opened, or a text the parse refuses leave the dictionary without records.
    void Load(const char* dictPath);
    std::uint32_t RecordCount() const { return dict_.entryCount; }
    // The records the subtitle keys find, exactly as the dictionary's Find answers, through a
    // hash index where the dictionary allows one.
    void FindAll(const char* const* keys, std::size_t n, const DictEntry** found) const {
        index_->FindAll(keys, n, found);
    }

  private:
    MVTStringDict dict_;
    std::unique_ptr<KeyIndex> index_ = std::make_unique<KeyIndex>(dict_);
};

}  // namespace rpkgpatch
