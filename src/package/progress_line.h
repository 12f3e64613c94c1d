// The progress line of the patch call, formatted without the general formatter: it is formed
// for every entry, and on packages of many small entries the formatter cost more than the rest
// of the line's work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rpkgpatch {

// Writes the progress line for entry `index` of `count` into out (at least kProgressLineSize
// bytes), byte for byte what snprintf gives for messages::kProgressFormat with the index and
// count as int and the percentage index / (float)count * 100 as double. Returns its length.
inline constexpr std::size_t kProgressLineSize = 128;
int FormatProgressLine(char* out, std::uint32_t index, std::uint32_t count);

}  // namespace rpkgpatch
