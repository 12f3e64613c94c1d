// The dictionary text format and its parser.
//
// A text is a header followed by records:
//   "\r\nzelkt_res_No." number "\r\n"
//   "zelkt_res_ENG_Start\r\n" ENG "\r\n" "zelkt_res_ENG_End\r\n"
//   "zelkt_res_CHI_Start\r\n" CHI "\r\n" "zelkt_res_CHI_End\r\n"
//   "zelkt_res_Remark00_Start\r\n" Remark00 "\r\n" "zelkt_res_Remark00_End\r\n"
// The parse copies the text once into the pool and terminates each section in place by writing
// a NUL over the CR before its end marker; records point into the pool.
#include <cstdio>
#include <cstring>

#include "dict/dict_internal.h"
#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

namespace {

// First occurrence of needle[0, needleLength) in [from, end), or null.
const char* FindBytes(const char* from, const char* end, const char* needle,
                      std::size_t needleLength) {
    if (from >= end || static_cast<std::size_t>(end - from) < needleLength) return nullptr;
    if (needleLength == 0) return from;
    // Scan with memchr for the needle's first byte that is not a line break and compare the
    // whole needle only there. Dictionary texts have a CR LF on every line, while the markers'
    // 'z' is rare in both English and GBK text; on a generated 100 MB dictionary this beats
    // glibc's memmem by about a fifth, and it needs nothing the Windows runtime lacks.
    std::size_t anchor = 0;
    while (anchor + 1 < needleLength && (needle[anchor] == '\r' || needle[anchor] == '\n')) {
        ++anchor;
    }
    const char* const lastAnchor = end - needleLength + anchor;
    const char* scan = from + anchor;
    while (scan <= lastAnchor) {
        const void* hit = std::memchr(scan, static_cast<unsigned char>(needle[anchor]),
                                      static_cast<std::size_t>(lastAnchor - scan) + 1);
        if (hit == nullptr) return nullptr;
        const char* start = static_cast<const char*>(hit) - anchor;
        if (std::memcmp(start, needle, needleLength) == 0) return start;
        scan = static_cast<const char*>(hit) + 1;
    }
    return nullptr;
}

constexpr char kEntryMarker[] = "\r\nzelkt_res_No.";
constexpr std::size_t kEntryMarkerLength = sizeof(kEntryMarker) - 1;

struct SectionMarkers {
    const char* start;
    std::size_t startLength;
    const char* end;
    std::size_t endLength;
};

template <std::size_t S, std::size_t E>
constexpr SectionMarkers Markers(const char (&start)[S], const char (&end)[E]) {
    return {start, S - 1, end, E - 1};
}

// ENG, CHI, Remark00, in the order they stand in a record.
constexpr SectionMarkers kSections[3] = {
    Markers("zelkt_res_ENG_Start\r\n", "zelkt_res_ENG_End\r\n"),
    Markers("zelkt_res_CHI_Start\r\n", "zelkt_res_CHI_End\r\n"),
    Markers("zelkt_res_Remark00_Start\r\n", "zelkt_res_Remark00_End\r\n"),
};

// The messages for a missing start or end marker of the ENG, CHI and Remark00 sections (GBK).
constexpr const char* kMissingMarkerMessages[6] = {
    // "没有找到 ENG 段起始关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd ENG \xb6\xce\xc6\xf0\xca\xbc\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xac"
    "\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
    // "没有找到 ENG 段结束关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd ENG \xb6\xce\xbd\xe1\xca\xf8\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xac"
    "\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
    // "没有找到 CHI 段起始关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd CHI \xb6\xce\xc6\xf0\xca\xbc\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xac"
    "\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
    // "没有找到 CHI 段结束关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd CHI \xb6\xce\xbd\xe1\xca\xf8\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xac"
    "\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
    // "没有找到 Remark00 段起始关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd Remark00 \xb6\xce\xc6\xf0\xca\xbc\xb9\xd8\xbc\xfc\xd7\xd6"
    "\xa3\xac\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
    // "没有找到 Remark00 段结束关键字，第%d个资源"
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd Remark00 \xb6\xce\xbd\xe1\xca\xf8\xb9\xd8\xbc\xfc\xd7\xd6"
    "\xa3\xac\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4",
};

}  // namespace

void MVTStringDict::SetParseError(std::int32_t message, std::int32_t record) {
    std::snprintf(lastParseError, sizeof lastParseError, kMissingMarkerMessages[message], record);
    lastParseErrorRecord = record;
}

std::uint32_t MVTStringDict::LoadFromTXTBufferA(const char* text) {
    lastParseMarkers = kMarkersNotCounted;
    if (text == nullptr) return 0;
    path[0] = '\0';
    // Looks no further than one byte past the limit, so a huge text is refused quickly.
    const void* nul = std::memchr(text, 0, std::size_t{kMaxTextSize} + 1);
    if (nul == nullptr) return 0;
    return LoadFromTXTBufferA(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text));
}

