#include "package/package_layout.h"

#include <cstring>

namespace rpkgpatch::layout {

bool PatchFxfgRecord(ByteBuffer& metadata) {
    if (metadata.length < kFxfgRecordSize) return false;
    static const std::uint8_t kRecordHead[12] = {'F', 'X', 'F', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t last = metadata.length - kFxfgRecordSize;
    for (std::uint32_t at = 0; at <= last; ++at) {
        const auto* hit =
            static_cast<const std::uint8_t*>(std::memchr(metadata.data + at, 'F', last - at + 1));
        if (hit == nullptr) return false;
        at = static_cast<std::uint32_t>(hit - metadata.data);
        if (std::memcmp(hit, kRecordHead, sizeof kRecordHead) == 0 &&
            LoadLE32(hit + 12) == kFxfgOldWord) {
            StoreLE32(metadata.At(at + 12), kFxfgNewWord);
            return true;
        }
    }
    return false;
}

}  // namespace rpkgpatch::layout
