// SHA-256 against the standard test vectors, whole and fed in every split, and over a file.
#include <gtest/gtest.h>

#include <string>

#include "pack/digest.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::DigestFile;
using rpkg::cli::FileDigest;
using rpkg::cli::Sha256;

std::string HashOf(const std::string& text) {
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return Sha256::Hex(hash.Finish());
}

struct Vector {
    std::string message;
    const char* digest;
};

// FIPS 180-2's examples and the lengths around the padding's edges (55, 56 and 64 bytes: the
// length fits the last block, needs another one, or the message fills a block exactly).
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
     "nopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, StandardVectors) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE("a message of " + std::to_string(v.message.size()) + " bytes");
        EXPECT_EQ(HashOf(v.message), v.digest);
    }
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
    const Vector& v = kVectors[3];  // 112 bytes: pieces cross the block boundary every way
    for (std::size_t first = 0; first <= v.message.size(); ++first) {
        for (std::size_t second : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
            Sha256 hash;
            std::size_t at = 0;
            hash.Update(v.message.data(), first);
            for (at = first; at < v.message.size(); at += second) {
                hash.Update(v.message.data() + at, std::min(second, v.message.size() - at));
            }
            ASSERT_EQ(Sha256::Hex(hash.Finish()), v.digest) << first << " then " << second;
        }
    }
}

TEST(Sha256Test, AFileIsHashedInBlocks) {
    rpkgtest::TempDir dir;
    // Many reads' worth, the last one short.
    const std::string bytes = std::string(1000000, 'a') + std::string(100000, 'b');
    rpkgtest::WriteBytes(dir / "file", bytes);
    FileDigest digest;
    std::string problem;
    ASSERT_TRUE(DigestFile(dir / "file", digest, problem)) << problem;
    EXPECT_EQ(digest.size, bytes.size());
    EXPECT_EQ(digest.sha256, HashOf(bytes));
    EXPECT_FALSE(DigestFile(dir / "missing", digest, problem));
    EXPECT_NE(problem.find("missing: cannot open it"), std::string::npos) << problem;
}

}  // namespace
