#include "package/subtitle_stage.h"

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/file_primitives.h"

namespace rpkgpatch {

void SubtitleStage::Load(const char* dictPath) {
    std::uint64_t size = FileSizeOf(dictPath);
    // A text the parse would refuse for its length is not read at all, so that a huge file
    // costs no memory; the dictionary stays empty just the same.
    if (size == kAllBitsSet || size > MVTStringDict::kMaxTextSize) size = 0;
    ByteBuffer text(static_cast<std::uint32_t>(size));
    if (dictPath != nullptr && size != 0) ReadFileAt(dictPath, text.data, 0, text.length);
    // The buffer's zero fill ends the text.
    dict_.LoadFromTXTBufferA(reinterpret_cast<const char*>(text.data));
    index_ = std::make_unique<KeyIndex>(dict_);
}

}  // namespace rpkgpatch
