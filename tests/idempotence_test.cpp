// Idempotence of the rebuild, as a property over generated packages: once a package has been
// rebuilt (with or without replacements and a dictionary), rebuilding it again with no
// replacements and no dictionary gives the same bytes. The packages are drawn from fixed seeds:
// both variants, patch lists, gaps before the data, empty entries, plain data, and movies with
// subtitles, with chunks that run into the zero reserve and with malformed chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_patcher.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace mt = rpkgpatch::movietest;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

std::string AsString(const mt::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    bool Chance(std::uint32_t percent) { return Below(100) < percent; }

    std::string Bytes(std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(Below(256));
        // Data that starts like a movie is made by Movie() only.
        if (n >= 4 && s.compare(0, 4, "CRID") == 0) s[0] = 'X';
        return s;
    }

    std::string Movie() {
        mt::Bytes movie = mt::MakeCridChunk();
        const std::uint32_t chunks = Below(6);
        for (std::uint32_t c = 0; c < chunks; ++c) {
            if (Chance(60)) {
                mt::SubtitleSpec spec{};
                for (std::uint32_t& w : spec.words) w = Below(4) == 0 ? 0 : Below(100000);
                spec.words[6] = Chance(85) ? 0 : 1;  // a language other than 0 is not eligible
                spec.text = "line " + std::to_string(Below(1000));
                spec.padding = Below(24);
                movie = mt::Concat({movie, mt::MakeSubtitle(spec)});
            } else {
                movie = mt::Concat({movie, mt::MakeChunk("@SFV", mt::TextBytes(Bytes(Below(40))))});
            }
        }
        switch (Below(5)) {
            case 0:  // the last chunk runs into the zero reserve
                movie = mt::Concat(
                    {movie, mt::MakeChunkDeclaring("@SFV", 16 + Below(24), mt::Zeros(16))});
                break;
            case 1:  // a chunk that declares more than the reserve holds
                movie = mt::Concat(
                    {movie, mt::MakeChunkDeclaring("@SBT", 0xFFFFFFF0u, mt::Zeros(Below(70)))});
                break;
            default:
                break;
        }
        return AsString(movie);
    }

    TestPackage Package() {
        TestPackage p;
        p.variant = Chance(50) ? PackageVariant::kPlain : PackageVariant::kPatch;
        if (p.variant == PackageVariant::kPatch) p.patchList = Bytes(8 * Below(4));
        const std::size_t metadataSize = 16 + Below(48);
        p.metadata = Chance(70) ? MetadataWithFxfg(metadataSize, Below(metadataSize - 15))
                                : Bytes(metadataSize);
        if (Chance(30)) p.gap = Bytes(1 + Below(20));
        const std::uint32_t count = Below(12);
        for (std::uint32_t i = 0; i < count; ++i) {
            TestEntry e;
            e.hash = (std::uint64_t{rng_()} << 32) | rng_();
            e.size = static_cast<std::uint32_t>(rng_());
            const std::uint32_t kind = Below(10);
            if (kind < 2) {
                e.data = "";
            } else if (kind < 5) {
                e.data = Movie();
            } else {
                e.data = Bytes(Below(3) == 0 ? Below(4) : Below(300));
            }
            p.entries.push_back(e);
        }
        return p;
    }

  private:
    std::mt19937 rng_;
};

// The subtitle keys of every movie of the package, each with a translation.
mt::Records Translations(const TestPackage& p) {
    mt::Records records;
    for (const TestEntry& e : p.entries) {
        if (e.data.size() < 4 || e.data.compare(0, 4, "CRID") != 0) continue;
        rpkgpatch::ByteBuffer movie(static_cast<std::uint32_t>(e.data.size()));
        std::memcpy(movie.data, e.data.data(), e.data.size());
        rpkgpatch::ForEachSubtitleChunk(movie, [&](const rpkgpatch::SubtitleChunk& c) {
            if (c.keyIndex % 2 == 0) {
                records.emplace_back(c.key, "\xD2\xEB\xCE\xC4 " + std::to_string(records.size()));
            }
        });
    }
    return records;
}

