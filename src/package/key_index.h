// A hash index over the ENG keys of a loaded dictionary, for callers that look up many keys in a
// dictionary that does not change meanwhile (the patch call's subtitle lookups).
//
// Find answers exactly as MVTStringDict::Find does. The binary search finds the one record equal
// to the key whenever the records are strictly ascending, so the index is built only for such a
// dictionary; for any other (duplicates, records out of order, a missing ENG) and for keys that
// the search would trim first, Find goes to the dictionary's own search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

class KeyIndex {
  public:
    // Indexes dict, which must stay unchanged while the index is used.
    explicit KeyIndex(MVTStringDict& dict);

    // The record MVTStringDict::Find(key) returns, or null.
    const DictEntry* Find(const char* key) const;
    // The same for n keys at once (at most kBatch): the slots, records and texts that the keys
    // lead to are all requested from memory before any of them is compared.
    static constexpr std::size_t kBatch = 64;
    void FindAll(const char* const* keys, std::size_t n, const DictEntry** found) const;

    // False when the dictionary is not strictly ascending and every lookup is a search.
    bool Indexed() const { return !slots_.empty(); }

  private:
    // False for a key the index cannot answer (null, or one the search would trim first, or no
    // index at all); otherwise its hash.
    bool Hashable(const char* key, std::uint64_t& hash) const;
    // The record among the candidates of the hash whose ENG is the key, or null.
    const DictEntry* Probe(const char* key, std::uint64_t hash) const;
    // Calls visit(record number) for every slot on the hash's probe run whose tag matches.
    template <typename Visit>
    void ForEachCandidate(std::uint64_t hash, Visit&& visit) const {
        const std::uint64_t tag = hash >> 32 << 32;
        for (std::uint32_t slot = static_cast<std::uint32_t>(hash) & mask_; slots_[slot] != 0;
             slot = (slot + 1) & mask_) {
            if ((slots_[slot] & ~0xFFFFFFFFull) == tag) {
                visit(static_cast<std::uint32_t>(slots_[slot] & 0xFFFFFFFFu) - 1);
            }
        }
    }

    // The slot array, from the system's zeroed pages: for a large dictionary it is megabytes
    // that would otherwise be cleared once more and touched a small page at a time.
    class Slots {
      public:
        Slots() = default;
        ~Slots() { Release(); }
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        // Zero-filled; false when the memory cannot be had.
        bool Allocate(std::uint32_t count);
        void Release();
        bool empty() const { return count_ == 0; }
        std::uint64_t& operator[](std::uint32_t i) { return slots_[i]; }
        const std::uint64_t& operator[](std::uint32_t i) const { return slots_[i]; }

      private:
        std::uint64_t* slots_ = nullptr;
        std::uint32_t count_ = 0;
    };

    MVTStringDict& dict_;
    // Open addressing: the high 32 bits of a key's hash beside its record number plus one;
    // zero marks a free slot.
    Slots slots_;
    std::uint32_t mask_ = 0;
};

}  // namespace rpkgpatch
