// The subtitle stage of the patch call: the dictionary loaded from the dictionary text file, and
// every movie entry that no replacement file replaces rewritten through it.
#pragma once

#include <cstdint>
#include <memory>

#include "dict/key_index.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

class SubtitleStage {
  public:
    // Reads the whole dictionary text file and parses it. A null path, a file that cannot be
    // opened, or a text the parse refuses leave the dictionary without records.
    void Load(const char* dictPath);
    std::uint32_t RecordCount() const { return dict_.entryCount; }
    MVTStringDict& Dictionary() { return dict_; }
    // The record a subtitle key finds, exactly as the dictionary's Find answers, through a hash
    // index where the dictionary allows one.
    const DictEntry* Find(const char* key) const { return index_->Find(key); }
    void FindAll(const char* const* keys, std::size_t n, const DictEntry** found) const {
        index_->FindAll(keys, n, found);
    }

  private:
    MVTStringDict dict_;
    std::unique_ptr<KeyIndex> index_ = std::make_unique<KeyIndex>(dict_);
};

}  // namespace rpkgpatch
