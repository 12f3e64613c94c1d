/*
 * Lays out packages byte by byte and models separately what a rebuild should turn them into.
 * BuildPackage and ExpectedRebuild share the header and table writers, but each works out its own
 * offsets, which must agree with the order in which it appends the data. The model drops the gap,
 * patches the metadata and swaps or rewrites entry data. Size words come from the test entry
 * rather than from its data, so a test can give them any value.
 */
#include "support/package_builder.h"

#include <cstdio>

namespace rpkgtest {

using rpkgpatch::PackageVariant;

void PutLE32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutLE64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetLE32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over the bytes
    // already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}
std::uint64_t GetLE64(const std::string& s, std::size_t at) {
    return GetLE32(s, at) | (std::uint64_t{GetLE32(s, at + 4)} << 32);
}
void SetLE32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void SetLE64(std::string& s, std::size_t at, std::uint64_t v) {
    SetLE32(s, at, static_cast<std::uint32_t>(v));
    SetLE32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
}

std::size_t TablePosition(const TestPackage& p) {
    // The plain header is the magic and three words, 16 bytes; the patch variant adds a count word
    // and the list itself.
    return p.variant == PackageVariant::kPatch ? 20 + p.patchList.size() : 16;
}

namespace {

std::string Header(const TestPackage& p) {
    std::string h = "GKPR";
    PutLE32(h, static_cast<std::uint32_t>(p.entries.size()));
    PutLE32(h, static_cast<std::uint32_t>(p.entries.size() * 20));
    PutLE32(h, static_cast<std::uint32_t>(p.metadata.size()));
    if (p.variant == PackageVariant::kPatch) {
        // The count is in 8-byte items while the list is appended whole, so its length should be a
        // multiple of 8 for the two to agree.
        PutLE32(h, static_cast<std::uint32_t>(p.patchList.size() / 8));
        h += p.patchList;
    }
    return h;
}

// Writes 20 bytes per entry: hash, offset and size word. Both vectors must hold one element per
// entry, in entry order.
std::string Table(const TestPackage& p, const std::vector<std::uint64_t>& offsets,
                  const std::vector<std::uint32_t>& sizes) {
    std::string t;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        PutLE64(t, p.entries[i].hash);
        PutLE64(t, offsets[i]);
        PutLE32(t, sizes[i]);
    }
    return t;
}

std::string PatchedMetadata(std::string m) {
    // The explicit length is needed because the pattern contains NUL bytes, at which a plain
    // literal would end.
    static const std::string head("FXFG\0\0\0\0\0\0\0\0\xC9\x77\x05\x00", 16);
    for (std::size_t at = 0; at + 16 <= m.size(); ++at) {
        if (m.compare(at, 16, head) == 0) {
            // Only the last four bytes of the first match change, to 00 01 00 01; the table keeps
            // its length, so offsets computed from it still hold.
            SetLE32(m, at + 12, 0x01000100u);
            break;
        }
    }
    return m;
}

}  // namespace

std::string BuildPackage(const TestPackage& p) {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> sizes;
    // Data starts after everything else: a plain package with two entries, 10 metadata bytes and
    // no gap starts its data at 16 + 40 + 10 = 66. If the first entry has 5 bytes, the second is
    // at 71.
    std::uint64_t at = TablePosition(p) + p.entries.size() * 20 + p.metadata.size() + p.gap.size();
    for (const TestEntry& e : p.entries) {
        offsets.push_back(at);
        sizes.push_back(e.size);
        at += e.data.size();
    }
    std::string out = Header(p) + Table(p, offsets, sizes) + p.metadata + p.gap;
    for (const TestEntry& e : p.entries) out += e.data;
    return out;
}

std::string MetadataWithFxfg(std::size_t size, std::size_t recordAt) {
    std::string m(size, '\x5A');
    const std::string record("FXFG\0\0\0\0\0\0\0\0\xC9\x77\x05\x00", 16);
    m.replace(recordAt, record.size(), record);
    // A record placed near the end makes the string grow, and this cuts it back: size 20 with
    // recordAt 10 keeps only the record's first 10 bytes. A recordAt beyond size throws in
    // replace.
    m.resize(size);
    return m;
}

std::string ExpectedRebuild(const TestPackage& p,
                            const std::map<std::uint64_t, std::string>& replacements,
                            const std::function<std::string(const std::string&)>& rewriteMovie) {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> sizes;
    std::string data;
    const std::uint64_t base = TablePosition(p) + p.entries.size() * 20 + p.metadata.size();
    for (const TestEntry& e : p.entries) {
        offsets.push_back(base + data.size());
        sizes.push_back(e.size);
        // An entry without data keeps its size word and takes the current offset, even when a
        // replacement exists for its hash.
        if (e.data.empty()) continue;
        const auto r = replacements.find(e.hash);
        // A replacement wins over the movie rewrite, and an empty one counts as none.
        if (r != replacements.end() && !r->second.empty()) {
            data += r->second;
            // The new length goes in with the top bit set, so 5 bytes give 0x80000005. A rewritten
            // movie keeps its old size word, though later offsets follow its new length.
            sizes.back() = static_cast<std::uint32_t>(r->second.size()) | 0x80000000u;
        } else if (rewriteMovie && e.data.size() >= 4 && e.data.compare(0, 4, "CRID") == 0) {
            data += rewriteMovie(e.data);
        } else {
            data += e.data;
        }
    }
    return Header(p) + Table(p, offsets, sizes) + PatchedMetadata(p.metadata) + data;
}

std::string ReplacementName(std::uint64_t hash) {
    char name[24];
    // Sixteen digits, the "h" and the NUL take 18 of the 24 bytes; hash 0xAB gives
    // "00000000000000ABh".
    std::snprintf(name, sizeof name, "%016llXh", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace rpkgtest
