#include "package/subtitle_stage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {

using namespace platform;

namespace {
// The text size from which the read gets a second thread for the first touches.
constexpr std::uint32_t kBackInParallel = std::uint32_t{4} << 20;
}  // namespace

bool SubtitleStage::Load(const char* dictPath, bool withText) {
    load_ = DictionaryLoad{};
    load_.dict = &dict_;
    if (dictPath == nullptr) return true;
    ReadableFile file;
    if (!file.Open(dictPath, FILE_SHARE_READ)) {
        // Only a path that names nothing means "no dictionary"; a file that is there but cannot
        // be opened would otherwise install no translation and report success.
        return file.Error() == ERROR_FILE_NOT_FOUND || file.Error() == ERROR_PATH_NOT_FOUND;
    }
    load_.present = true;
    if (!file.Size(load_.fileBytes)) return false;
    // A text the parse would refuse for its length is not read at all, so that a huge file
    // costs no memory; the dictionary stays empty just the same.
    if (load_.fileBytes > MVTStringDict::kMaxTextSize) {
        load_.tooLarge = true;
        return true;
    }
    const auto size = static_cast<std::uint32_t>(load_.fileBytes);
    if (!withText) {
        // Read straight into the parse's memory: no copy of the text is kept.
        bool readOk = false;
        std::size_t length = 0;
        load_.parseResult = dict_.LoadFromTXTRead(
            size,
            [&file, size](char* into) {
                // The parse's memory is fresh, and on some machines the first touch of a page
                // costs more than reading into it: a second thread (where one can be had) has
                // the far half backed while the read fills the near one.
                struct FarHalf {
                    char* at;
                    std::size_t bytes;
                } farHalf{into + size / 2, size - size / 2};
                WorkerThread* backer = nullptr;
                if (size >= kBackInParallel) {
                    backer = StartThread(
                        [](void* context) {
                            const auto* half = static_cast<const FarHalf*>(context);
                            PrefaultForWriting(half->at, half->bytes);
                        },
                        &farHalf);
                }
                std::uint32_t got = 0;
                const bool read = file.ReadFull(0, into, size, got);
                JoinThread(backer);
                return read;
            },
            readOk, length);
        if (!readOk) return false;
        load_.textBytes = length;
        // The parse counts the entry markers first; it counts none only of an empty text.
        load_.entryMarkers = dict_.LastParseMarkers();
        if (load_.entryMarkers == MVTStringDict::kMarkersNotCounted) load_.entryMarkers = 0;
        index_ = std::make_unique<KeyIndex>(dict_);
        return true;
    }
    text_ = ByteBuffer(size);
    ByteBuffer& text = text_;
    std::uint32_t got = 0;
    if (!file.ReadFull(0, text.data, size, got)) return false;
    // A NUL byte ends the text; without one, the buffer's zero fill does.
    const char* begin = reinterpret_cast<const char*>(text.data);
    const void* nul = std::memchr(begin, 0, size);
    const char* end = nul != nullptr ? static_cast<const char*>(nul) : begin + size;
    load_.text = begin;
    load_.textBytes = static_cast<std::uint64_t>(end - begin);
    load_.parseResult = dict_.LoadFromTXTBufferA(begin, static_cast<std::size_t>(end - begin));
    // The parse counts the entry markers before anything else; only a parse that stopped
    // sooner (no memory) leaves them to be counted here.
    load_.entryMarkers = dict_.LastParseMarkers();
    if (load_.entryMarkers == MVTStringDict::kMarkersNotCounted) {
        load_.entryMarkers = 0;
        static constexpr std::string_view kEntryMarker = "\r\nzelkt_res_No.";
        const std::boyer_moore_horspool_searcher find(kEntryMarker.begin(), kEntryMarker.end());
        for (const char* at = std::search(begin, end, find); at != end;
             at = std::search(at + kEntryMarker.size(), end, find)) {
            ++load_.entryMarkers;
        }
    }
    index_ = std::make_unique<KeyIndex>(dict_);
    return true;
}

}  // namespace rpkgpatch
