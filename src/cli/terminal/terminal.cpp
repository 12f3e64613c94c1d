/*
 * Carries what the commands say to the user: reports, errors, notes, questions and the progress
 * bar, and converts GBK texts for display and back. Two file-wide settings steer the messages, the
 * verbosity and the stream for reports, and they have to be set before the output they are to
 * affect. Report, Fail, Note and Warn pass their text through Shown before it is printed, and
 * TerminalListener sends its notices through those same functions. ForTerminal and FromTerminal
 * convert between GBK and the terminal's character set. GbkProblem and Utf8ToGbkProblem return an
 * empty string for a good text and otherwise words that name the first offending byte or
 * character.
 */
#include "terminal/terminal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "common/gbk.h"
#include "platform/terminal.h"
#include "rpkgpatch/platform.h"
#include "terminal/exit_codes.h"
#include "terminal/printable.h"
#include "terminal/progress_bar.h"

namespace rpkg::cli {

namespace platform = rpkgpatch::platform;

// ---- reports ----

namespace {
Verbosity verbosity = Verbosity::kNormal;
}  // namespace

void SetVerbosity(Verbosity v) {
    verbosity = v;
}

Verbosity CurrentVerbosity() {
    return verbosity;
}

namespace {

// ReportToStandardError is the one place that changes it, and nothing sets it back, so the switch
// holds for the rest of the run.
FILE* reportStream = nullptr;  // null: the standard output

// Whether texts are shown (and typed) in UTF-8: on Windows always, as rpkg.exe sets the console
// to UTF-8 and its arguments arrive in UTF-8 (its code page); elsewhere as the locale says.
bool TerminalUsesUtf8() {
    return os::TerminalTakesUtf8();
}

// Every line rpkg prints passes here: a path or a name in it may be a stranger's (a pack's
// folder, a file in it), and its control characters would otherwise set the window's title or
// overwrite the line with a carriage return. The message's own line feeds stay.
std::string Shown(const std::string& text) {
    return Printable(text, true, TerminalUsesUtf8());
}

// Formats in two passes, the first only to measure. vsnprintf uses up the va_list it is given, so
// the measuring pass works on a copy and `args` is still fresh for the second. The buffer has one
// byte more than the length for the closing zero, which resize then cuts off. An empty result and
// a formatting error both give an empty string.
std::string Formatted(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void ReportToStandardError() {
    reportStream = stderr;
}

// The text is escaped after formatting, so control characters that come in through the arguments
// are caught as well. It goes out through fputs, where a percent sign in a file name has no
// meaning.
void Report(const char* format, ...) {
    if (Quiet()) return;
    va_list args;
    va_start(args, format);
    const std::string text = Formatted(format, args);
    va_end(args);
    std::fputs(Shown(text).c_str(), reportStream != nullptr ? reportStream : stdout);
}

// Unlike Report, Note and Warn it does not ask Quiet(), so errors appear under -q too. It returns
// the exit code so that a command can end with `return Fail(...)`.
int Fail(const std::string& command, const std::string& message) {
    std::fflush(stdout);  // what was said before stays before
    std::fprintf(stderr, "rpkg %s: %s\n", command.c_str(), Shown(message).c_str());
    return kExitRefused;
}

int Fail(const std::string& command, const Failure& failure) {
    const int code = Fail(command, PrintableMessage(failure, TerminalUsesUtf8()));
    // An exitCode of 0 means that the failure brings no code of its own, and the general one for a
    // refusal is used.
    return failure.exitCode != 0 ? failure.exitCode : code;
}

ProgressMode ProgressModeNamed(const std::string& name) {
    if (name == "always") return ProgressMode::kAlways;
    if (name == "never") return ProgressMode::kNever;
    // "auto" and any other name end up here.
    return ProgressMode::kAuto;
}

// Whether to draw is settled once, at construction. kAlways draws even under -q or into a file;
// kAuto needs standard error, descriptor 2, to be a terminal and the run not to be quiet.
TerminalListener::TerminalListener(std::string command, ProgressMode progress)
    : command_(std::move(command)),
      drawBar_(progress == ProgressMode::kAlways ||
               (progress == ProgressMode::kAuto && os::IsTerminal(2) && !Quiet())) {}

TerminalListener::~TerminalListener() = default;

void TerminalListener::OnEntries(std::size_t done, std::size_t entries, std::uint64_t doneBytes,
                                 std::uint64_t bytes) {
    if (!drawBar_) return;
    // The bar is made at the first call, which starts its clock and fixes its totals. Later values
    // of `entries` and `bytes` are not looked at until OnProgressDone has dropped this bar.
    if (!bar_) bar_ = std::make_unique<ProgressBar>(true, entries, bytes);
    bar_->Advance(done, doneBytes);
}

void TerminalListener::OnProgressDone() {
    // Ends the bar's line, then drops the bar, so the next OnEntries starts a new one with its own
    // totals and start time. Without a bar both steps do nothing.
    if (bar_) bar_->Finish();
    bar_.reset();
}

bool TerminalListener::CanAsk() {
    return os::IsTerminal(0);
}

// The question goes to standard error, which keeps it out of output sent to a file or a pipe. The
// result is false when standard input is no terminal or ends before an answer; an empty line is an
// answer and gives true.
bool TerminalListener::Ask(const std::string& question, std::string& answer) {
    if (!CanAsk()) return false;
    std::fputs(Shown(question).c_str(), stderr);
    std::fflush(stderr);
    return static_cast<bool>(std::getline(std::cin, answer));
}

void TerminalListener::OnNotice(const Notice& notice) {
    switch (notice.kind) {
        case NoticeKind::kReport:
            // The text is passed as an argument and not as the format, so a percent sign in it is
            // printed as it is. No line feed is added here, unlike for kAction.
            cli::Report("%s", notice.text.c_str());
            break;
        case NoticeKind::kAction:
            cli::Report("rpkg %s: %s\n", command_.c_str(), notice.text.c_str());
            break;
        case NoticeKind::kError:
            // The exit code from Fail is dropped, since a notice only reports.
            cli::Fail(command_, notice.text);
            break;
        case NoticeKind::kNote:
            cli::Note(command_, notice.text);
            break;
        case NoticeKind::kWarning:
            cli::Warn(command_, notice.text);
            break;
    }
}

void Note(const std::string& command, const std::string& message) {
    if (Quiet()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "rpkg %s: note: %s\n", command.c_str(), Shown(message).c_str());
}

void Warn(const std::string& command, const std::string& message) {
    if (Quiet()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "rpkg %s: warning: %s\n", command.c_str(), Shown(message).c_str());
}

// ---- texts ----

namespace {

using rpkgpatch::common::IsGbkLead;
using rpkgpatch::common::IsGbkTrail;

void PutEscape(std::string& out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    out += text;
}

// The three user-defined areas of GBK: AAA1-AFFE, F8A1-FEFE and A140-A7A0. The Windows Chinese
// code page maps them to private-use characters and other converters refuse them; no font the
// game draws with has them, so a text holding one shows nothing there.
bool InUserDefinedArea(unsigned char lead, unsigned char trail) {
    // Expects a pair already checked with IsGbkLead and IsGbkTrail, so upper limits such as FE are
    // not tested again. A1 40 falls in the third area, while A1 A1 does not because its trail is
    // above A0.
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) return true;
    if (lead >= 0xF8 && trail >= 0xA1) return true;
    return lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0;
}

std::string Hex2(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

}  // namespace

std::string ForTerminal(const std::string& gbk, bool oneLine) {
    const bool utf8 = TerminalUsesUtf8();
    std::string out;
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            // With oneLine a line feed is shown as \n and ESC as \x1B, so the text stays on one
            // line and cannot steer the terminal. Without it ASCII bytes go out unchanged.
            if (oneLine && (c < 0x20 || c == 0x7F)) {
                if (c == '\r') {
                    out += "\\r";
                } else if (c == '\n') {
                    out += "\\n";
                } else if (c == '\t') {
                    out += "\\t";
                } else {
                    PutEscape(out, c);
                }
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A run of two-byte characters converts at once; what does not convert is escaped.
        std::size_t end = i;
        // Lead and trail are taken together because a GBK trail may be an ASCII value such as
        // 0x5C, which would be misread on its own. For C4 E3 BA C3 21 the run is the first four
        // bytes, and 21 is left to the ASCII branch.
        while (end + 1 < gbk.size() && IsGbkLead(static_cast<unsigned char>(gbk[end])) &&
               IsGbkTrail(static_cast<unsigned char>(gbk[end + 1])))
            end += 2;
        // No pair starts here: the byte is no lead, its trail is wrong or the text ends. Just this
        // one byte is escaped, and reading goes on with the next.
        if (end == i) {
            PutEscape(out, c);
            ++i;
            continue;
        }
        const std::string run = gbk.substr(i, end - i);
        std::string converted;
        if (!utf8) {
            out += run;
        } else if (platform::GbkToUtf8(run, converted)) {
            out += converted;
        } else {
            // The run failed as a whole, so each pair is tried alone and only those that do not
            // convert are shown as bytes. The run's length is even, so k + 1 stays inside it.
            for (std::size_t k = 0; k < run.size(); k += 2) {
                if (platform::GbkToUtf8(run.substr(k, 2), converted)) {
                    out += converted;
                } else {
                    PutEscape(out, static_cast<unsigned char>(run[k]));
                    PutEscape(out, static_cast<unsigned char>(run[k + 1]));
                }
            }
        }
        i = end;
    }
    return out;
}

std::string FromTerminal(const std::string& text) {
    if (!TerminalUsesUtf8()) return text;
    std::string gbk;
    // A text that cannot be converted is returned as typed, so the caller gets no sign of the
    // failure; Utf8ToGbkProblem can name the cause.
    return platform::Utf8ToGbk(text, gbk) ? gbk : text;
}

std::string Quote(const std::string& gbk) {
    return "\"" + ForTerminal(gbk) + "\"";
}

std::string GbkProblem(const std::string& gbk) {
    // The byte structure first: every byte from 0x80 up is the lead of a two-byte character.
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            ++i;
        } else if (IsGbkLead(c) && i + 1 < gbk.size() &&
                   IsGbkTrail(static_cast<unsigned char>(gbk[i + 1]))) {
            const auto t = static_cast<unsigned char>(gbk[i + 1]);
            // Tested before any conversion, because a converter that maps these areas to
            // private-use characters would accept them.
            if (InUserDefinedArea(c, t)) {
                return "the bytes " + Hex2(c) + " " + Hex2(t) + " at position " +
                       std::to_string(i) +
                       " lie in GBK's user-defined area, which holds no character the game can "
                       "show";
            }
            i += 2;
        } else if (c == 0x80) {
            return "byte 0x80 at position " + std::to_string(i) +
                   ": the euro sign of the Windows Chinese code page, which GBK does not have "
                   "(write EUR)";
        } else {
            return "byte " + Hex2(c) + " at position " + std::to_string(i);
        }
    }
    // Then the characters: a well-formed pair may still name no character.
    std::string converted;
    // One call settles the usual case; the loop below runs only to find which pair is at fault.
    if (platform::GbkToUtf8(gbk, converted)) return {};
    for (std::size_t i = 0; i < gbk.size();) {
        if (static_cast<unsigned char>(gbk[i]) < 0x80) {
            ++i;
            continue;
        }
        // The first pass has shown that each byte from 0x80 up here begins a complete pair, so i +
        // 1 is inside the text.
        if (!platform::GbkToUtf8(gbk.substr(i, 2), converted)) {
            return "the bytes " + Hex2(static_cast<unsigned char>(gbk[i])) + " " +
                   Hex2(static_cast<unsigned char>(gbk[i + 1])) + " at position " +
                   std::to_string(i);
        }
        i += 2;
    }
    // Reached when each pair converts alone but the whole text did not.
    return "a byte sequence that does not convert";
}

std::string Utf8ToGbkProblem(const std::string& utf8) {
    std::string converted;
    if (platform::Utf8ToGbk(utf8, converted)) return {};
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The high bits of the first byte give the length: E2 is 1110 0010, so three bytes. A
        // continuation byte in this place, such as 82, matches none of the patterns and gives 0,
        // which counts as not valid.
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        bool valid = n > 0 && i + n <= utf8.size();
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // Each following byte must look like 10xxxxxx and adds six bits. For E2 82 AC, cp goes
        // from 2 to 82 to 20AC in hexadecimal, the euro sign.
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            valid = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        // A broken or cut-off sequence is reported by its first byte and position, even when a
        // later byte is the wrong one.
        if (!valid) return "byte " + Hex2(c) + " at position " + std::to_string(i) + " (not UTF-8)";
        if (!platform::Utf8ToGbk(utf8.substr(i, n), converted)) {
            char text[32];
            std::snprintf(text, sizeof text, "U+%04" PRIX32, cp);
            return std::string("the character ") + text + " at position " + std::to_string(i) +
                   " (GBK has no such character)";
        }
        // n is at least 1 here, as a length of 0 has already returned, so the loop moves on.
        i += n;
    }
    return "a character sequence that does not convert";
}

}  // namespace rpkg::cli