std::uint32_t MVTStringDict::LoadFromTXTBufferA(const char* text, std::size_t n) {
    lastParseMarkers = kMarkersNotCounted;
    if (text == nullptr) return 0;
    try {
        path[0] = '\0';
        if (n == 0 || n > kMaxTextSize) return 0;

        ReleaseContents();
        pool = dict::AllocatePool(n + 4);
        std::memcpy(pool, text, n);
        return ParseText(n);
    } catch (...) {
        return 0;
    }
}

std::uint32_t MVTStringDict::LoadFromTXTRead(std::size_t size,
                                             const std::function<bool(char* into)>& read,
                                             bool& readOk, std::size_t& textLength) {
    lastParseMarkers = kMarkersNotCounted;
    readOk = false;
    textLength = 0;
    path[0] = '\0';
    if (size > kMaxTextSize) return 0;
    if (size == 0) {
        readOk = true;
        return 0;
    }
    ReleaseContents();
    dataSize = 0;
    // A pool that cannot be had fails the load like any allocation of the caller's would.
    pool = dict::AllocatePool(size + 4);
    if (!read(pool)) {
        ReleaseContents();
        return 0;
    }
    readOk = true;
    const void* nul = std::memchr(pool, 0, size);
    const std::size_t n =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - pool) : size;
    textLength = n;
    if (n == 0) return 0;
    try {
        return ParseText(n);
    } catch (...) {
        return 0;
    }
}

std::uint32_t MVTStringDict::ParseText(std::size_t n) {
    // The CR LF lets the last end marker be found when the text stops right after it.
    pool[n] = '\r';
    pool[n + 1] = '\n';
    pool[n + 2] = '\0';
    pool[n + 3] = '\0';
    dataSize = poolCapacity = poolUsed = static_cast<std::uint32_t>(n);
    return ParsePool(n + 2);
}

std::uint32_t MVTStringDict::ParsePool(std::size_t textLength) {
    lastParseError[0] = '\0';
    lastParseErrorRecord = -1;
    char* const end = pool + textLength;

    // First pass: count the entry markers to size the record array once.
    std::uint32_t markers = 0;
    for (const char* p = pool; (p = FindBytes(p, end, kEntryMarker, kEntryMarkerLength));
         p += kEntryMarkerLength) {
        ++markers;
    }
    lastParseMarkers = markers;
    if (markers == 0) return 0;
    entryStore = dict::AllocateEntries(markers);
    entries = entryStore;
    entryCapacity = markers;

    // Second pass: fill the records. Each search runs to the end of the pool, so a record that
    // lacks a marker takes the next record's; every NUL written lies behind the cursor, so no
    // search meets one.
    auto find = [end](char* from, const char* marker, std::size_t length) {
        return const_cast<char*>(FindBytes(from, end, marker, length));
    };
    char* cursor = pool;
    std::uint32_t i = 0;
    while (i < entryCapacity) {
        char* entry = find(cursor, kEntryMarker, kEntryMarkerLength);
        if (entry == nullptr) break;
        DictEntry& record = entries[i];
        char** texts[3] = {&record.eng, &record.chi, &record.remark};
        std::uint32_t* lengths[3] = {&record.engLen, &record.chiLen, &record.remarkLen};
        // Every marker has one 'z', its first letter after any line break, and no marker
        // begins another; so no marker sought starts inside the entry marker or a start
        // marker, and the searches go on from their ends.
        char* from = entry + kEntryMarkerLength;
        for (int s = 0; s < 3; ++s) {
            const SectionMarkers& section = kSections[s];
            char* start = find(from, section.start, section.startLength);
            if (start == nullptr) {
                SetParseError(2 * s, static_cast<std::int32_t>(i));
                entryCount = i;  // only complete records stay reachable
                return 0;
            }
            char* textBegin = start + section.startLength;
            *texts[s] = textBegin;
            char* stop = find(textBegin, section.end, section.endLength);
            if (stop == nullptr) {
                SetParseError(2 * s + 1, static_cast<std::int32_t>(i));
                entryCount = i;
                return 0;
            }
            // The two bytes before the end marker are the writer's line break. An end marker
            // right after the start marker, or one byte after it, leaves an empty text.
            const std::size_t span = static_cast<std::size_t>(stop - textBegin);
            const std::size_t length = span >= 2 ? span - 2 : 0;
            textBegin[length] = '\0';
            *lengths[s] = static_cast<std::uint32_t>(length);
            from = cursor = stop + 1;
        }
        ++i;
    }
    entryCount = i;
    return i;
}

}  // namespace rpkgpatch
