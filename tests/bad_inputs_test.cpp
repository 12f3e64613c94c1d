// The "must refuse" collection in tests/data/bad: every file goes through the entry that reads
// its kind, which must turn it away with the message MANIFEST gives and change nothing (a
// movie, which has no refusal, must keep its output inside the buffer). MANIFEST says what
// each kind's expectation means.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package/host_console.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"
#include "translation/exchange_formats.h"

namespace {

using namespace rpkgtest;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

// Makes one parameterised test from each line of MANIFEST, and the kind on that line chooses the
// helper that feeds the file to its reader. The helpers check the message and also what is left
// afterwards: files on disk, dictionary entries, parsed records or the bytes behind the output.
// The list is read when the tests are registered, so a manifest that cannot be opened gives no
// cases; the separate manifest test catches that and compares the list with the folder.
std::string BadDir() {
    // The path is the one the compiler was given; if it is relative, the tests have to run from
    // the folder it is relative to.
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of("/\\")) + "/data/bad";
}

struct BadInput {
    std::string name;
    std::string kind;
    std::string expectation;
};

// GoogleTest finds this by its name and the argument's namespace, and uses it to show the
// parameter in failure messages.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name << " (" << c.kind << ")";
}

std::vector<BadInput> LoadManifest() {
    std::vector<BadInput> cases;
    std::ifstream in(BadDir() + "/MANIFEST");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        BadInput c;
        // Skipping the blanks here lets getline take the rest of the line, spaces included: "a.bin
        // plain bad size" gives a.bin, plain and "bad size".
        fields >> c.name >> c.kind >> std::ws;
        std::getline(fields, c.expectation);
        cases.push_back(c);
    }
    return cases;
}

std::string TestName(const ::testing::TestParamInfo<BadInput>& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores, and names must be unique: a-b.bin
    // and a_b.bin would both become a_b_bin and clash. The cast is needed because isalnum is
    // undefined for negative values.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
  protected:
    std::string Bytes() const { return ReadBytes(BadDir() + "/" + GetParam().name); }

    void Package(PackageVariant variant);
    void DictText();
    void DictBinary();
    void Exchange(bool csv);
    void Movie();

    TempDir dir;
};

// Only entries is filled by the observer call; messages is set by the test from the result.
struct ConsoleRecorder : rpkgpatch::PatchObserver {
    std::string messages;
    std::uint32_t entries = 0;
    void OnEntry(std::uint32_t, std::uint32_t) override { ++entries; }
};

void BadInputTest::Package(PackageVariant variant) {
    const std::string original = Bytes();
    const std::string package = dir / "package", folder = dir / "replacements",
                      temp = dir / "package.tmp", dict = dir / "dict.txt";
    // The patcher works on a copy, so a wrongly accepted file cannot alter the collection.
    WriteBytes(package, original);
    MakeDir(folder);
    const std::string replacement = folder + "/" + ReplacementName(0x1111);
    WriteBytes(replacement, "replacement");
    WriteBytes(dict, "dictionary");

    ConsoleRecorder console;
    // The request holds bare pointers into these strings, which have to outlive the call.
    const rpkgpatch::PatchRequest req{variant, package.c_str(), folder.c_str(), temp.c_str(),
                                      dict.c_str()};
    const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, &console);
    console.messages = rpkgpatch::FatalConsoleLine(r);
    EXPECT_NE(r.status, PatchStatus::kDone);
    EXPECT_NE(r.status, PatchStatus::kReplaceFailed);
    // The path stands as PACKAGE in the expectation.
    std::string message = r.message;
    // The temporary path begins with the package's path, so it turns into PACKAGE.tmp. The loop
    // ends because the replacement does not contain the path.
    for (std::size_t at; (at = message.find(package)) != std::string::npos;) {
        message.replace(at, package.size(), "PACKAGE");
    }
    EXPECT_NE(message.find(GetParam().expectation), std::string::npos) << message;
    EXPECT_FALSE(console.messages.empty()) << "no console message";
    EXPECT_EQ(console.entries, 0u) << "entries were processed";
    EXPECT_EQ(ReadBytes(package), original);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(ReadBytes(dict), "dictionary");
    EXPECT_EQ(ReadBytes(replacement), "replacement");
}

void BadInputTest::DictText() {
    const std::string text = Bytes();
    rpkgpatch::MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 0u);
    std::string message;
    // The parser's message is in GBK, so it is converted before being compared with the manifest's
    // text.
    ASSERT_TRUE(rpkgpatch::platform::GbkToUtf8(dict.LastParseError(), message));
    EXPECT_EQ(message, GetParam().expectation);
    // Only the complete records before the faulty one stay reachable, each inside the pool.
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        // The strict comparison keeps the byte after the text, its terminator, inside too; the
        // four bytes past poolCapacity count as part of the pool.
        EXPECT_TRUE(e.eng >= dict.pool && e.eng + e.engLen < dict.pool + dict.poolCapacity + 4);
        EXPECT_EQ(std::strlen(e.chi), e.chiLen);
    }
    // Records count from 0: a fault in record 2 leaves records 0 and 1, so the count is 2 as well.
    EXPECT_EQ(static_cast<std::int32_t>(dict.entryCount), dict.LastParseErrorRecord());
}

