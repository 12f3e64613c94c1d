/*
 * Takes the header's time from the environment when it holds a valid number, else leaves it to
 * DictTextHeader.
 */
#include "translation/text_header.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "rpkgpatch/dict_text_writer.h"

namespace rpkg::cli {

std::string MadeTextHeader() {
    const char* pinned = std::getenv("SOURCE_DATE_EPOCH");
    // strtoull would accept leading blanks or a sign, so the first character must be a digit.
    if (pinned == nullptr || *pinned < '0' || *pinned > '9') return rpkgpatch::DictTextHeader();
    char* end = nullptr;
    errno = 0;
    const unsigned long long seconds = std::strtoull(pinned, &end, 10);
    if (errno != 0 || *end != '\0' || seconds > 253402271999ull) {
        return rpkgpatch::DictTextHeader();
    }
    return rpkgpatch::DictTextHeaderAt(seconds);
}

}  // namespace rpkg::cli
