// The progress bar of the commands that work through a package's entries: a line on stderr,
// redrawn in place at most every 100 ms, that fits the terminal's width (the bar shrinks first,
// then goes, then the text is cut) and shows an estimate of the time left only once it means
// something.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rpkg::cli {

// "512 B", "1.5 KiB", "12.0 MiB", "1.25 GiB".
std::string Bytes(std::uint64_t n);
// "4:05", or "1:02:03" from an hour.
std::string Duration(double seconds);

class ProgressBar {
  public:
    // draw: false makes every call do nothing (progress off, or stderr not a terminal).
    ProgressBar(bool draw, std::size_t entries, std::uint64_t bytes);

    // What is done so far; draws when the last drawing is 100 ms old.
    void Advance(std::size_t doneEntries, std::uint64_t doneBytes);
    // Draws the line as it stands and ends it.
    void Finish();

  private:
    using Clock = std::chrono::steady_clock;
    void Draw();

    bool draw_;
    std::size_t entries_, doneEntries_ = 0;
    std::uint64_t bytes_, doneBytes_ = 0;
    int lastLength_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
};

}  // namespace rpkg::cli