class Idempotence : public ::testing::Test {
  protected:
    // Rebuilds the package file in dir once; a dictionary and replacements are used when
    // given.
    static std::string Rebuild(const TempDir& dir, PackageVariant variant,
                               const std::string& dictText = "",
                               const std::map<std::uint64_t, std::string>& replacements = {}) {
        const std::string package = dir / "package", temp = dir / "package.tmp",
                          dict = dir / "dict.txt", folder = dir / "replacements";
        rpkgpatch::PatchRequest req{variant, package.c_str(), nullptr, temp.c_str(), nullptr};
        if (!dictText.empty()) {
            WriteBytes(dict, dictText);
            req.dictPath = dict.c_str();
        }
        if (!replacements.empty()) {
            MakeDir(folder);
            for (const auto& [hash, bytes] : replacements) {
                WriteBytes(folder + "/" + ReplacementName(hash), bytes);
            }
            req.replacementFolder = folder.c_str();
        }
        const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, nullptr);
        EXPECT_EQ(r.status, PatchStatus::kDone) << r.message;
        EXPECT_FALSE(Exists(temp));
        const std::string bytes = ReadBytes(package);
        EXPECT_EQ(bytes.size(), r.bytesWritten);
        return bytes;
    }
};

TEST_F(Idempotence, RebuildingARebuiltPackageChangesNothing) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed);
        const TestPackage p = gen.Package();
        TempDir dir;
        WriteBytes(dir / "package", BuildPackage(p));

        // Every other package is first rebuilt as a translator would: some entries replaced,
        // some subtitles translated.
        std::map<std::uint64_t, std::string> replacements;
        std::string dictText;
        if (seed % 2 == 0) {
            for (const TestEntry& e : p.entries) {
                if (gen.Chance(30)) replacements[e.hash] = gen.Bytes(1 + gen.Below(50));
            }
            const mt::Records records = Translations(p);
            if (!records.empty()) dictText = mt::DictionaryText(records);
        }
        const std::string first = Rebuild(dir, p.variant, dictText, replacements);
        if (dictText.empty() && replacements.empty()) {
            // The first rebuild itself is the model's.
            ASSERT_EQ(first, ExpectedRebuild(p, {}, [](const std::string& movie) {
                          rpkgpatch::ByteBuffer in(static_cast<std::uint32_t>(movie.size()));
                          std::memcpy(in.data, movie.data(), movie.size());
                          rpkgpatch::MVTStringDict none;
                          const rpkgpatch::RewrittenMovie out =
                              rpkgpatch::MovieSubtitleRewriter(in, none);
                          return std::string(reinterpret_cast<const char*>(out.output.data),
                                             out.outputLength);
                      }));
        }
        const std::string second = Rebuild(dir, p.variant);
        ASSERT_EQ(second, first);
        ASSERT_EQ(Rebuild(dir, p.variant), first);
    }
}

// The one field a plain rebuild still changes: each rebuild patches the first FXFG record that
// still holds the old word, so a metadata table with two of them changes once more, and then
// never again.
TEST_F(Idempotence, SecondFxfgRecordIsPatchedByTheNextRebuild) {
    TestPackage p;
    p.metadata = MetadataWithFxfg(64, 4);
    p.metadata.replace(36, 16, MetadataWithFxfg(16, 0));
    p.entries = {{7, "data", 4}};
    TempDir dir;
    WriteBytes(dir / "package", BuildPackage(p));
    const std::string first = Rebuild(dir, p.variant);
    const std::string second = Rebuild(dir, p.variant);
    const std::size_t metadataAt = TablePosition(p) + 20;
    EXPECT_EQ(first.compare(metadataAt + 4 + 12, 4, std::string("\x00\x01\x00\x01", 4)), 0);
    EXPECT_EQ(first.compare(metadataAt + 36 + 12, 4, std::string("\xC9\x77\x05\x00", 4)), 0);
    std::string expected = first;
    expected.replace(metadataAt + 36 + 12, 4, std::string("\x00\x01\x00\x01", 4));
    EXPECT_EQ(second, expected);
    EXPECT_EQ(Rebuild(dir, p.variant), second);
}

}  // namespace
