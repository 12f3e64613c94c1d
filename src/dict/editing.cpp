// Editing: sorted insertion, empty records, and replacement of a record's texts.
//
// Texts added here go to the pool's free position, each as a region of its length + 4 bytes (the
// text, its NUL and 3 spare bytes). Space given up by a replaced text is never reused; the pool
// only grows, by at least 1 MiB at a time (twice its size for SetEng), and the record array by
// 10,000 records at a time.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dict/dict_internal.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

namespace {

constexpr std::uint64_t kInsertGrowth = 0x10000C;
constexpr std::uint64_t kSetTextGrowth = 0x100004;
constexpr std::uint32_t kRecordGrowth = 10000;
// The record array's byte count (24 bytes a record, as stored on disk) must fit in 32 bits.
constexpr std::uint64_t kRecordBytes = 24;

}  // namespace

MVTStringDict::PoolBlock MVTStringDict::GrowPool(std::uint64_t newCapacity) {
    if (newCapacity > 0xFFFFFFFFu - 4) throw std::bad_alloc();
    // Allocated before anything changes, so a failure leaves the dictionary as it was.
    dict::PoolBlock block(dict::AllocatePool(newCapacity + 4));
    dict::PoolBlock old(pool);
    if (old != nullptr) {
        // Texts keep their offsets: move every pointer into the old block by the same distance.
        // Pointers to the shared empty text lie outside the block and stay.
        std::memcpy(block.get(), old.get(), std::size_t{poolCapacity} + 4);
        const auto oldBegin = reinterpret_cast<std::uintptr_t>(old.get());
        const std::uintptr_t oldEnd = oldBegin + poolCapacity + 4;
        auto move = [&](char*& text) {
            const auto at = reinterpret_cast<std::uintptr_t>(text);
            if (at >= oldBegin && at < oldEnd) text = block.get() + (at - oldBegin);
        };
        for (std::uint32_t i = 0; i < entryCount; ++i) {
            move(entries[i].eng);
            move(entries[i].chi);
            move(entries[i].remark);
        }
    }
    pool = block.release();
    // The free space at the end of the old pool is skipped: new texts go after its full extent.
    poolUsed = poolCapacity;
    poolCapacity = static_cast<std::uint32_t>(newCapacity);
    ResetMatcher();
    // The caller frees the old block once it has copied its texts, which may lie in it.
    return old;
}

void MVTStringDict::GrowRecords() {
    const std::uint64_t newCapacity = std::uint64_t{entryCapacity} + kRecordGrowth;
    if (newCapacity * kRecordBytes > 0xFFFFFFFFu) throw std::bad_alloc();
    dict::EntryBlock block(dict::AllocateEntries(newCapacity));
    if (entries != nullptr && entryCount > 0) {
        std::memcpy(block.get(), entries, entryCount * sizeof(DictEntry));
    }
    dict::FreeEntries(entryStore);
    entryStore = entries = block.release();
    entryCapacity = static_cast<std::uint32_t>(newCapacity);
    ResetMatcher();
}

