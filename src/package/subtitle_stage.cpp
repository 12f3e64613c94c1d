#include "package/subtitle_stage.h"

#include <cstring>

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
    // The buffer's zero fill ends the text.
    const char* begin = reinterpret_cast<const char*>(text.data);
    load_.text = begin;
    load_.textBytes = std::strlen(begin);
    static constexpr char kEntryMarker[] = "\r\nzelkt_res_No.";
    for (const char* at = std::strstr(begin, kEntryMarker); at != nullptr;
         at = std::strstr(at + sizeof kEntryMarker - 1, kEntryMarker)) {
        ++load_.entryMarkers;
    }
    load_.parseResult = dict_.LoadFromTXTBufferA(reinterpret_cast<const char*>(text.data));
    index_ = std::make_unique<KeyIndex>(dict_);
    return true;
}

}  // namespace rpkgpatch