void BadInputTest::DictBinary() {
    ASSERT_EQ(GetParam().expectation, "refused");
    rpkgpatch::MVTStringDict dict;
    // A good dictionary is loaded first, so that the refused file has earlier contents to clear
    // away.
    ASSERT_GT(dict.LoadFromTXTBufferA(
                  "x\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\nzelkt_res_ENG_End\r\n"
                  "zelkt_res_CHI_Start\r\nc\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n"
                  "\r\nzelkt_res_Remark00_End\r\n"),
              0u);
    const std::string path = BadDir() + "/" + GetParam().name;
    EXPECT_EQ(dict.LoadFromBINFileA(path.c_str()), 0u);
    // The earlier contents are gone and nothing of the file is reachable.
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.Find("k"), nullptr);
}

void BadInputTest::Exchange(bool csv) {
    const std::string text = Bytes();
    const rpkgpatch::exchange::ParseResult r =
        csv ? rpkgpatch::exchange::ParseCsv(text) : rpkgpatch::exchange::ParsePo(text);
    ASSERT_FALSE(r.ok());
    // Unlike the dictionary text, a faulty exchange file yields none of its records, not even
    // those before the fault.
    EXPECT_TRUE(r.records.empty());
    const std::string message = "line " + std::to_string(r.errorLine) + ": " + r.error;
    EXPECT_NE(message.find(GetParam().expectation), std::string::npos) << message;
}

void BadInputTest::Movie() {
    using namespace rpkgpatch;
    const std::string bytes = Bytes();
    ByteBuffer movie(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(movie.data, bytes.data(), bytes.size());

    // Every key the walk forms is translated, so the rewrite path runs too.
    movietest::Records records;
    ForEachSubtitleChunk(movie, [&](const SubtitleChunk& c) {
        // A damaged length field must not yield a text longer than the whole file.
        EXPECT_LE(c.textLength, bytes.size());
        records.emplace_back(c.key, "\xD2\xEB\xCE\xC4");  // two GBK characters
    });
    std::unique_ptr<MVTStringDict> dict = movietest::LoadDictionary(records);
    const RewrittenMovie out = MovieSubtitleRewriter(movie, *dict);
    // These two limits come first because the loop below reads up to capacity, starting at
    // outputLength.
    ASSERT_LE(out.outputLength, out.output.length);
    ASSERT_LE(out.output.length, out.output.capacity);
    // No walk takes more than the data and its zero reserve, plus the texts put in.
    EXPECT_LE(out.outputLength, 2 * bytes.size() + 32 + 64 * out.translatedChunks);
    // A write past the reported end would show up as a byte other than zero.
    for (std::uint32_t i = out.outputLength; i < out.output.capacity; ++i) {
        ASSERT_EQ(out.output.data[i], 0) << "at " << i;
    }
    const std::string summary = "eligible=" + std::to_string(out.eligibleChunks) +
                                " translated=" + std::to_string(out.translatedChunks) +
                                " output=" + std::to_string(out.outputLength);
    EXPECT_EQ(summary, GetParam().expectation);
}

TEST_P(BadInputTest, IsRefusedWithItsMessage) {
    const std::string& kind = GetParam().kind;
    if (kind == "plain") {
        Package(PackageVariant::kPlain);
    } else if (kind == "patch") {
        Package(PackageVariant::kPatch);
    } else if (kind == "dict-text") {
        DictText();
    } else if (kind == "dict-bin") {
        DictBinary();
    } else if (kind == "csv" || kind == "po") {
        Exchange(kind == "csv");
    } else if (kind == "movie") {
        Movie();
    } else {
        // A mistyped kind has to fail, or its file would pass without being read.
        FAIL() << "unknown kind " << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, BadInputTest, ::testing::ValuesIn(LoadManifest()), TestName);

// Every file of the collection is listed once, and every listed file is there.
TEST(BadInputManifest, ListsEveryFileOnce) {
    std::set<std::string> listed;
    for (const BadInput& c : LoadManifest()) {
        EXPECT_TRUE(listed.insert(c.name).second) << c.name << " is listed twice";
        EXPECT_TRUE(Exists(BadDir() + "/" + c.name)) << c.name << " is missing";
    }
    // An empty list would let both loops pass without checking a single file.
    EXPECT_FALSE(listed.empty());
    for (const std::string& name : ListNames(BadDir())) {
        // These two belong to the collection but are not inputs.
        if (name == "MANIFEST" || name == "generate.py") continue;
        EXPECT_EQ(listed.count(name), 1u) << name << " has no line in MANIFEST";
    }
}

}  // namespace
