// Console output. The library's console texts are GBK bytes; a terminal that takes UTF-8 (a
// POSIX one whose locale says so) gets them converted, any other gets the bytes as they are. The
// conversions and the terminal's character set are each system's: console_posix.cpp and
// console_windows.cpp.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {

// A progress line comes before every entry, hundreds of thousands of them in a large package:
// the output is flushed at a line's end, and otherwise at most every 50 ms, so that a terminal
// still sees it move without a system call per line.
void FlushNowAndThen(const char* bytes, std::size_t length) {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point lastFlush{};
    const Clock::time_point now = Clock::now();
    if (std::memchr(bytes, '\n', length) != nullptr ||
        now - lastFlush >= std::chrono::milliseconds(50)) {
        std::fflush(stdout);
        lastFlush = now;
    }
}

// The length of the text's head that holds all of its two-byte characters: what follows is
// ASCII, the same bytes in GBK and in UTF-8. A byte of 0x80 or above begins a two-byte
// character; one at the very end is taken into the head, where the conversion refuses it.
std::size_t ConvertedHeadLength(const char* gbk, std::size_t length) {
    std::size_t head = 0;
    for (std::size_t i = 0; i < length;) {
        if (static_cast<unsigned char>(gbk[i]) < 0x80) {
            ++i;
        } else {
            i += 2;
            head = std::min(i, length);
        }
    }
    return head;
}

// Converts the GBK text for a UTF-8 console; false when it is not valid GBK. Only the head up
// to the last two-byte character goes through the converter, and the head converted last is
// kept: the progress line, written before every entry, always begins with the same word and
// otherwise holds digits (converting all of it took a tenth of a call over tiny entries). A
// head the converter refuses (it may read the bytes otherwise) leaves the whole text to it.
bool ConsoleUtf8(const char* gbk, std::size_t length, std::string& utf8) {
    thread_local std::string lastHead, lastHeadUtf8;
    const std::size_t head = ConvertedHeadLength(gbk, length);
    if (head != lastHead.size() || std::memcmp(gbk, lastHead.data(), head) != 0) {
        std::string converted;
        if (!GbkToUtf8(std::string(gbk, head), converted)) {
            return GbkToUtf8(std::string(gbk, length), utf8);
        }
        lastHead.assign(gbk, head);
        lastHeadUtf8.swap(converted);
    }
    utf8.assign(lastHeadUtf8);
    utf8.append(gbk + head, length - head);
    return true;
}

}  // namespace

void ConsoleWrite(const char* gbkBytes, std::size_t length) {
    if (gbkBytes == nullptr || length == 0) return;
    if (ConsoleUsesUtf8()) {
        thread_local std::string utf8;
        if (ConsoleUtf8(gbkBytes, length, utf8)) {
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            FlushNowAndThen(utf8.data(), utf8.size());
            return;
        }
    }
    std::fwrite(gbkBytes, 1, length, stdout);
    FlushNowAndThen(gbkBytes, length);
}

void ConsoleFlush() {
    std::fflush(stdout);
}

void ConsolePrintf(const char* gbkFormat, ...) {
    char text[1024];
    va_list args;
    va_start(args, gbkFormat);
    const int n = std::vsnprintf(text, sizeof text, gbkFormat, args);
    va_end(args);
    if (n <= 0) return;
    ConsoleWrite(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                 : sizeof text - 1);
}

}  // namespace rpkgpatch::platform
