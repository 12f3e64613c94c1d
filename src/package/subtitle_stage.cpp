#include "package/subtitle_stage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {

using namespace platform;

bool SubtitleStage::Load(const char* dictPath) {
    load_ = DictionaryLoad{};
    load_.dict = &dict_;
    if (dictPath == nullptr) return true;
    HANDLE file =
        CreateFileA(dictPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a path that names nothing means "no dictionary"; a file that is there but cannot
        // be opened would otherwise install no translation and report success.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    load_.present = true;
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
    load_.fileBytes = (std::uint64_t{high} << 32) | low;
    // A text the parse would refuse for its length is not read at all, so that a huge file
    // costs no memory; the dictionary stays empty just the same.
    if (load_.fileBytes > MVTStringDict::kMaxTextSize) {
        load_.tooLarge = true;
        return true;
    }
    const auto size = static_cast<std::uint32_t>(load_.fileBytes);
    text_ = ByteBuffer(size);
    ByteBuffer& text = text_;
    for (std::uint32_t done = 0; done < size;) {
        DWORD got = 0;
        if (!ReadFile(file, text.data + done, size - done, &got, nullptr) || got == 0) {
            return false;
        }
        done += got;
    }
    // A NUL byte ends the text; without one, the buffer's zero fill does.
    const char* begin = reinterpret_cast<const char*>(text.data);
    const void* nul = std::memchr(begin, 0, size);
    const char* end = nul != nullptr ? static_cast<const char*>(nul) : begin + size;
    load_.text = begin;
    load_.textBytes = static_cast<std::uint64_t>(end - begin);
    static constexpr std::string_view kEntryMarker = "\r\nzelkt_res_No.";
    const std::boyer_moore_horspool_searcher find(kEntryMarker.begin(), kEntryMarker.end());
    for (const char* at = std::search(begin, end, find); at != end;
         at = std::search(at + kEntryMarker.size(), end, find)) {
        ++load_.entryMarkers;
    }
    load_.parseResult = dict_.LoadFromTXTBufferA(reinterpret_cast<const char*>(text.data));
    index_ = std::make_unique<KeyIndex>(dict_);
    return true;
}

}  // namespace rpkgpatch
