// What rpkg says on the terminal: its reports on stderr, and the texts it shows there. The
// dictionaries hold GBK bytes while terminals mostly speak UTF-8, so every text passes through
// here on its way out or in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/outcome.h"

namespace rpkg::cli {

class ProgressBar;

// ---- reports ----

// How much rpkg says, from its global options: -q leaves only errors and what a command exists
// to show (the problems dict check finds, a search's matches, JSON); -v adds detail, such as
// every subtitle a command went through.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity v);
Verbosity CurrentVerbosity();
inline bool Quiet() {
    return CurrentVerbosity() == Verbosity::kQuiet;
}
inline bool Verbose() {
    return CurrentVerbosity() == Verbosity::kVerbose;
}

// A report line on stdout (printf-style): what a command did. Left out under -q.
#if defined(__MINGW32__)
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Report(const char* format, ...);
// From here on Report writes to the standard error: the standard output carries a command's output.
void ReportToStandardError();

// "rpkg <command>: <message>" on stderr. Returns kExitRefused, so that a run function can
// `return Fail(...)`.
int Fail(const std::string& command, const std::string& message);
// The same for what a layer below the commands returned: its message, and its exit code where it
// names one.
int Fail(const std::string& command, const Failure& failure);
// "rpkg <command>: note: <message>" on stderr; left out under -q.
void Note(const std::string& command, const std::string& message);
// "rpkg <command>: warning: <message>" on stderr: something to look at that does not stop the
// command; left out under -q.
void Warn(const std::string& command, const std::string& message);

// When a run through a package's entries shows the progress bar: auto on a terminal (not
// under -q), always, or never.
enum class ProgressMode { kAuto, kAlways, kNever };
// "auto", "always", "never" (the --progress values); anything else is auto.
ProgressMode ProgressModeNamed(const std::string& name);

// A run's notices on the terminal, under a command's name: reports through Report, actions as
// "rpkg COMMAND: TEXT" report lines, notes through Note, warnings through Warn, errors through
// Fail; the progress bar on stderr where `progress` says so; and questions on a terminal.
class TerminalListener : public RunListener {
  public:
    explicit TerminalListener(std::string command, ProgressMode progress = ProgressMode::kNever);
    ~TerminalListener() override;
    void OnNotice(const Notice& notice) override;
    void OnEntries(std::size_t done, std::size_t entries, std::uint64_t doneBytes,
                   std::uint64_t bytes) override;
    void OnProgressDone() override;
    std::string Voice() const override { return "rpkg " + command_ + ": "; }
    // Asked on stderr, answered on the standard input when it is a terminal.
    bool CanAsk() override;
    bool Ask(const std::string& question, std::string& answer) override;

  private:
    std::string command_;
    bool drawBar_;
    std::unique_ptr<ProgressBar> bar_;
};

// ---- texts ----

// A dictionary text (GBK bytes) as the terminal shows it: converted to UTF-8 when the locale's
// character set is UTF-8, otherwise the bytes as they are. Bytes that are not GBK, and control
// characters when oneLine is set, are shown as escapes (\r, \n, \xNN).
std::string ForTerminal(const std::string& gbk, bool oneLine = true);
// A text typed on the command line, as GBK bytes: converted from UTF-8 when the terminal uses
// UTF-8 and the text converts; otherwise unchanged.
std::string FromTerminal(const std::string& text);
// A text quoted for messages, shown as ForTerminal shows it.
std::string Quote(const std::string& gbk);

// Where bytes stop being text the game can show, for messages ("byte 0xFF at position 5"); empty
// when the whole text is. The character set of every text the tool reads or writes for the game
// is GBK proper: ASCII and the two-byte characters GBK defines, without the user-defined areas
// and without the euro sign at 0x80, which only the Windows Chinese code page has. Both differ
// between the converters of the systems the tool runs on, and the game's fonts have neither.
std::string GbkProblem(const std::string& gbk);
// The same for UTF-8 text going to GBK ("U+1F600 at position 3", "byte 0xFF at position 0").
std::string Utf8ToGbkProblem(const std::string& utf8);

}  // namespace rpkg::cli
