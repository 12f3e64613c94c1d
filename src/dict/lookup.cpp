// Key comparison, blank trimming and the three binary searches.
#include <cstring>
#include <memory>

#include "dict/dict_internal.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

char* TrimSpaces(char* text, std::int32_t mode, std::uint32_t* lengthOut) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text);
    // Only 0x20 counts as a blank: tabs, line breaks and the two-byte GBK space stay.
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    if (n == 0) {
        if (lengthOut != nullptr) *lengthOut = 0;
        return text;
    }
    if (mode != 0 && mode != 1) return nullptr;
    char* first = text;
    while (*first == ' ') {
        ++first;
        --n;
    }
    if (lengthOut != nullptr) *lengthOut = static_cast<std::uint32_t>(n);
    if (mode == 0) return first;
    std::memmove(text, first, n + 1);
    return text;
}

std::int32_t MVTStringDict::Compare(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return 0;
    // strcmp compares the bytes as unsigned char, which is the order of the ENG keys.
    const int order = std::strcmp(first, second);
    return order == 0 ? kEqual : (order < 0 ? kLess : kGreater);
}

namespace {

// The bisection behind every search. lo and hi are unsigned: hi starts at all ones for an empty
// array and wraps to all ones when the key sorts before record 0, which ends the search there.
// `order(mid)` tells how the key stands to record mid (kEqual, kLess, kGreater), or 0 to stop
// without a match. Returns true with the matching index, or false with lo, the index at which
// the key would keep the order.
template <typename Order>
bool Bisect(std::uint32_t count, Order order, std::uint32_t& index) {
    std::uint32_t lo = 0;
    std::uint32_t hi = count - 1;
    while (lo <= hi) {
        const auto mid = static_cast<std::uint32_t>((std::uint64_t{lo} + hi) / 2);
        if (mid >= count || hi == 0xFFFFFFFFu) break;
        const std::int32_t result = order(mid);
        if (result == MVTStringDict::kEqual) {
            index = mid;
            return true;
        }
        if (result == MVTStringDict::kLess) {
            hi = mid - 1;
        } else if (result == MVTStringDict::kGreater) {
            lo = mid + 1;
        } else {
            break;
        }
    }
    index = lo;
    return false;
}

}  // namespace

dict::TrimmedCopy::TrimmedCopy(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = stack_;
    if (length + 8 > sizeof stack_) {
        heap_.reset(new char[length + 8]);
        copy = heap_.get();
    }
    std::memcpy(copy, text, length + 1);
    text_ = TrimSpaces(copy, 0, &length_);
}

MVTStringDict::SearchResult MVTStringDict::SearchEng(const char* key) const {
    SearchResult result{};
    result.found = Bisect(
        entryCount, [&](std::uint32_t mid) { return Compare(key, entries[mid].eng); },
        result.index);
    return result;
}

DictEntry* MVTStringDict::Find(const char* key) {
    if (key == nullptr || entries == nullptr) return nullptr;
    try {
        const dict::TrimmedCopy trimmed(key);
        const SearchResult result = SearchEng(trimmed.text());
        return result.found ? &entries[result.index] : nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::int32_t MVTStringDict::FindIndex(const char* key) {
    if (key == nullptr || entries == nullptr) return -1;
    try {
        const dict::TrimmedCopy trimmed(key);
        return static_cast<std::int32_t>(SearchEng(trimmed.text()).index);
    } catch (...) {
        return -1;
    }
}

DictEntry* MVTStringDict::FindByCode(std::uint32_t code) {
    if (entries == nullptr) return nullptr;
    auto order = [&](std::uint32_t mid) -> std::int32_t {
        const char* eng = entries[mid].eng;
        if (eng == nullptr) return 0;
        // The code is the first four bytes read as a little-endian word. A shorter text
        // contributes its bytes up to its NUL and zeros after it, so nothing past it is read.
        std::uint32_t w = 0;
        for (int b = 0; b < 4 && eng[b] != '\0'; ++b) {
            w |= std::uint32_t{static_cast<unsigned char>(eng[b])} << (8 * b);
        }
        return code == w ? kEqual : (code < w ? kLess : kGreater);
    };
    std::uint32_t index = 0;
    return Bisect(entryCount, order, index) ? &entries[index] : nullptr;
}

}  // namespace rpkgpatch
