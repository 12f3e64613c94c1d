#include "package/key_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

// A multiply-and-shift hash over eight bytes at a time: subtitle keys are some 130 bytes long,
// and a byte at a time would cost more than the probe it saves.
std::uint64_t HashKey(const char* key, std::size_t length) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, key + i, length - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

}  // namespace

bool KeyIndex::Slots::Allocate(std::uint32_t count) {
    Release();
    slots_ = static_cast<std::uint64_t*>(platform::AllocateZeroed(std::size_t{count} * 8));
    if (slots_ == nullptr) return false;
    count_ = count;
    return true;
}

void KeyIndex::Slots::Release() {
    platform::FreeZeroed(slots_, std::size_t{count_} * 8);
    slots_ = nullptr;
    count_ = 0;
}

KeyIndex::KeyIndex(MVTStringDict& dict) : dict_(dict) {
    const std::uint32_t count = dict.entryCount;
    if (dict.entries == nullptr || count == 0 || count > (1u << 30)) return;
    std::uint32_t capacity = 2;
    while (capacity < 2 * count) capacity *= 2;
    // Without the memory the searches answer just the same, only slower.
    if (!slots_.Allocate(capacity)) return;
    mask_ = capacity - 1;
    // One pass over the records: each ENG text is compared with the one before and hashed
    // while it is at hand. A record out of order, or one without ENG, leaves no index. The
    // records go in a batch at a time, their slots requested from memory before any is filled.
    std::uint64_t hashes[kBatch];
    for (std::uint32_t first = 0; first < count; first += kBatch) {
        const std::uint32_t n = std::min<std::uint32_t>(kBatch, count - first);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t i = first + k;
            const char* eng = dict.entries[i].eng;
            if (eng == nullptr || (i > 0 && std::strcmp(dict.entries[i - 1].eng, eng) >= 0)) {
                slots_.Release();
                mask_ = 0;
                return;
            }
            hashes[k] = HashKey(eng, std::strlen(eng));
            __builtin_prefetch(&slots_[static_cast<std::uint32_t>(hashes[k]) & mask_], 1);
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint64_t h = hashes[k];
            std::uint32_t slot = static_cast<std::uint32_t>(h) & mask_;
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = (h >> 32 << 32) | (first + k + 1);
        }
    }
}

void KeyIndex::FindAll(const char* const* keys, std::size_t n, const DictEntry** found) const {
    if (slots_.empty() || n > kBatch) {
        for (std::size_t i = 0; i < n; ++i) found[i] = Find(keys[i]);
        return;
    }
    std::uint64_t hashes[kBatch];
    bool searched[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
        searched[i] = !Hashable(keys[i], hashes[i]);
        if (!searched[i]) {
            __builtin_prefetch(&slots_[static_cast<std::uint32_t>(hashes[i]) & mask_]);
        }
    }
    // The slot a key starts at is now on its way; the records of the slots whose tag matches
    // come next, and after them their ENG texts.
    for (std::size_t i = 0; i < n; ++i) {
        if (searched[i]) continue;
        ForEachCandidate(hashes[i], [this](std::uint32_t record) {
            __builtin_prefetch(&dict_.entries[record]);
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (searched[i]) continue;
        ForEachCandidate(hashes[i], [this](std::uint32_t record) {
            __builtin_prefetch(dict_.entries[record].eng);
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        found[i] = searched[i] ? (keys[i] != nullptr ? dict_.Find(keys[i]) : nullptr)
                               : Probe(keys[i], hashes[i]);
    }
}

const DictEntry* KeyIndex::Find(const char* key) const {
    std::uint64_t hash = 0;
    if (!Hashable(key, hash)) return key != nullptr ? dict_.Find(key) : nullptr;
    return Probe(key, hash);
}

bool KeyIndex::Hashable(const char* key, std::uint64_t& hash) const {
    if (key == nullptr || slots_.empty()) return false;
    const std::size_t length = std::strlen(key);
    // The search trims blanks (0x20) off both ends of the key before comparing.
    if (length != 0 && (key[0] == ' ' || key[length - 1] == ' ')) return false;
    hash = HashKey(key, length);
    return true;
}

const DictEntry* KeyIndex::Probe(const char* key, std::uint64_t hash) const {
    const DictEntry* match = nullptr;
    ForEachCandidate(hash, [&](std::uint32_t record) {
        const DictEntry& entry = dict_.entries[record];
        if (match == nullptr && std::strcmp(entry.eng, key) == 0) match = &entry;
    });
    return match;
}

}  // namespace rpkgpatch
