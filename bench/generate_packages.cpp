// Generates realistic benchmark packages, deterministic from a seed.
//
//   rpkg_bench_gen SCENARIO OUTDIR [SEED]
//
// Scenarios:
//   mixed  1 GiB in 20,000 entries of mixed sizes (most small, a few tens of MB), 5% of them
//          movies with subtitle chunks; a dictionary of 50,000 records that translates half of
//          the subtitle keys; 200 replacement files.
//   tiny   200,000 entries of 64 bytes to 4 KB.
//   movie  one 512 MB movie with 200,000 subtitle chunks; a dictionary for half of its keys.
//
// Writes OUTDIR/package (plain variant), OUTDIR/dict.txt and OUTDIR/replacements/.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "support/dict_builder.h"

namespace {

// A xorshift generator that every generating function takes by reference, so one sequence runs
// through the whole package. An added, dropped or reordered draw changes all that is generated
// after it, even with the same seed.
class Random {
  public:
    // The + 1 makes seed 0 start from state 1: a zero state would stay zero through every shift
    // and xor.
    explicit Random(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Each step is invertible and the state itself is returned, so a value comes back only when
    // the cycle closes; entry hashes drawn in one run are therefore distinct.
    std::uint64_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // The remainder lies in 0 to n - 1, so n must not be 0.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    // Both ends are included; lo must not exceed hi, and the full 32-bit range would wrap the
    // count to 0.
    std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }

