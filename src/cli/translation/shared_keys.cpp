// The tally of keys shared by different texts: an open-addressed table of key hashes beside the
// few keys it lists, and the listing and JSON every command gives of it.
#include "translation/shared_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "terminal/terminal.h"
#include "translation/package_subtitles.h"

namespace rpkg::cli {
namespace {

// The listing of the commands: the first keys, all of them with -v.
constexpr std::size_t kKeysListed = 50;

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    return x;
}

// A 64-bit hash of the bytes, eight at a time. Two keys of a million collide with a chance of
// about 3 in 100 million; the same holds for two texts of one key. Never 0, which marks a free
// slot.
std::uint64_t HashOf(const char* bytes, std::size_t length) {
    std::uint64_t h = Mix(length + 0x9E3779B97F4A7C15u);
    std::size_t at = 0;
    for (; length - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        h = Mix(h ^ word) + 0x9E3779B97F4A7C15u;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + at, length - at);
    h = Mix(h ^ tail ^ (std::uint64_t{length - at} << 59));
    return h == 0 ? 1 : h;
}

std::string Entries(const std::vector<std::uint64_t>& entries) {
    std::string out;
    for (std::uint64_t hash : entries) {
        if (!out.empty()) out += ", ";
        out += "entry " + rpkgpatch::ReplacementFileName(hash);
    }
    return out;
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

SharedKeys::SharedKeys(std::size_t listed) : listLimit_(listed), slots_(1024) {}

SharedKeys::Slot& SharedKeys::Find(std::uint64_t keyHash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = keyHash & mask;; i = (i + 1) & mask) {
        if (slots_[i].keyHash == keyHash || slots_[i].keyHash == 0) return slots_[i];
    }
}

// Doubles the table when it is 70 % full, so that a probe ends after a few slots.
void SharedKeys::Grow() {
    if ((used_ + 1) * 10 < slots_.size() * 7) return;
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.keyHash != 0) Find(s.keyHash) = s;
    }
}

void SharedKeys::Reserve(std::size_t keys) {
    if (used_ != 0) return;
    std::size_t size = slots_.size();
    while (keys * 10 >= size * 7) size *= 2;
    if (size != slots_.size()) slots_.assign(size, Slot{});
}

void SharedKeys::PutEntry(Text& t, std::uint64_t entryHash) {
    t.entries.push_back(entryHash);
    ++t.subtitles;
}

// The slot's key has just met a second text.
void SharedKeys::Found(Slot& slot, const std::string& key) {
    slot.state = kShared;
    ++keys_;
    subtitles_ += slot.subtitles;
    if (listed_.size() >= listLimit_) return;
    slot.state = kFirstListed + static_cast<std::uint32_t>(listed_.size());
    Key k;
    k.key = key;
    Text first;
    first.kept = false;
    first.subtitles = slot.subtitles - 1;
    k.texts.push_back(std::move(first));
    listed_.push_back(std::move(k));
    foundAt_.push_back(added_);
    earlier_.push_back(0);
}

void SharedKeys::Add(std::uint64_t entryHash, const std::string& key, const char* text,
                     std::size_t textLength) {
    ++added_;
    Grow();
    const std::uint64_t keyHash = HashOf(key.data(), key.size());
    const std::uint64_t textHash = HashOf(text, textLength);
    Slot& slot = Find(keyHash);
    if (slot.keyHash == 0) {
        slot.keyHash = keyHash;
        slot.textHash = textHash;
        slot.subtitles = 1;
        ++used_;
        return;
    }
    if (slot.subtitles < UINT32_MAX) ++slot.subtitles;
    if (slot.state == kNotShared) {
        if (textHash == slot.textHash) return;
        Found(slot, key);
    } else {
        ++subtitles_;
    }
    if (slot.state < kFirstListed) return;
    Key& k = listed_[slot.state - kFirstListed];
    if (k.key != key) return;  // another key of the same hash
    if (textHash == slot.textHash) {
        PutEntry(k.texts.front(), entryHash);
        return;
    }
    const std::string_view bytes(text, textLength);
    for (std::size_t i = 1; i < k.texts.size(); ++i) {
        if (k.texts[i].gbk == bytes) {
            PutEntry(k.texts[i], entryHash);
            return;
        }
    }
    Text t;
    t.gbk.assign(text, textLength);
    PutEntry(t, entryHash);
    k.texts.push_back(std::move(t));
}

