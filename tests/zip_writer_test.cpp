// The zip writer read back by a small reader of its own: the end record, the central directory,
// each local header and its data (inflated with zlib), the CRC, the modes and the fixed date
// (1980-01-01, or the one given, in the zip's own form); the same files give the same bytes.
#include "pack/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using rpkg::cli::ZipCrc32;
using rpkg::cli::ZipWriter;

// Little-endian: the bytes 50 4b give 0x4b50. The casts to uint8_t keep a byte of 0x80 or more
// from being sign-extended into the upper bits, and at() throws on an offset past the end.
std::uint32_t LE16(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b.at(at)) | static_cast<std::uint8_t>(b.at(at + 1)) << 8;
}
std::uint32_t LE32(const std::string& b, std::size_t at) {
    return LE16(b, at) | LE16(b, at + 2) << 16;
}

struct ReadEntry {
    std::string name;
    std::string data;
    std::uint32_t method = 0;
    std::uint32_t mode = 0;  // the Unix mode in the upper half of the external attributes
    std::uint32_t dosTime = 0, dosDate = 0;
};

// Negative window bits tell zlib to expect raw deflate data, without a zlib header or checksum,
// which is how a zip holds it. The output buffer has exactly the size the directory gives, so one
// Z_FINISH call must reach the stream's end and fill it.
std::string Inflate(const std::string& raw, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, size);
    inflateEnd(&z);
    return out;
}

// Reads the archive from its end record, as unzip does, checking that the local headers agree
// with the central directory.
std::vector<ReadEntry> ReadZip(const std::string& zip) {
    std::vector<ReadEntry> entries;
    // The end record is 22 bytes when it carries no archive comment, so it is looked for only at
    // that distance from the end.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(LE32(zip, end), 0x06054b50u);
    const std::uint32_t count = LE16(zip, end + 10);
    // The entries on this disk and in the whole archive must match, as they do in a one-part zip.
    EXPECT_EQ(LE16(zip, end + 8), count);
    const std::uint32_t directorySize = LE32(zip, end + 12);
    std::size_t at = LE32(zip, end + 16);
    // The directory must run right up to the end record, with no gap between them.
    EXPECT_EQ(at + directorySize, end);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(LE32(zip, at), 0x02014b50u);
        ReadEntry e;
        e.method = LE16(zip, at + 10);
        e.dosTime = LE16(zip, at + 12);
        e.dosDate = LE16(zip, at + 14);
        const std::uint32_t crc = LE32(zip, at + 16);
        const std::uint32_t packed = LE32(zip, at + 20), size = LE32(zip, at + 24);
        const std::uint32_t nameLength = LE16(zip, at + 28);
        e.mode = LE32(zip, at + 38) >> 16;
        const std::size_t local = LE32(zip, at + 42);
        e.name = zip.substr(at + 46, nameLength);
        // From "version needed" to the extra field's length, both headers say the same.
        const std::string shared = zip.substr(at + 6, 26);
        // The next directory header follows the 46 fixed bytes, the name, the extra field and the
        // entry's comment.
        at += 46 + nameLength + LE16(zip, at + 30) + LE16(zip, at + 32);

        EXPECT_EQ(LE32(zip, local), 0x04034b50u);
        // These 26 bytes cover the method, time, date, CRC, both sizes and the name and extra
        // lengths. A local header with zeros there, and the real values after the data, would fail
        // here.
        EXPECT_EQ(zip.substr(local + 4, 26), shared)
            << e.name << ": the local header differs from the directory's";
        EXPECT_EQ(zip.substr(local + 30, nameLength), e.name);
        // The data offset uses the local header's own extra length, after its 30 fixed bytes and
        // the name.
        const std::string raw = zip.substr(local + 30 + nameLength + LE16(zip, local + 28), packed);
        // Method 8 is deflate; anything else is taken as stored, and the size and CRC checks below
        // catch data that is not.
        e.data = e.method == 8 ? Inflate(raw, size) : raw;
        EXPECT_EQ(e.data.size(), size);
        EXPECT_EQ(ZipCrc32(e.data), crc) << e.name;
        entries.push_back(e);
    }
    EXPECT_EQ(at, end);
    return entries;
}

// The folder entry is written first, so file i of the list comes back from ReadZip as entry i + 1.
// Only the name "rpkg" gets the executable mode.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files,
                    std::int64_t unixTime = ZipWriter::kEarliestTime) {
    std::string zip;
    ZipWriter writer(
        [&](std::string_view bytes) {
            zip.append(bytes.data(), bytes.size());
            return true;
        },
        unixTime);
    std::string problem;
    EXPECT_TRUE(writer.AddFolder("pack", problem)) << problem;
    for (const auto& [name, data] : files) {
        EXPECT_TRUE(writer.AddFile("pack/" + name, data, name == "rpkg" ? 0755 : 0644, problem))
            << problem;
    }
    EXPECT_TRUE(writer.Finish(problem)) << problem;
    return zip;
}

