// Subtitle keys that subtitles of different texts share. A key is made of a chunk's place in its
// movie and its timing, not of its text, so two movies laid out alike give the same keys to
// different texts ("Press A to jump." and "Press B to run."), and a dictionary's one record per
// key then shows one translation for both. The same movie stored in two entries gives the same
// keys to the same texts; that sharing is harmless, and the tally leaves it out.
//
// The tally is fed every subtitle in walk order and keeps, per key, only hashes (of the key and
// of its first text) and a count, so that a package of a million subtitles costs it a few tens
// of megabytes; the texts and entries it lists are those of the first keys found shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"
#include "terminal/json.h"

namespace rpkg::cli {

class SharedKeys {
  public:
    // One of the texts a listed key has, with the entries whose subtitles carry it in walk order.
    struct Text {
        std::string gbk;
        // False while the text is known by its hash only: the subtitles that carried it before
        // the key was found shared, until a second look (see NeedsSecondLook) brings it.
        bool kept = true;
        std::vector<std::uint64_t> entries;
        // Subtitles with the text; more than entries.size() only while the text is not kept.
        std::size_t subtitles = 0;
    };
    struct Key {
        std::string key;
        std::vector<Text> texts;  // in the order they were first seen
    };

    // Lists the first `listed` keys found shared (in the order the walk finds them).
    explicit SharedKeys(std::size_t listed);

    // Room for about `keys` keys before the first subtitle, so that the table is not grown (and
    // rehashed) on the way there. Nothing once subtitles were added.
    void Reserve(std::size_t keys);

    // The next subtitle of the walk: its entry's hash, its key and its current text (GBK).
    void Add(std::uint64_t entryHash, const std::string& key, const char* text,
             std::size_t textLength);

    // Keys that subtitles of different texts share, and the subtitles under those keys.
    std::size_t Keys() const { return keys_; }
    std::size_t Subtitles() const { return subtitles_; }
    // The first keys found shared; every one of their texts once, in the order first seen.
    const std::vector<Key>& Listed() const { return listed_; }

    // A listed key's first text was seen before the second text made the key shared, and only
    // its hash was kept: the walk's subtitles up to the last listed key's discovery have to be
    // fed again, through AddAgain in the same order, to bring those texts and their entries.
    bool NeedsSecondLook() const;
    // The same subtitle as the first look's Add of the same place in the walk. Returns false once
    // the second look has all it needs, so that the walk may stop.
    bool AddAgain(std::uint64_t entryHash, const std::string& key, const char* text,
                  std::size_t textLength);

  private:
    // Per key: the hash of the key and of the first text, the subtitles with the key, and what
    // became of it: not shared, shared, or listed (the index into listed_ plus kFirstListed).
    struct Slot {
        std::uint64_t keyHash = 0;  // 0: free
        std::uint64_t textHash = 0;
        std::uint32_t subtitles = 0;
        std::uint32_t state = 0;
    };
    static constexpr std::uint32_t kNotShared = 0, kShared = 1, kFirstListed = 2;

    Slot& Find(std::uint64_t keyHash);
    void Grow();
    void Found(Slot& slot, const std::string& key);
    static void PutEntry(Text& t, std::uint64_t entryHash);

    std::size_t listLimit_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::size_t keys_ = 0, subtitles_ = 0;
    std::vector<Key> listed_;
    // The place in the walk (from 1) at which each listed key was found shared; the subtitles
    // before it carried its first text.
    std::vector<std::uint64_t> foundAt_;
    // Per listed key: the entries the second look has put before the first look's.
    std::vector<std::size_t> earlier_;
    std::uint64_t added_ = 0, addedAgain_ = 0;
};

// How many keys the commands list: the first 50, all with -v.
std::size_t SharedKeysToList();

// Walks the package's subtitles (those `skip` does not mark) into `out`, and again as far as
// the second look needs. Fails on a movie that cannot be read.
Status TallySharedKeys(const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                       SharedKeys& out);

// The second look for a tally fed by the caller's own walk (the same `skip`): the package's
// subtitles fed to AddAgain as far as it needs them; nothing when it needs none. Fails on a
// movie that cannot be read.
Status LookAgain(const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                 SharedKeys& out);

// The listing every command gives, one line per element without line ends: "N keys are shared
// by different texts; one translation will show for all of them:", then per listed key the key
// and, indented below it, each text with the entries that carry it, and "... and N more keys"
// for those not listed. Empty when no key is shared by different texts.
std::vector<std::string> SharedKeysLines(const SharedKeys& shared);
// The listing as one note to the listener. Nothing when there is none.
void NoteSharedKeys(RunListener& listener, const SharedKeys& shared);
// For --json: {"keys": N, "subtitles": N, "listed": [{"key", "texts": [{"text", "entries":
// [...], "subtitles"}]}]}; a text not kept is null.
JsonObject SharedKeysJson(const SharedKeys& shared);

}  // namespace rpkg::cli