bool SharedKeys::NeedsSecondLook() const {
    return std::any_of(listed_.begin(), listed_.end(),
                       [](const Key& k) { return !k.texts.front().kept; });
}

bool SharedKeys::AddAgain(std::uint64_t entryHash, const std::string& key, const char* text,
                          std::size_t textLength) {
    // The keys were found shared in walk order, so the last to be found is the last listed.
    const std::uint64_t place = ++addedAgain_;
    const std::uint64_t last = foundAt_.empty() ? 0 : foundAt_.back();
    if (place >= last) return false;
    const bool more = place + 1 < last;
    const Slot& slot = Find(HashOf(key.data(), key.size()));
    if (slot.state < kFirstListed) return more;
    const std::size_t index = slot.state - kFirstListed;
    Key& k = listed_[index];
    if (k.key != key || place >= foundAt_[index]) return more;
    // Before the key was found shared, every subtitle with it had the first text; they go
    // before those the first look saw after, and were counted by it.
    Text& first = k.texts.front();
    if (!first.kept) {
        first.gbk.assign(text, textLength);
        first.kept = true;
    }
    first.entries.insert(first.entries.begin() + static_cast<std::ptrdiff_t>(earlier_[index]++),
                         entryHash);
    return more;
}

std::size_t SharedKeysToList() {
    return Verbose() ? SIZE_MAX : kKeysListed;
}

Status TallySharedKeys(const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                       SharedKeys& out) {
    Status walked = WalkSubtitles(
        info, skip, [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            out.Add(e.hash, chunk.key, reinterpret_cast<const char*>(chunk.text), chunk.textLength);
        });
    if (!walked) return walked;
    return LookAgain(info, skip, out);
}

Status LookAgain(const rpkgpatch::PackageInfo& info, const std::vector<bool>& skip,
                 SharedKeys& out) {
    if (!out.NeedsSecondLook()) return {};
    // The second look ends where the last listed key was found shared.
    struct Enough {};
    try {
        return WalkSubtitles(
            info, skip, [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
                if (!out.AddAgain(e.hash, chunk.key, reinterpret_cast<const char*>(chunk.text),
                                  chunk.textLength)) {
                    throw Enough{};
                }
            });
    } catch (const Enough&) {
        return {};
    }
}

std::vector<std::string> SharedKeysLines(const SharedKeys& shared) {
    std::vector<std::string> lines;
    if (shared.Keys() == 0) return lines;
    lines.push_back(Counted(shared.Keys(), "key is", "keys are") +
                    " shared by different texts; one translation will show for all of them:");
    for (const SharedKeys::Key& k : shared.Listed()) {
        lines.push_back("  key " + Quote(k.key) + ":");
        for (const SharedKeys::Text& t : k.texts) {
            std::string line = "    ";
            if (t.kept) {
                line += Quote(t.gbk) + ": " + Entries(t.entries);
            } else {
                line += "a text not kept: " +
                        Counted(t.subtitles - t.entries.size(), "subtitle", "subtitles") +
                        " before the key was found shared";
                if (!t.entries.empty()) line += ", then " + Entries(t.entries);
            }
            lines.push_back(line);
        }
    }
    if (shared.Keys() > shared.Listed().size()) {
        lines.push_back("  ... and " +
                        Counted(shared.Keys() - shared.Listed().size(), "more key", "more keys") +
                        " (-v lists them all)");
    }
    return lines;
}

void NoteSharedKeys(RunListener& listener, const SharedKeys& shared) {
    const std::vector<std::string> lines = SharedKeysLines(shared);
    if (lines.empty()) return;
    std::string message = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) message += "\n" + lines[i];
    listener.Note(message);
}

JsonObject SharedKeysJson(const SharedKeys& shared) {
    JsonArray listed;
    for (const SharedKeys::Key& k : shared.Listed()) {
        JsonArray texts;
        for (const SharedKeys::Text& t : k.texts) {
            JsonArray entries;
            for (std::uint64_t hash : t.entries) {
                entries.String(rpkgpatch::ReplacementFileName(hash));
            }
            JsonObject text;
            if (t.kept) {
                text.Gbk("text", t.gbk);
            } else {
                text.Null("text");
            }
            texts.Object(text.Array("entries", entries).Number("subtitles", t.subtitles));
        }
        listed.Object(JsonObject().Gbk("key", k.key).Array("texts", texts));
    }
    return JsonObject()
        .Number("keys", shared.Keys())
        .Number("subtitles", shared.Subtitles())
        .Array("listed", listed);
}

}  // namespace rpkg::cli
