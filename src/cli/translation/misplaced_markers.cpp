// Where a dictionary text's records stand otherwise than the format puts them: the parse's own
// steps followed through the text, naming each marker line it finds elsewhere than the format
// has it, so that a record takes another record's texts or is never read.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/terminal.h"
#include "translation/dictionaries.h"

namespace rpkg::cli {
namespace {

constexpr std::string_view kEntryMarker = "\r\nzelkt_res_No.";
constexpr std::string_view kMarkerPrefix = "zelkt_res_";
constexpr std::string_view kTextEnd = "zelkt_res_All_End";

struct SectionMarkers {
    const char* name;
    std::string_view start, end;
};

// ENG, CHI, Remark00, in the order they stand in a record.
constexpr SectionMarkers kSectionMarkers[3] = {
    {"ENG", "zelkt_res_ENG_Start\r\n", "zelkt_res_ENG_End\r\n"},
    {"CHI", "zelkt_res_CHI_Start\r\n", "zelkt_res_CHI_End\r\n"},
    {"Remark00", "zelkt_res_Remark00_Start\r\n", "zelkt_res_Remark00_End\r\n"},
};

std::string_view WithoutLineEnd(std::string_view marker) {
    return marker.substr(0, marker.size() - 2);
}

bool IsBlank(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The parse's walk through a text, with the file's line of each place it names.
class MarkerWalk {
  public:
    MarkerWalk(std::string_view text, LoadedDictionary& d) : text_(text), d_(d) {}

    // The first `needle` at or after `from`, as the parse finds it: in the text followed by the
    // CR LF the parse appends, so that an end marker on the text's last line is found.
    std::size_t Find(std::string_view needle, std::size_t from) const {
        if (from > text_.size()) return std::string_view::npos;
        const std::size_t at = text_.find(needle, from);
        if (at != std::string_view::npos) return at;
        const std::string_view cut = WithoutLineEnd(needle);
        if (needle.substr(cut.size()) == "\r\n" && text_.size() >= from + cut.size() &&
            text_.substr(text_.size() - cut.size()) == cut) {
            return text_.size() - cut.size();
        }
        return std::string_view::npos;
    }

    std::size_t Size() const { return text_.size(); }
    std::size_t LineEnd(std::size_t from) const {
        const std::size_t end = text_.find('\n', std::min(from, text_.size()));
        return end == std::string_view::npos ? text_.size() : end;
    }

    // The line that holds byte `at`, from 1; counted from the last place asked for, which is
    // near: the walk asks in the text's order, give or take a record.
    std::size_t LineOf(std::size_t at) {
        at = std::min(at, text_.size());
        if (at < counted_) {
            line_ -= static_cast<std::size_t>(
                std::count(text_.begin() + at, text_.begin() + counted_, '\n'));
        } else {
            line_ += static_cast<std::size_t>(
                std::count(text_.begin() + counted_, text_.begin() + at, '\n'));
        }
        counted_ = at;
        return line_;
    }

    // The line from `at` (a line's start), without its line end, shown for a message.
    std::string LineText(std::size_t at) const {
        std::string_view line = text_.substr(at, LineEnd(at) - std::min(at, text_.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return Quote(std::string(line.substr(0, 80)));
    }
    bool EndsInLf(std::size_t lineStart) const {
        const std::size_t end = LineEnd(lineStart);
        return end < text_.size() && (end == 0 || text_[end - 1] != '\r');
    }

    void Add(std::size_t at, std::string what) {
        if (++d_.misplacedAll > LoadedDictionary::kMisplacedListed) return;
        d_.misplaced.push_back({LineOf(at), std::move(what)});
    }

    // What stands between `expected`, where record's start marker of `s` belongs, and `start`,
    // where the parse found one.
    void Skipped(std::uint32_t record, const SectionMarkers& s, std::size_t expected,
                 std::size_t start) {
        std::size_t at = expected;
        while (at < start && IsBlank(text_.substr(at, LineEnd(at) - at))) at = LineEnd(at) + 1;
        if (at >= start) return;  // blank lines only: the texts are the record's own
        const bool another =
            text_.substr(expected, start - expected).find(kEntryMarker) != std::string_view::npos;
        const std::string shown = LineText(at);
        const std::string_view marker = WithoutLineEnd(s.start);
        std::string why;
        if (shown == Quote(std::string(marker)) && EndsInLf(at)) {
            why = "its line ends in LF, not CR LF as the format's lines do";
        } else if (text_.substr(at, kMarkerPrefix.size()) == kMarkerPrefix) {
            why = "a misspelt marker line";
        } else {
            why = "a line the format does not have there";
        }
        const std::size_t textLine = LineOf(start + s.start.size());
        Add(at, shown + " stands where record " + std::to_string(record) + "'s \"" +
                    std::string(marker) + "\" belongs (" + why + "), so the record takes the " +
                    s.name + " text of line " + std::to_string(textLine) +
                    (another ? ", another record's" : ""));
    }

    // The text of section `s` between `begin` and its end marker at `stop`.
    void Text(std::uint32_t record, const SectionMarkers& s, std::size_t begin, std::size_t stop) {
        const std::string_view text = text_.substr(begin, stop - begin);
        const std::string who = "record " + std::to_string(record) + "'s " + s.name + " text";
        // A text that ran on past its end marker holds the next record: its entry marker, or
        // (where that is broken too) its own section's start marker line. In a remark an entry
        // marker counts only with the ENG start marker after it: anything else a remark holds,
        // the format keeps as it is.
        std::size_t swallowed = std::string_view::npos;
        for (std::size_t e = text.find(kEntryMarker); e != std::string_view::npos;
             e = text.find(kEntryMarker, e + kEntryMarker.size())) {
            const std::size_t next = std::min(LineEnd(begin + e + 2) + 1, text_.size());
            if (s.end != kSectionMarkers[2].end ||
                text_.substr(next, kSectionMarkers[0].start.size() - 2) ==
                    WithoutLineEnd(kSectionMarkers[0].start)) {
                swallowed = begin + e + 2;
                break;
            }
        }
        for (std::size_t m = text.find(s.start);
             swallowed == std::string_view::npos && m != std::string_view::npos;
             m = text.find(s.start, m + 1)) {
            if (m == 0 || text[m - 1] == '\n') swallowed = begin + m;
        }
        if (swallowed != std::string_view::npos) {
            Add(begin, who + " runs on into line " + std::to_string(LineOf(swallowed)) + " (" +
                           LineText(swallowed) + "): its \"" + std::string(WithoutLineEnd(s.end)) +
                           "\" line is missing, misspelt or ends in LF, so the record there is "
                           "lost");
        }
        // The parse drops the two bytes before the end marker, the writer's CR LF.
        const std::size_t span = stop - begin;
        const bool lineBreak = span == 0 || (span == 1 ? text[0] == '\r' || text[0] == '\n'
                                                       : text.substr(span - 2) == "\r\n");
        if (lineBreak) return;
        const bool lf = text.back() == '\n';
        Add(stop,
            std::string("\"") + std::string(WithoutLineEnd(s.end)) + "\" " +
                (lf ? "follows a line that ends in LF, not CR LF" : "does not begin its line") +
                ", so the parse cuts the end of " + who);
    }

    // The lines between records (before the first, `last` after the last): a marker line there
    // belongs to no record the parse reads. Named once per stretch.
    void Between(std::size_t from, std::size_t to, bool last) {
        for (std::size_t at = from; at < to; at = LineEnd(at) + 1) {
            std::string_view line = text_.substr(at, std::min(LineEnd(at), to) - at);
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            if (line.substr(0, kMarkerPrefix.size()) != kMarkerPrefix) continue;
            if (last && line == kTextEnd) continue;
            const bool lf =
                EndsInLf(at) || (at >= 2 && text_[at - 1] == '\n' && text_[at - 2] != '\r');
            Add(at, LineText(at) + " stands outside every record the parse reads" +
                        (lf ? " (a line end here is LF, not CR LF)" : "") + ", so " +
                        (line.substr(0, 13) == "zelkt_res_No." ? "the record there is never read"
                                                               : "no record holds it"));
            return;
        }
    }

  private:
    std::string_view text_;
    LoadedDictionary& d_;
    std::size_t counted_ = 0, line_ = 1;
};

}  // namespace

void FindMisplacedMarkers(std::string_view text, LoadedDictionary& d) {
    d.misplaced.clear();
    d.misplacedAll = 0;
    if (d.loaded == 0) return;
    MarkerWalk walk(text, d);
    // The parse's own steps: each search runs from the end of the last marker found.
    std::size_t cursor = 0, recordEnd = 0;
    for (std::uint32_t i = 0; i < d.loaded; ++i) {
        const std::size_t entry = walk.Find(kEntryMarker, cursor);
        if (entry == std::string_view::npos) return;
        walk.Between(recordEnd, entry, false);
        std::size_t expected = walk.LineEnd(entry + 2) + 1;
        std::size_t from = entry + kEntryMarker.size();
        for (const SectionMarkers& s : kSectionMarkers) {
            const std::size_t start = walk.Find(s.start, from);
            if (start == std::string_view::npos) return;
            if (start != expected) walk.Skipped(i, s, expected, start);
            const std::size_t begin = start + s.start.size();
            const std::size_t stop = walk.Find(s.end, begin);
            if (stop == std::string_view::npos) return;
            walk.Text(i, s, begin, stop);
            cursor = stop + 1;
            from = expected = recordEnd = std::min(stop + s.end.size(), walk.Size());
        }
    }
    walk.Between(recordEnd, walk.Size(), true);
}

}  // namespace rpkg::cli
