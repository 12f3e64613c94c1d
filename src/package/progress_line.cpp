#include "package/progress_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "package/decimal_text.h"
#include "package/messages.h"

namespace rpkgpatch {
namespace {

// %.2f of a finite value in [0, 2^53 / 100): the exact binary value times 100, rounded to the
// nearest integer with ties to even, as the formatter rounds in the default rounding mode.
char* PutHundredths(char* p, double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    // value = mantissa * 2^-shift with a 53-bit integer mantissa.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    std::uint64_t hundredths = 0;
    if (value != 0 && shift < 64) {
        const std::uint64_t scaled = mantissa * 100;  // below 2^60
        if (shift <= 0) {
            hundredths = scaled << -shift;
        } else {
            hundredths = scaled >> shift;
            const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
        }
    }
    char digits[24];
    int n = 0;
    std::uint64_t whole = hundredths / 100;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0) *p++ = digits[--n];
    *p++ = '.';
    *p++ = static_cast<char>('0' + hundredths / 10 % 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    return p;
}

}  // namespace

int FormatProgressLine(char* out, std::uint32_t index, std::uint32_t count) {
    const double percent =
        static_cast<double>(index) / static_cast<double>(static_cast<float>(count)) * 100.0;
    if (!(percent >= 0 && percent < 1e13)) {
        return std::snprintf(out, kProgressLineSize, messages::kProgressFormat,
                             static_cast<int>(index), static_cast<int>(count), percent);
    }
    // The format's text up to the first conversion: "\r" and the GBK word for progress.
    static constexpr char kLead[] = "\r\xBD\xF8\xB6\xC8\xA3\xBA";
    char* p = out;
    std::memcpy(p, kLead, sizeof kLead - 1);
    p += sizeof kLead - 1;
    p = PutPaddedDecimal(p, static_cast<std::int32_t>(index));
    std::memcpy(p, " / ", 3);
    p += 3;
    p = PutPaddedDecimal(p, static_cast<std::int32_t>(count));
    *p++ = ',';
    p = PutHundredths(p, percent);
    *p++ = '%';
    *p = '\0';
    return static_cast<int>(p - out);
}

}  // namespace rpkgpatch
