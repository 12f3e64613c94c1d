// The progress bar of the commands that work through a package's entries.
#include "terminal/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace rpkg::cli {
std::string Bytes(std::uint64_t n) {
    char text[32];
    if (n < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    } else if (n < (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / 1024);
    } else if (n < (1ull << 30)) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1 << 20));
    } else {
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(n) / (1ull << 30));
    }
    return text;
}

std::string Duration(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

ProgressBar::ProgressBar(bool draw, std::size_t entries, std::uint64_t bytes)
    : draw_(draw), entries_(entries), bytes_(bytes) {}

void ProgressBar::Advance(std::size_t doneEntries, std::uint64_t doneBytes) {
    doneEntries_ = doneEntries;
    doneBytes_ = doneBytes;
    if (!draw_) return;
    const auto now = Clock::now();
    if (now - lastDraw_ >= std::chrono::milliseconds(100)) {
        lastDraw_ = now;
        Draw();
    }
}

void ProgressBar::Finish() {
    if (!draw_) return;
    Draw();
    std::fputc('\n', stderr);
}

void ProgressBar::Draw() {
    const double fraction =
        bytes_ > 0      ? static_cast<double>(doneBytes_) / static_cast<double>(bytes_)
        : entries_ == 0 ? 1.0
                        : static_cast<double>(doneEntries_) / static_cast<double>(entries_);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // An estimate from the first moments is mostly noise (hours for a job of seconds).
    std::string eta = "--:--";
    if (fraction >= 1.0) {
        eta = Duration(0);
    } else if (fraction >= 0.05 && elapsed >= 1.0) {
        eta = Duration(elapsed / fraction - elapsed);
    }
    char text[160];
    std::snprintf(text, sizeof text, " %3d%%  %zu/%zu entries  %s/%s  ETA %s",
                  static_cast<int>(fraction * 100 + 1e-9), doneEntries_, entries_,
                  Bytes(doneBytes_).c_str(), Bytes(bytes_).c_str(), eta.c_str());
    // The line fits the terminal, so that it is redrawn in place instead of wrapping into a
    // trail of lines: the bar shrinks first, then goes, then the text is cut.
    const int columns = TerminalColumns() - 1;
    const int textLength = static_cast<int>(std::strlen(text));
    const int barWidth = std::min(24, columns - textLength - 2);
    std::string bar;
    if (barWidth >= 5) {
        const int filled = static_cast<int>(fraction * barWidth + 0.5);
        bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]";
    }
    std::string shown = bar + (bar.empty() ? std::string(text + 1) : std::string(text));
    if (static_cast<int>(shown.size()) > columns && columns > 0) {
        shown.resize(static_cast<std::size_t>(columns));
    }
    char line[256];
    const int n = std::snprintf(line, sizeof line, "\r%s", shown.c_str());
    // Blanks wipe what a longer line before left behind.
    const int pad = lastLength_ > n ? lastLength_ - n : 0;
    std::fprintf(stderr, "%s%*s", line, pad, "");
    std::fflush(stderr);
    lastLength_ = n;
}

}  // namespace rpkg::cli
