// The translation templates written: the text format a record at a time, CSV and PO a batch at
// a time, and SubRip files a movie at a time.
#include "translation/templates.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "install/files.h"
#include "install/interrupt.h"
#include "rpkgpatch/dict_text_writer.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {
namespace {

// Records written to csv or po at a time.
constexpr std::size_t kBatch = 4096;
// The txt template goes to its file in blocks of about this many bytes.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// H:MM:SS,mmm as SubRip writes it (two digits of hours at least).
void PutSrtTime(std::string& out, std::uint64_t ms) {
    char text[40];
    // Hours are not reduced, so they grow past two digits when needed, while minutes, seconds and
    // milliseconds wrap: 3723004 ms gives 01:02:03,004. Even the largest 64-bit value needs 13
    // digits of hours, which fits the buffer.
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
    while (start <= utf8.size()) {
        // CR and LF each end a line, so a CR LF pair yields an empty line between them, which the
        // blank test drops: "a\r\n\r\nb" comes out as "a\r\nb".
        std::size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string::npos) end = utf8.size();
        const std::string line = utf8.substr(start, end - start);
        // A line of spaces and tabs alone counts as blank. A text of nothing but such lines gives
        // an empty string, which CollectCues counts as a subtitle without text.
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

// Puts a GBK text between double quotes on a single line, with quotes, backslashes and line ends
// escaped.
std::string RemarkQuoted(const char* gbk, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        // A two-byte character is copied whole, because its second byte may be 0x5C, the code of a
        // backslash: 0x95 0x5C must stay as it is, not gain a second 0x5C. A lead byte that ends
        // the text has no partner and is copied alone.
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

// Returns the size of the finished file in bytes, or 0 after any failure. Records are gathered in
// one buffer that starts with the header and is emptied into the file block by block, so the whole
// template is never held in memory.
std::uint64_t WriteTextTemplate(const std::string& command, const Template& t,
                                const std::string& output, bool force) {
    OutputFile out(command, output, force);
    if (!out.Open()) return 0;
    std::string bytes = rpkgpatch::DictTextHeader();
    bytes.reserve(kWriteBlock + bytes.size());
    std::uint64_t written = 0;
    std::uint32_t index = 0;
    DictRecordText check;
    bool ok = t.ForEachRecord([&](const Template::Subtitle& s, const std::string& remark) {
        check.eng = s.key;
        check.chi.assign(s.text, s.textLength);
        check.remark = remark;
        // The record is tested before it is rendered, so a text the format cannot hold never
        // enters the buffer.
        const std::string problem = UnwritableText(check);
        if (!problem.empty()) {
            Fail(command, t.Where(s) + " (key " + Quote(check.eng) + "): " + problem +
                              ", which the dictionary's text format cannot hold; " + output +
                              " was not written");
            return false;
        }
        // The index starts at 0 and runs on across blocks.
        rpkgpatch::AppendDictTextRecord(bytes, index++, check.eng, check.chi, check.remark);
        if (bytes.size() < kWriteBlock) return true;
        written += bytes.size();
        const bool wrote = out.Append(bytes);
        bytes.clear();
        return wrote;
    });
    // The loop leaves less than a block in the buffer, possibly only the header; the end line
    // joins it for the last write.
    bytes += rpkgpatch::DictTextEndLine();
    written += bytes.size();
    // Commit runs only when the walk and the last append both succeeded.
    ok = ok && out.Append(bytes) && out.Commit();
    return ok ? written : 0;
}

// Goes over the subtitles twice: the first pass only proves that every text converts to UTF-8, so
// that a bad one is refused before the output is opened; the second renders the records in
// batches. withoutText is set only once the file is open.
bool WriteExchangeTemplate(const std::string& command, const Template& t,
                           const std::string& package, const std::string& output, bool force,
                           const std::string& format, std::size_t& withoutText) {
    // Every subtitle's text: the records' own, and the others that their remarks quote.
    std::string utf8;
    const bool convertible = t.ForEachSubtitle([&](const Template::Subtitle& s) {
        const std::string gbk(s.text, s.textLength);
        const std::string problem = GbkProblem(gbk);
        if (problem.empty() && rpkgpatch::platform::GbkToUtf8(gbk, utf8)) return true;
        Fail(command, package + ": " + t.Where(s) + ": the text is not GBK (" + problem +
                          "), so it cannot go into UTF-8; the txt format takes its bytes "
                          "as they are");
        return false;
    });
    if (!convertible) return false;

    OutputFile file(command, output, force);
    if (!file.Open()) return false;
    const rpkgpatch::exchange::PoHeader header = PoHeaderFor(package);
    auto render = [&](const std::vector<rpkgpatch::exchange::Record>& records) {
        return format == "csv" ? rpkgpatch::exchange::WriteCsv(records)
                               : rpkgpatch::exchange::WritePo(records, header);
    };
    // Each batch comes out as a file of its own; all but the first lose the file's header.
    const std::size_t headerLength = render({}).size();
    bool ok = true;
    std::size_t skip = 0;
    std::vector<rpkgpatch::exchange::Record> batch;
    auto flush = [&] {
        const std::string bytes = render(batch);
        // After a failed append ok stays false, and later batches are not written.
        ok = ok && file.Append(std::string_view(bytes).substr(skip));
        skip = headerLength;
        batch.clear();
    };
    withoutText = 0;
    const auto lines = format == "po" ? Template::RemarkLines::kTexts : Template::RemarkLines::kOne;
    t.ForEachRecord(
        [&](const Template::Subtitle& s, const std::string& remark) {
            rpkgpatch::exchange::Record x;
            rpkgpatch::platform::GbkToUtf8(std::string(s.text, s.textLength), x.source);
            // A record without text is counted but still written.
            if (x.source.empty()) ++withoutText;
            x.key = s.key;  // keys are ASCII; a remark quotes texts checked above
            // ASCII bytes are the same in GBK and UTF-8, so such a remark is taken as it is.
            const bool ascii = std::all_of(remark.begin(), remark.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            if (ascii) {
                x.remark = remark;
            } else {
                rpkgpatch::platform::GbkToUtf8(remark, x.remark);
            }
            batch.push_back(std::move(x));
            // With 10000 records this writes two batches of 4096, and the remaining 1808 go out
            // after the walk.
            if (batch.size() == kBatch) flush();
            return ok;
        },
        lines);
    if (!batch.empty()) flush();
    return ok && file.Commit();
}

// ---- SubRip ----

bool CollectCues(const std::string& command, const rpkgpatch::PackageInfo& info,
                 const std::string& package, SubRipCues& out) {
    // The walk's callback returns nothing and so cannot end the walk; once this is false the
    // remaining subtitles are passed over, and only the first bad text is reported.
    bool convertible = true;
    const bool walked = WalkSubtitles(
        command, info, {},
        [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            if (!convertible) return;
            // Counted before any subtitle is set aside, so the total includes those without timing
            // or text.
            ++out.subtitles;
            // This creates the movie's list even if no cue is ever added; SubRipFiles leaves such
            // empty lists out.
            auto& cues = out.movies[e.index];
            const std::uint32_t unit = chunk.words[7];
            const std::uint32_t start = chunk.words[8], duration = chunk.words[9];
            // The unit is the divisor of both times below, so a subtitle with 0 there cannot be
            // placed.
            if (unit == 0) {
                ++out.withoutTiming;
                return;
            }
            const std::string gbk(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            Cue c;
            std::string utf8;
            const std::string problem = GbkProblem(gbk);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(gbk, utf8)) {
                Fail(command, package + ": entry " + rpkgpatch::ReplacementFileName(e.hash) +
                                  ", subtitle key " + chunk.key + ": the text is not GBK (" +
                                  problem + "), so it cannot go into UTF-8");
                convertible = false;
                return;
            }
            c.text = CueText(utf8);
            if (c.text.empty()) {
                ++out.withoutText;
                return;
            }
            // Times are counted in units per second: unit 30, start 45 and duration 60 give 1500
            // ms to 3500 ms. The 64-bit product keeps a large start from overflowing.
            c.startMs = std::uint64_t{start} * 1000 / unit;
            // The sum is rounded once, instead of adding a rounded duration, so a cue that ends
            // where the next starts gets the same millisecond.
            c.endMs = (std::uint64_t{start} + duration) * 1000 / unit;
            cues.push_back(std::move(c));
        });
    return walked && convertible;
}

// Moves the cue lists out of cues, so it can be used once per collection. The keys index
// info.entries, so info must be the one CollectCues walked.
std::vector<SubRipFile> SubRipFiles(const rpkgpatch::PackageInfo& info, SubRipCues& cues) {
    std::vector<SubRipFile> files;
    for (auto& [index, movie] : cues.movies) {
        if (movie.empty()) continue;
        files.emplace_back(rpkgpatch::ReplacementFileName(info.entries[index].hash) + ".srt",
                           std::move(movie));
    }
    return files;
}

std::string SrtBytes(std::vector<Cue>& cues) {
    // Sorts the caller's list in place; cues with the same start keep their walk order. Numbering
    // follows, from 1.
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
        // The first line end closes the text, which CueText leaves without one; the second makes
        // the blank line that ends the cue.
        out += "\r\n\r\n";
    }
    return out;
}

// Stops at the first file that fails and leaves the earlier ones in place. There is no return
// value: written falls short of files.size() after a failure.
void WriteSubRipFiles(const std::string& command, const std::string& folder, bool force,
                      std::vector<SubRipFile>& files, std::size_t& written, std::size_t& cues) {
    InterruptCleanup cleanup;
    cues = 0;
    written = 0;
    for (auto& [name, fileCues] : files) {
        const std::string target = folder + "/" + name;
        OutputFile out(command, target, force);
        {
            // Signals are held from the creation of the temporary file until the cleanup knows its
            // path, so an interrupt cannot leave it behind unregistered.
            SignalsHeld held;
            if (!out.Open()) break;
            cleanup.AddFile(out.TempPath());
        }
        const std::string temp = out.TempPath();
        // Held again until Keep, so that an interrupt cannot fall between the commit and the
        // cleanup letting go of the path.
        SignalsHeld held;
        const bool done = out.Write(SrtBytes(fileCues)) && out.Commit();
        cleanup.Keep(temp);
        if (!done) break;
        cues += fileCues.size();
        ++written;
        if (Verbose()) Report("  %s: %zu subtitles\n", target.c_str(), fileCues.size());
    }
}

}  // namespace rpkg::cli
