// The subtitle stage of the patch call: the dictionary loaded from the dictionary text file, and
// every movie entry that no replacement file replaces rewritten through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "package/key_index.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

class SubtitleStage {
  public:
    // Reads the whole dictionary text file and parses it. A null path, a path that names
    // nothing, a text larger than a dictionary may be, or a text the parse refuses leave the
    // dictionary without records. False when the path names something that cannot be opened
    // or read whole: then the call must not go on as if there were no translation. Without
    // `withText` the file is read into the parse's own memory and the load holds no text.
    bool Load(const char* dictPath, bool withText);
    // The text the dictionary was parsed from is kept for the observer until this is called.
    void ReleaseText() {
        text_ = ByteBuffer();
        load_.text = nullptr;
    }
    const DictionaryLoad& Loaded() const { return load_; }
    std::uint32_t RecordCount() const { return dict_.entryCount; }
    // The number of a record found by FindAll.
    std::uint32_t RecordNumber(const DictEntry* entry) const {
        return static_cast<std::uint32_t>(entry - dict_.entries);
    }
    // The records the subtitle keys find, exactly as the dictionary's Find answers, through a
    // hash index where the dictionary allows one.
    void FindAll(const char* const* keys, std::size_t n, const DictEntry** found) const {
        index_->FindAll(keys, n, found);
    }

  private:
    MVTStringDict dict_;
    std::unique_ptr<KeyIndex> index_ = std::make_unique<KeyIndex>(dict_);
    ByteBuffer text_;
    DictionaryLoad load_;
};

}  // namespace rpkgpatch