DictEntry* MVTStringDict::Insert(const char* eng, const char* chi, const char* remark) {
    if (eng == nullptr) return nullptr;
    try {
        const std::size_t engLength = std::strlen(eng);
        if (chi == nullptr) chi = eng;
        if (remark == nullptr) remark = eng;
        const std::size_t chiLength = std::strlen(chi);
        const std::size_t remarkLength = std::strlen(remark);
        const std::uint64_t texts = std::uint64_t{engLength} + chiLength + remarkLength;

        // Both growths come before the search, so they happen for a key that is present too.
        dict::PoolBlock oldPool;
        if (std::uint64_t{poolUsed} + texts + 12 >= poolCapacity) {
            oldPool = GrowPool(poolCapacity + texts + kInsertGrowth);
        }
        if (std::uint64_t{entryCount} + 2 >= entryCapacity) GrowRecords();

        // The key is the copy at the free position, trimmed there: trailing blanks become NULs,
        // leading blanks are skipped but stay inside the record's space.
        char* copy = pool + poolUsed;
        std::memmove(copy, eng, engLength + 1);
        std::uint32_t keyLength = 0;
        char* key = TrimSpaces(copy, 0, &keyLength);
        const SearchResult found = SearchEng(key);
        if (found.found) return &entries[found.index];

        const std::uint32_t at = found.index;
        if (at < entryCount) {
            std::memmove(&entries[at + 1], &entries[at], (entryCount - at) * sizeof(DictEntry));
        }
        DictEntry& record = entries[at];
        record.eng = key;
        record.engLen = keyLength;
        record.chi = key + keyLength + 4;
        record.chiLen = static_cast<std::uint32_t>(chiLength);
        record.remark = key + keyLength + chiLength + 8;
        record.remarkLen = static_cast<std::uint32_t>(remarkLength);
        std::memmove(record.chi, chi, chiLength + 1);
        std::memmove(record.remark, remark, remarkLength + 1);
        poolUsed =
            static_cast<std::uint32_t>((key - pool) + keyLength + chiLength + remarkLength + 12);
        dataSize = poolUsed;
        ++entryCount;
        return &record;
    } catch (...) {
        return nullptr;
    }
}

std::uint32_t MVTStringDict::InsertEmpty(std::uint32_t index) {
    if (std::uint64_t{entryCount} + 2 >= entryCapacity) GrowRecords();
    const std::uint32_t at = index < entryCount ? index : entryCount;
    if (at < entryCount) {
        std::memmove(&entries[at + 1], &entries[at], (entryCount - at) * sizeof(DictEntry));
    }
    // Empty texts outside the pool: no pool space is used, and pool growth leaves them alone.
    entries[at] = DictEntry{
        dict::EmptyRecordText(), dict::EmptyRecordText(), dict::EmptyRecordText(), 0, 0, 0};
    return ++entryCount;
}

std::int32_t MVTStringDict::SetText(std::uint32_t index, const char* text, char* DictEntry::*field,
                                    std::uint32_t DictEntry::*length, bool doubleOnGrowth) {
    if (entryCount == 0) return 0;  // no record to change
    if (index >= entryCount) index = entryCount - 1;
    if (text == nullptr) text = "";
    const std::size_t newLength = std::strlen(text);
    DictEntry& record = entries[index];
    if (newLength < record.*length && !textsMayShare) {
        // A shorter text fits where the old one stands.
        std::memmove(record.*field, text, newLength + 1);
        record.*length = static_cast<std::uint32_t>(newLength);
        return 1;
    }
    dict::PoolBlock oldPool;
    if (std::uint64_t{poolUsed} + newLength + 4 >= poolCapacity) {
        const std::uint64_t capacity = poolCapacity;
        oldPool = GrowPool(doubleOnGrowth ? 2 * capacity + newLength + 4
                                          : capacity + newLength + kSetTextGrowth);
    }
    char* destination = pool + poolUsed;
    std::memmove(destination, text, newLength + 1);
    record.*field = destination;
    record.*length = static_cast<std::uint32_t>(newLength);
    poolUsed += static_cast<std::uint32_t>(newLength + 4);
    dataSize = poolUsed;
    return 1;
}

std::int32_t MVTStringDict::SetEng(std::uint32_t index, const char* text) {
    return SetText(index, text, &DictEntry::eng, &DictEntry::engLen, true);
}

std::int32_t MVTStringDict::SetChi(std::uint32_t index, const char* text) {
    return SetText(index, text, &DictEntry::chi, &DictEntry::chiLen, false);
}

std::int32_t MVTStringDict::SetRemark(std::uint32_t index, const char* text) {
    return SetText(index, text, &DictEntry::remark, &DictEntry::remarkLen, false);
}

}  // namespace rpkgpatch