  private:
    std::uint64_t s_;
};

void PutLE32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void PutLE64(std::string& s, std::uint64_t v) {
    PutLE32(s, static_cast<std::uint32_t>(v));
    PutLE32(s, static_cast<std::uint32_t>(v >> 32));
}
// Chunk lengths inside a movie are big-endian, while the package table and the subtitle fields are
// little-endian.
void PutBE32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Appends n random bytes, one draw for every eight. The last copy is cut to what remains: n = 20
// takes three draws and copies 8, 8 and 4 bytes.
void Fill(std::string& s, std::size_t n, Random& rnd) {
    const std::size_t start = s.size();
    s.resize(start + n);
    for (std::size_t i = start; i < s.size(); i += 8) {
        const std::uint64_t v = rnd.Next();
        std::memcpy(&s[i], &v, std::min<std::size_t>(8, s.size() - i));
    }
}

// A movie: the CRID chunk, then subtitle chunks with video-like chunks between them, up to
// about `bytes` long.
std::string Movie(std::uint32_t chunks, std::size_t bytes, Random& rnd) {
    std::string m("CRID", 4);
    PutBE32(m, 24);
    m.append(24, '\0');
    // The bytes each subtitle may claim, with a movie of no chunks kept from dividing by zero. 512
    // MiB over 200,000 chunks gives 2684, hence a video body of 2604 rounded down to 2592 bytes.
    // At 80 or less the video chunk is left out.
    const std::size_t filler = chunks == 0 ? 0 : bytes / chunks;
    for (std::uint32_t i = 0; i < chunks; ++i) {
        if (filler > 80) {
            const std::size_t n = (filler - 80) & ~std::size_t{15};
            m += "@SFV";
            PutBE32(m, static_cast<std::uint32_t>(n));
            Fill(m, n, rnd);
        }
        std::string body;
        const std::uint32_t start = i * 2000;
        // A braced list is evaluated left to right, so the two draws have a fixed order.
        const std::uint32_t words[10] = {0x1800, 0,     rnd.Below(1u << 30),   30000, 0, 0, 0,
                                         1000,   start, 1500 + rnd.Below(3000)};
        for (std::uint32_t w : words) PutLE32(body, w);
        const std::string text = "Line " + std::to_string(i) + " of the subtitles, spoken here.";
        // The stored length counts the terminating zero, which the padding below supplies.
        PutLE32(body, static_cast<std::uint32_t>(text.size() + 1));
        body += text;
        body.resize((body.size() + 1 + 15) / 16 * 16 + 8, '\0');
        m += "@SBT";
        PutBE32(m, static_cast<std::uint32_t>(body.size()));
        m += body;
    }
    return m;
}

// Takes the keys from the library's own chunk walk instead of formatting them here, so the
// dictionary gets exactly the keys that walk reports, in movie order.
std::vector<std::string> KeysOf(const std::string& movie) {
    rpkgpatch::ByteBuffer buffer(static_cast<std::uint32_t>(movie.size()));
    std::memcpy(buffer.data, movie.data(), movie.size());
    std::vector<std::string> keys;
    rpkgpatch::ForEachSubtitleChunk(
        buffer, [&](const rpkgpatch::SubtitleChunk& c) { keys.push_back(c.key); });
    return keys;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

// Entries stay in memory until all are made, because the table in front of the data needs every
// size.
struct Entry {
    std::uint64_t hash;
    std::string data;
};

// Writes the package without holding it twice: header and table first, then the data.
bool WritePackage(const std::string& path, const std::vector<Entry>& entries) {
    const std::string metadata = [] {
        std::string m(256, ' ');
        // The explicit length is needed: without it the string would end at the first zero byte.
        m.replace(100, 16, std::string("FXFG\0\0\0\0\0\0\0\0\xC9\x77\x05\x00", 16));
        return m;
    }();
    std::string head = "GKPR";
    PutLE32(head, static_cast<std::uint32_t>(entries.size()));
    PutLE32(head, static_cast<std::uint32_t>(entries.size() * 20));
    PutLE32(head, static_cast<std::uint32_t>(metadata.size()));
    // Offsets count from the start of the file: 16 header bytes, 20 per table row, then the
    // metadata. With 20,000 entries the first data byte is at 16 + 400,000 + 256 = 400,272.
    std::uint64_t offset = 16 + entries.size() * 20 + metadata.size();
    for (const Entry& e : entries) {
        PutLE64(head, e.hash);
        PutLE64(head, offset);
        PutLE32(head, static_cast<std::uint32_t>(e.data.size()));
        offset += e.data.size();
    }
    head += metadata;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    for (const Entry& e : entries) {
        // After a failure the remaining entries are skipped, but the file is still closed below.
        ok = ok && std::fwrite(e.data.data(), 1, e.data.size(), f) == e.data.size();
    }
    return std::fclose(f) == 0 && ok;
}

std::string DictionaryText(std::vector<std::pair<std::string, std::string>> records) {
    // Sorting brings equal keys together for std::unique, which keeps the first, the one with the
    // smallest translation. Duplicates thus make the dictionary shorter than the record count
    // asked for.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  records.end());
    std::vector<rpkgpatch::dicttest::DictRecord> rows;
    for (auto& [eng, chi] : records) rows.push_back({std::move(eng), std::move(chi), "bench"});
    return rpkgpatch::dicttest::DictText(rows, "Benchmark dictionary\r\n\r\n\r\n");
}

// A GBK translation of some length.
std::string Translation(Random& rnd) {
    std::string t;
    const std::uint32_t chars = rnd.Between(4, 30);
    for (std::uint32_t i = 0; i < chars; ++i) {
        const auto lead = static_cast<std::uint32_t>(0xB0 + rnd.Below(0x28));
        auto trail = static_cast<std::uint32_t>(0xA1 + rnd.Below(0x5D));
        // The row D7 ends at F9: D7FA-D7FE are no characters.
        if (lead == 0xD7 && trail > 0xF9) trail -= 0x20;
        t.push_back(static_cast<char>(lead));
        t.push_back(static_cast<char>(trail));
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rpkg_bench_gen mixed|tiny|movie OUTDIR [SEED]\n");
        return 2;
    }
    const std::string scenario = argv[1];
    const std::string out = argv[2];
    Random rnd(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    ::mkdir(out.c_str(), 0755);
    ::mkdir((out + "/replacements").c_str(), 0755);

    std::vector<Entry> entries;
    std::vector<std::string> keys;
    std::size_t dictRecords = 0;
    std::size_t replacementFiles = 0;
    if (scenario == "mixed") {
        constexpr std::uint32_t kEntries = 20000;
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            Entry e{rnd.Next(), {}};
            if (i % 20 == 7) {  // 5% movies, about 100 subtitle chunks each
                e.data = Movie(rnd.Between(60, 140), rnd.Between(8, 40) * 1024, rnd);
                const std::vector<std::string> k = KeysOf(e.data);
                keys.insert(keys.end(), k.begin(), k.end());
            } else if (i % 2000 == 1000) {  // ten large entries of tens of MB
                Fill(e.data, rnd.Between(30, 50) << 20, rnd);
            } else {
                // Sizes run from 1 byte (1024 - 1023) to 48 KiB, so no entry is empty.
                Fill(e.data, rnd.Between(1, 48) * 1024 - rnd.Below(1024), rnd);
            }
            entries.push_back(std::move(e));
        }
        dictRecords = 50000;
        replacementFiles = 200;
    } else if (scenario == "tiny") {
        for (std::uint32_t i = 0; i < 200000; ++i) {
            Entry e{rnd.Next(), {}};
            Fill(e.data, rnd.Between(64, 4096), rnd);
            entries.push_back(std::move(e));
        }
    } else if (scenario == "movie") {
        Entry e{rnd.Next(), Movie(200000, 512u << 20, rnd)};
        // The keys must be read before the entry is moved into the list.
        keys = KeysOf(e.data);
        entries.push_back(std::move(e));
        dictRecords = keys.size() / 2;
    } else {
        std::fprintf(stderr, "rpkg_bench_gen: unknown scenario %s\n", scenario.c_str());
        return 2;
    }

    // Half of the keys translated (every second one), up to the record count.
    std::vector<std::pair<std::string, std::string>> records;
    for (std::size_t i = 0; i < keys.size() && records.size() < dictRecords; i += 2) {
        records.emplace_back(keys[i], Translation(rnd));
    }
    // Tops the dictionary up when the movies gave too few keys. In the tiny scenario the count is
    // 0, so the dictionary has no records.
    for (std::size_t i = 0; records.size() < dictRecords; ++i) {  // keys no movie has
        records.emplace_back("base=unused," + std::to_string(i), Translation(rnd));
    }
    bool ok = WriteFile(out + "/dict.txt", DictionaryText(std::move(records)));
    for (std::size_t i = 0; i < replacementFiles; ++i) {
        // An entry may be drawn twice; the later file then overwrites the earlier, leaving fewer
        // than 200.
        const Entry& e = entries[rnd.Below(static_cast<std::uint32_t>(entries.size()))];
        char name[64];
        // The name is the entry's table hash as 16 hex digits and an h, which ties the file to the
        // entry it replaces.
        std::snprintf(name, sizeof name, "/replacements/%016llXh",
                      static_cast<unsigned long long>(e.hash));
        std::string bytes;
        Fill(bytes, rnd.Between(512, 64 * 1024), rnd);
        ok = ok && WriteFile(out + name, bytes);
    }
    ok = ok && WritePackage(out + "/package", entries);
    // A directory that could not be made also ends here, through the failed writes into it.
    if (!ok) {
        std::fprintf(stderr, "rpkg_bench_gen: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::size_t largest = 0;
    for (const Entry& e : entries) largest = std::max(largest, e.data.size());
    std::printf("%s: %zu entries, largest %zu bytes, %zu subtitle keys\n", scenario.c_str(),
                entries.size(), largest, keys.size());
    return 0;
}
