// What the translation templates are made of: the remarks their records carry, the check that
// every text can go into CSV and PO, and a package's subtitles as SubRip cues and files.
#include "translation/templates.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

// H:MM:SS,mmm as SubRip writes it (two digits of hours at least).
void PutSrtTime(std::string& out, std::uint64_t ms) {
    // The largest 64-bit count of milliseconds gives 13 digits of hours, so the text needs at most
    // 24 bytes with its NUL.
    char text[40];
    // The divisions drop the remainder and the modulo keeps each field in range; hours have no
    // upper limit. 3723045 ms gives 1, 2, 3 and 45, written 01:02:03,045.
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu,%03llu",
                  static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    out += text;
}

// The cue's text with CR LF line ends. A blank line would end the cue early, so the lines of
// a text are joined by single line ends and blank lines are left out.
std::string CueText(const std::string& utf8) {
    std::string out;
    std::size_t start = 0;
    // CR and LF each end a line here, so a CR LF yields an extra empty line, which the blank test
    // drops: "A", CR LF, CR LF, "B" comes out as "A", CR LF, "B". A text of nothing but blanks and
    // line breaks gives an empty result, which CollectCues counts as having no text.
    while (start <= utf8.size()) {
        std::size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string::npos) end = utf8.size();
        const std::string line = utf8.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos) {
            if (!out.empty()) out += "\r\n";
            out += line;
        }
        if (end == utf8.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string RemarkQuoted(const char* gbk, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        // A lead byte takes the next byte with it unexamined, since that one may have the value of
        // a backslash. A lead byte at the very end has no partner and is copied alone by the last
        // branch.
        if (c >= 0x81 && c != 0xFF && i + 1 < length) {
            out.append(gbk + i, 2);
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

Status CheckExchangeTexts(const Template& t, const std::string& package) {
    std::string utf8;
    Status convertible;
    t.ForEachSubtitle([&](const Template::Subtitle& s) {
        const std::string gbk(s.text, s.textLength);
        const std::string problem = GbkProblem(gbk);
        // The converted text is thrown away; only whether the conversion succeeds matters.
        // Returning false ends the walk, so the first failure is the one reported.
        if (problem.empty() && rpkgpatch::platform::GbkToUtf8(gbk, utf8)) return true;
        convertible = Failed(package + ": " + t.Where(s),
                             "the text is not GBK (" + problem +
                                 "), so it cannot go into UTF-8; the txt format takes its bytes "
                                 "as they are");
        return false;
    });
    return convertible;
}

// ---- SubRip ----

Status CollectCues(const rpkgpatch::PackageInfo& info, const std::string& package,
                   SubRipCues& out) {
    Status convertible;
    const Status walked = WalkSubtitles(
        info, {}, [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            // The visitor has no result with which to stop the walk, so after a failure the
            // remaining subtitles are passed over and the first failure is kept.
            if (!convertible) return;
            ++out.subtitles;
            // This makes a map entry even for a movie that ends up with no cue; SubRipFiles skips
            // those.
            auto& cues = out.movies[e.index];
            const std::uint32_t unit = chunk.words[7];
            const std::uint32_t start = chunk.words[8], duration = chunk.words[9];
            // The unit is the divisor below, so zero must leave here. A subtitle lacking both
            // timing and text is counted only as without timing, and its text is not checked for
            // GBK.
            if (unit == 0) {
                ++out.withoutTiming;
                return;
            }
            const std::string gbk(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            Cue c;
            std::string utf8;
            const std::string problem = GbkProblem(gbk);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(gbk, utf8)) {
                convertible =
                    Failed(package + ": entry " + rpkgpatch::ReplacementFileName(e.hash) +
                               ", subtitle key " + chunk.key,
                           "the text is not GBK (" + problem + "), so it cannot go into UTF-8");
                return;
            }
            c.text = CueText(utf8);
            if (c.text.empty()) {
                ++out.withoutText;
                return;
            }
            // Both times are rounded down from the start of the movie, in 64 bits so that neither
            // sum nor product overflows. With unit 30, start 50 and duration 20 the cue runs from
            // 1666 to 2333 ms; adding a separately rounded duration would give 2332, short of a
            // next cue starting at 70.
            c.startMs = std::uint64_t{start} * 1000 / unit;
            c.endMs = (std::uint64_t{start} + duration) * 1000 / unit;
            cues.push_back(std::move(c));
        });
    // A failure of the walk itself takes precedence over one found in a text.
    return walked ? convertible : walked;
}

std::vector<SubRipFile> SubRipFiles(const rpkgpatch::PackageInfo& info, SubRipCues& cues) {
    std::vector<SubRipFile> files;
    for (auto& [index, movie] : cues.movies) {
        if (movie.empty()) continue;
        // The map's keys index info.entries, so `info` must be the one the cues were collected
        // from. Files come out in ascending entry order.
        files.emplace_back(rpkgpatch::ReplacementFileName(info.entries[index].hash) + ".srt",
                           std::move(movie));
    }
    return files;
}

std::string SrtBytes(std::vector<Cue>& cues) {
    // Sorts the caller's list in place; cues with the same start keep their walk order. Numbering
    // follows the sort, so it rises with time.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.startMs < b.startMs; });
    std::string out = "\xEF\xBB\xBF";
    std::size_t number = 0;
    for (const Cue& c : cues) {
        out += std::to_string(++number);
        out += "\r\n";
        PutSrtTime(out, c.startMs);
        out += " --> ";
        PutSrtTime(out, c.endMs);
        out += "\r\n";
        out += c.text;
        // The second line end makes the blank line that closes the cue, which is why CueText lets
        // none into the text.
        out += "\r\n\r\n";
    }
    return out;
}

}  // namespace rpkg::cli
