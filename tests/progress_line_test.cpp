// The hand-formatted progress line against the general formatter it stands in for.
#include "package/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "package/messages.h"

namespace rpkgpatch {
namespace {

std::string Expected(std::uint32_t index, std::uint32_t count) {
    char line[kProgressLineSize];
    const double percent =
        static_cast<double>(index) / static_cast<double>(static_cast<float>(count)) * 100.0;
    const int n = std::snprintf(line, sizeof line, messages::kProgressFormat,
                                static_cast<int>(index), static_cast<int>(count), percent);
    return std::string(line, static_cast<std::size_t>(n));
}

std::string Formatted(std::uint32_t index, std::uint32_t count) {
    char line[kProgressLineSize];
    const int n = FormatProgressLine(line, index, count);
    return std::string(line, static_cast<std::size_t>(n));
}

// Every index of every count up to 1,000 (powers of two among them give exact halves, where
// the rounding goes to the even digit), and sampled indices of counts that a float cannot hold
// exactly, that do not fit an int, or are zero.
TEST(ProgressLine, MatchesTheFormatter) {
    for (std::uint32_t count = 1; count <= 1000; ++count) {
        for (std::uint32_t index = 0; index <= count; ++index) {
            ASSERT_EQ(Formatted(index, count), Expected(index, count)) << index << "/" << count;
        }
    }
    std::mt19937 rnd(3);
    for (std::uint32_t count :
         {20000u, 200000u, 16777217u, 16777219u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0u}) {
        for (int k = 0; k < 20000; ++k) {
            const std::uint32_t index = k < 3 ? count - static_cast<std::uint32_t>(k)
                                              : static_cast<std::uint32_t>(rnd()) % (count | 1);
            ASSERT_EQ(Formatted(index, count), Expected(index, count)) << index << "/" << count;
        }
    }
}

}  // namespace
}  // namespace rpkgpatch