TEST(ZipWriterTest, ReadsBackWithModesDateAndMethods) {
    std::string noise;
    // A fixed seed gives the same noise in every run. The multiplication wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    std::uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245 + 12345;
        noise += static_cast<char>(x >> 24);
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"text.txt", std::string(10000, 'x') + "end"},  // deflates well
        {"noise", noise},                               // does not: stored
        {"rpkg", "#!/bin/sh\n"},
    };
    const std::vector<ReadEntry> entries = ReadZip(MakeZip(files));
    ASSERT_EQ(entries.size(), files.size() + 1);
    EXPECT_EQ(entries[0].name, "pack/");
    // The mode holds the file type as well as the permissions: 040000 marks a folder, 0100000 a
    // regular file.
    EXPECT_EQ(entries[0].mode, 040755u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ReadEntry& e = entries[i + 1];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, "pack/" + files[i].first);
        EXPECT_EQ(e.data, files[i].second);
        EXPECT_EQ(e.mode, files[i].first == "rpkg" ? 0100755u : 0100644u);
        EXPECT_EQ(e.dosTime, 0u);
        EXPECT_EQ(e.dosDate, 0x21u);  // 1980-01-01
    }
    // With the folder at index 0, entry 2 is text.txt, 3 is the noise and 1 is the empty file,
    // which is stored too.
    EXPECT_EQ(entries[2].method, 8u);
    EXPECT_EQ(entries[3].method, 0u);
    EXPECT_EQ(entries[1].method, 0u);
}

TEST(ZipWriterTest, TheSameFilesGiveTheSameBytes) {
    const std::vector<std::pair<std::string, std::string>> files = {{"a", "alpha alpha alpha"},
                                                                    {"b", "beta"}};
    // Each call uses a new writer and the same default time, so a clock reading or leftover state
    // in the output would show as a difference.
    EXPECT_EQ(MakeZip(files), MakeZip(files));
}

TEST(ZipWriterTest, DatesInTheZipsFormInUtc) {
    struct Case {
        const char* when;
        std::int64_t unixTime;
        std::uint32_t date, time;  // DOS: year-1980 << 9 | month << 5 | day; h << 11 | m << 5 | s/2
    };
    // Times outside the DOS range are held to its nearest end, as 1970 and 2200 show. Seconds are
    // kept in steps of two: 57 becomes 28, which reads back as 56.
    const Case cases[] = {
        {"1980-01-01 00:00:00, the earliest", 315532800, 0x21, 0},
        {"1970-01-01, before it", 0, 0x21, 0},
        {"2000-02-29 12:34:57, seconds halved down", 951827697, 20 << 9 | 2 << 5 | 29,
         12 << 11 | 34 << 5 | 28},
        {"2023-11-14 22:13:20", 1700000000, 43 << 9 | 11 << 5 | 14, 22 << 11 | 13 << 5 | 10},
        {"2107-12-31 23:59:58, the latest", 4354819198, 127 << 9 | 12 << 5 | 31,
         23 << 11 | 59 << 5 | 29},
        {"2200, after it", 7258118400, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const rpkg::cli::DosDateTime dos = rpkg::cli::ZipDateTime(c.unixTime);
        EXPECT_EQ(dos.date, c.date);
        EXPECT_EQ(dos.time, c.time);
        // The date is checked again in the archive itself, on the folder entry as well as the
        // file.
        for (const ReadEntry& e : ReadZip(MakeZip({{"a", "alpha"}}, c.unixTime))) {
            EXPECT_EQ(e.dosDate, c.date) << e.name;
            EXPECT_EQ(e.dosTime, c.time) << e.name;
        }
    }
}

TEST(ZipWriterTest, Crc32OfTheCheckString) {
    EXPECT_EQ(ZipCrc32("123456789"), 0xCBF43926u);
    // Empty data has CRC 0, the value ReadZip also expects for the folder and the empty file.
    EXPECT_EQ(ZipCrc32(""), 0u);
}

TEST(ZipWriterTest, RefusesNamesAZipCannotHoldAndStopsWhenTheSinkFails) {
    std::string problem;
    // This sink accepts everything, so a refusal below can only come from the name.
    ZipWriter writer([](std::string_view) { return true; });
    for (const char* bad : {"", "/etc/passwd"}) {
        EXPECT_FALSE(writer.AddFile(bad, "x", 0644, problem)) << bad;
        EXPECT_NE(problem.find("cannot name a zip entry"), std::string::npos) << problem;
    }
    ZipWriter failing([](std::string_view) { return false; });
    // The name is valid here, so the failure comes from the sink returning false, and AddFile must
    // pass it on with its own message.
    EXPECT_FALSE(failing.AddFile("a", "x", 0644, problem));
    EXPECT_EQ(problem, "cannot write the archive");
}

}  // namespace
