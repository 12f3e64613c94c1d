// Writes the demo's sample: a small package (patch variant) with two movies that carry
// subtitles, a few data entries and an FXFG record; a replacement file for one entry; and a
// dictionary text that translates some of the subtitles.
//
//   rpkg_make_sample OUTDIR
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cast keeps the low eight bits of each shift, so the least significant byte goes first:
// 0x1800 is stored as 00 18 00 00.
void LE32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void LE64(std::string& s, std::uint64_t v) {
    LE32(s, static_cast<std::uint32_t>(v));
    LE32(s, static_cast<std::uint32_t>(v >> 32));
}
// Most significant byte first. Chunk lengths use this order, while the words inside a subtitle
// body go through LE32.
void BE32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The length counts the body alone, so a chunk takes body.size() + 8 bytes in the movie. The tag
// must hold at least four characters.
std::string Chunk(const char* tag, const std::string& body) {
    std::string c(tag, 4);
    BE32(c, static_cast<std::uint32_t>(body.size()));
    return c + body;
}

struct Line {
    std::uint32_t start, duration;
    std::string text;
};

// A movie: the CRID chunk, then one subtitle chunk per line (words at chunk offsets 8..28,
// language 0, time unit 1000, start, duration), with some other chunk between them.
std::string Movie(const std::vector<Line>& lines, std::vector<std::string>& keys) {
    std::string movie = Chunk("CRID", std::string(24, '\0'));
    std::uint32_t count = 0;
    for (const Line& line : lines) {
        movie += Chunk("@SFV", std::string(40, '\x11'));
        std::string body;
        // The body and the key are both filled from this one array, so the key matches the words
        // stored in the chunk.
        const std::uint32_t words[10] = {0x1800, 0, line.start * 3, 30000,      0,
                                         0,      0, 1000,           line.start, line.duration};
        for (std::uint32_t w : words) LE32(body, w);
        LE32(body, static_cast<std::uint32_t>(line.text.size() + 1));
        body += line.text;
        body.push_back('\0');
        // Rounds up to a multiple of 16 and adds 8, so that the chunk with its 8-byte header is
        // again a multiple of 16. For a text of 20 characters the body holds 40 + 4 + 21 = 65
        // bytes, grows to 80 + 8 = 88, and the chunk takes 96. The size never shrinks, so no text
        // is cut.
        body.resize((body.size() + 15) / 16 * 16 + 8, '\0');
        char key[1024];
        // The key must be made before the chunk is appended, while movie.size() is still the
        // chunk's own offset. For the first line that is 32 bytes of CRID chunk plus 48 of @SFV
        // chunk, so base=00000050h.
        std::snprintf(key, sizeof key,
                      "base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh,%08Xh,"
                      "%08Xh",
                      static_cast<unsigned>(movie.size()), static_cast<int>(count), words[0],
                      words[1], words[2], words[3], words[4], words[5], words[6], words[7],
                      words[8], words[9]);
        keys.push_back(key);
        ++count;
        movie += Chunk("@SBT", body);
    }
    return movie;
}

bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed after a short write too, and
    // a failure to flush buffered bytes also counts.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rpkg_make_sample OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<std::string> keys1, keys2;
    const std::string intro = Movie({{0, 2500, "Long ago, the kingdom was at peace."},
                                     {2500, 3000, "Then the storm came."},
                                     {5500, 2000, "We must go."}},
                                    keys1);
    const std::string ending = Movie({{0, 4000, "It is over."}, {4000, 1500, "Thank you."}}, keys2);

    std::vector<std::pair<std::uint64_t, std::string>> entries = {
        {0x0123456789ABCDEFull, intro},  {0x00000000DEADBEEFull, "TEXTURE: original title screen"},
        {0x1111222233334444ull, ""},     {0x5555666677778888ull, std::string(3000, '\x42')},
        {0x9999AAAABBBBCCCCull, ending},
    };
    std::string metadata(64, '\x20');
    // The length is given because the literal holds NULs. Replacing 16 bytes by 16 keeps the
    // metadata at 64.
    metadata.replace(20, 16, std::string("FXFG\0\0\0\0\0\0\0\0\xC9\x77\x05\x00", 16));
    const std::string patchList = "PATCH001PATCH002";

    std::string header = "GKPR";
    LE32(header, static_cast<std::uint32_t>(entries.size()));
    LE32(header, static_cast<std::uint32_t>(entries.size() * 20));
    LE32(header, static_cast<std::uint32_t>(metadata.size()));
    LE32(header, static_cast<std::uint32_t>(patchList.size() / 8));
    // Data starts behind everything written before it: 20 header bytes, 16 of patch list, 5 * 20
    // of table and 64 of metadata put the first entry at 200. The sum must cover the same parts
    // that the Write call below joins.
    std::uint64_t offset = header.size() + patchList.size() + entries.size() * 20 + metadata.size();
    std::string table, data;
    // Table and data grow in one loop, so offsets follow the order of entries. The first movie has
    // 448 bytes, which puts the second entry at 648; the empty third entry and the fourth both get
    // 678.
    for (const auto& e : entries) {
        LE64(table, e.first);
        LE64(table, offset);
        LE32(table, static_cast<std::uint32_t>(e.second.size()));
        offset += e.second.size();
        data += e.second;
    }
    ::mkdir(out.c_str(), 0755);
    ::mkdir((out + "/replacements").c_str(), 0755);
    // The mkdir results are not looked at, since a directory may exist already; one that cannot be
    // used shows up as a failed Write.
    bool ok = Write(out + "/game.pc_rpkg", header + patchList + table + metadata + data);
    ok = ok && Write(out + "/replacements/00000000DEADBEEFh", "TEXTURE: translated title screen");

    // A translation of some lines, CHI in GBK, records in the searches' byte order.
    std::vector<std::pair<std::string, std::string>> records = {
        {keys1[0],
         "\xBA\xDC\xBE\xC3\xD2\xD4\xC7\xB0\xA3\xAC\xCD\xF5\xB9\xFA\xD2\xBB\xC6\xAC"
         "\xC6\xBD\xBE\xB2\xA1\xA3"},  // 很久以前，王国一片平静。
        {keys1[2], "\xCE\xD2\xC3\xC7\xB1\xD8\xD0\xEB\xD7\xDF\xC1\xCB\xA1\xA3"},  // 我们必须走了。
        {keys2[1], "\xD0\xBB\xD0\xBB\xC4\xE3\xA1\xA3"},                          // 谢谢你。
    };
    // Sorting by key mixes the two movies: the bases are 50h and 170h from the first and D0h from
    // the second, so the second movie's record lands in the middle. The numbers below are given
    // after the sort.
    std::sort(records.begin(), records.end());
    std::string dict = "Sample translation\r\n\r\n\r\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%08zu", i);
        dict +=
            "\r\nzelkt_res_No." + std::string(number) + "\r\nzelkt_res_ENG_Start\r\n" +
            records[i].first + "\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\n" +
            records[i].second +
            "\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n";
    }
    dict += "\r\n\r\n\r\nzelkt_res_All_End\r\n";
    ok = ok && Write(out + "/translation.txt", dict);
    if (!ok) {
        std::fprintf(stderr, "rpkg_make_sample: cannot write the sample into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
