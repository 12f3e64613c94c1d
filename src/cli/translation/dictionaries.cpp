// Dictionary text files as records: read, checked for their encoding, sorted, written.
#include "translation/dictionaries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "install/files.h"
#include "platform/errors.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/encoding.h"
#include "translation/text_header.h"

namespace rpkg::cli {

using rpkgpatch::MVTStringDict;

// The Status covers only the read and the size limits. How the parse went is left in `out`, and
// LoadDictionary passes that on to RefuseUnparsed.
Status ReadDictionary(const std::string& path, LoadedDictionary& out) {
    std::string text, problem;
    if (!ReadFile(path, text, problem)) return Failed(path, problem);
    return ParseDictionaryText(path, text, out);
}

// `out` must be freshly made: the marker count below adds to whatever `entryMarkers` already
// holds.
Status ParseDictionaryText(const std::string& path, const std::string& all, LoadedDictionary& out) {
    // The parse reads to the first NUL byte, as the patch call does; so do the counts.
    const std::string_view text(all.data(), std::min(all.size(), all.find('\0')));
    // Set before the size checks, so the caller has the byte count even when they fail.
    out.size = all.size();
    if (all.empty()) return Failed(path, "is empty");
    if (all.size() > MVTStringDict::kMaxTextSize) {
        return Failed(path, "holds " + std::to_string(all.size()) +
                                " bytes, more than a dictionary may hold (" +
                                std::to_string(MVTStringDict::kMaxTextSize) + ")");
    }
    // With no NUL, find gives npos and the minimum above keeps the full size, so `nulAt` stays
    // npos. With 100 bytes and a NUL at 40, `text` is 40 bytes long and `nulAt` is 40.
    out.nulAt = text.size() < all.size() ? text.size() : std::string::npos;
    // The leading CR LF is part of the match, so a marker on the very first line of the text, or
    // one after a bare LF, is not counted.
    static constexpr std::string_view kEntryMarker = "\r\nzelkt_res_No.";
    for (std::size_t at = text.find(kEntryMarker); at != std::string::npos;
         at = text.find(kEntryMarker, at + kEntryMarker.size()))
        ++out.entryMarkers;
    out.encodingProblem = EncodingProblem(path, text.data(), text.size());
    // A parse that finds nothing is not a failure here: its return value is stored for
    // RefuseUnparsed.
    out.loaded = out.dict->LoadFromTXTBufferA(all.c_str());
    // Has to follow the load, since it compares the text with the records now in `out.dict`.
    FindMisplacedMarkers(text, out);
    return {};
}

Status RefuseUnparsed(const std::string& path, std::size_t nulAt, std::uint32_t loaded,
                      const char* parseError) {
    const std::string check = " (rpkg dict check " + path + " tells more)";
    // Tested before `loaded`, because records read ahead of the NUL would otherwise let a text
    // that was cut short pass as complete.
    if (nulAt != std::string::npos) {
        return Failed(path, "holds a NUL byte at offset " + std::to_string(nulAt) +
                                ", where the dictionary's text ends" + check);
    }
    // From here on nothing was loaded, and what remains is to choose between the parser's own
    // words and the general message.
    if (loaded != 0) return {};
    if (parseError != nullptr && parseError[0] != '\0') {
        return Failed(path, "cannot be parsed: " + ForTerminal(parseError) + check);
    }
    return Failed(
        path,
        "holds no records (no \"zelkt_res_No.\" entry marker at the start of a line)" + check);
}

// Misplaced markers are looked at only once the NUL and record checks pass, so the more basic
// problem is reported first. Of several markers only the first is named, by its line.
Status RefuseUnparsed(const std::string& path, const LoadedDictionary& d) {
    Status parsed = RefuseUnparsed(path, d.nulAt, d.loaded, d.dict->LastParseError());
    if (!parsed || d.misplaced.empty()) return parsed;
    const MisplacedMarker& first = d.misplaced.front();
    return Failed(path + " line " + std::to_string(first.line),
                  first.what + " (rpkg dict check " + path + " tells more)");
}

Status LoadDictionary(const std::string& path, LoadedDictionary& out) {
    Status read = ReadDictionary(path, out);
    if (!read) return read;
    return RefuseUnparsed(path, out);
}

// Copies the texts into strings of their own, so the result stays valid after `dict` is gone.
std::vector<DictRecordText> RecordsOf(const MVTStringDict& dict) {
    auto text = [](const char* p, std::uint32_t n) {
        return p == nullptr ? std::string() : std::string(p, n);
    };
    std::vector<DictRecordText> records;
    records.reserve(dict.entryCount);
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        // Record numbers in messages count from 0, the index in `entries`.
        records.push_back({text(e.eng, e.engLen), text(e.chi, e.chiLen),
                           text(e.remark, e.remarkLen), "record " + std::to_string(i)});
    }
    return records;
}

// Checks ENG, CHI and remark in that order and describes the first problem found. Another
// section's end marker inside a text is no problem, as each text is searched only for its own.
std::string UnwritableText(const DictRecordText& record) {
    struct Section {
        const char* name;
        const std::string* text;
        const char* endMarker;
    };
    const Section sections[] = {{"ENG", &record.eng, "zelkt_res_ENG_End\r\n"},
                                {"CHI", &record.chi, "zelkt_res_CHI_End\r\n"},
                                {"Remark00", &record.remark, "zelkt_res_Remark00_End\r\n"}};
    for (const Section& s : sections) {
        if (s.text->find('\0') != std::string::npos) {
            return std::string("its ") + s.name + " text holds a NUL byte";
        }
        // The writer puts CR LF after the text; the reader ends the text at the first end
        // marker it meets. A marker needs the text to hold its beginning, which almost no text
        // does.
        if (s.text->find("zelkt_res_") == std::string::npos) continue;
        // The added CR LF catches a marker that ends the text: "abc zelkt_res_ENG_End" has no line
        // end itself, but gets one when written. "zelkt_res_ENG_End!" does not match and can be
        // written.
        if ((*s.text + "\r\n").find(s.endMarker) != std::string::npos) {
            // The length less 2 leaves the marker's CR LF out of the message.
            return std::string("its ") + s.name + " text holds the marker \"" +
                   std::string(s.endMarker, std::strlen(s.endMarker) - 2) + "\"";
        }
    }
    return {};
}

std::size_t MarkerInText(const std::string& text, const std::string& section) {
    if (text.find("zelkt_res_") == std::string::npos) return std::string::npos;
    // As written: the start marker's line end before the text, the writer's after it. Both
    // markers begin with 'z' inside the text, so a position in `written` less two is one in
    // `text`.
    const std::string written = "\r\n" + text + "\r\n";
    const std::size_t entry = written.find("\r\nzelkt_res_No.");
    const std::size_t end = written.find("zelkt_res_" + section + "_End\r\n");
    // `entry` points at the CR LF before its marker and `end` at the 'z' of its own, so 2 is added
    // to compare like with like. Returned as it is, `entry` is already the position in `text`: for
    // "a\r\nzelkt_res_No." it is 3, where the 'z' stands.
    if (entry != std::string::npos && (end == std::string::npos || entry + 2 < end)) return entry;
    // For section CHI and the text "ab\r\nzelkt_res_CHI_End", `end` is 6 and the result is 4.
    return end == std::string::npos ? std::string::npos : end - 2;
}

Status CheckWritable(const std::vector<DictRecordText>& records) {
    for (const DictRecordText& r : records) {
        const std::string problem = UnwritableText(r);
        if (!problem.empty()) {
            return Failed(r.where + " (key " + Quote(r.eng) + ")",
                          problem + ", which the dictionary's text format cannot hold");
        }
    }
    return {};
}

Status DictionaryText(const std::vector<DictRecordText>& records, const std::string& shownAs,
                      std::string& text) {
    try {
        // The texts go in exactly as they are: no trimming, no merging of equal keys.
        text = MadeTextHeader();
        // Numbers follow the order of the vector, starting at 0, whatever number a record had in
        // the file it came from.
        std::uint32_t index = 0;
        for (const DictRecordText& r : records) {
            rpkgpatch::AppendDictTextRecord(text, index++, r.eng, r.chi, r.remark);
        }
        text += rpkgpatch::DictTextEndLine();
    } catch (const std::bad_alloc&) {
        return Failed(shownAs, "the dictionary does not fit in memory");
    }
    return {};
}

// The text is complete in memory before the file is opened, so running out of memory while
// building it leaves `path` untouched.
Status SaveDictionaryText(const std::vector<DictRecordText>& records, const std::string& path,
                          const std::string& shownAs) {
    std::string text;
    Status made = DictionaryText(records, shownAs, text);
    if (!made) return made;
    return SaveDictionaryBytes(text, path, shownAs);
}

Status SaveDictionaryBytes(const std::string& text, const std::string& path,
                           const std::string& shownAs) {
    rpkgpatch::WritableFile file;
    bool ok = file.Open(path.c_str(), rpkgpatch::platform::OPEN_ALWAYS, 0);
    // Append takes a 32-bit count, so the text goes out in pieces of at most 1 GiB: 2.5 GiB takes
    // three calls. A failed piece ends the loop through `ok`.
    for (std::size_t done = 0; ok && done < text.size();) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::size_t>(text.size() - done, 1u << 30));
        ok = file.Append(text.data() + done, piece);
        done += piece;
    }
    // The first failure's reason; a write that moved nothing without one met a full disk.
    int error = ok ? 0 : os::ErrnoFromSystemError(file.Error());
    // Close stands first in the condition so that it runs after a failed write too. Its own error
    // counts only when nothing failed earlier.
    if (!file.Close() && ok) {
        ok = false;
        error = os::ErrnoFromSystemError(file.Error());
    }
    if (!ok)
        return Failed(shownAs, "cannot write it", os::SystemErrorText(error != 0 ? error : ENOSPC));
    return {};
}

std::vector<Failure> SortRecords(std::vector<DictRecordText>& records, const std::string& keep,
                                 std::size_t& dropped, const std::string& about,
                                 const std::string& remedy) {
    // std::string compares bytes as unsigned, so a GBK lead byte sorts after ASCII letters. The
    // sort must be stable, or "first" and "last" would no longer mean file order.
    std::stable_sort(
        records.begin(), records.end(),
        [](const DictRecordText& a, const DictRecordText& b) { return a.eng < b.eng; });
    dropped = 0;
    std::vector<Failure> refused;
    std::vector<DictRecordText> kept;
    kept.reserve(records.size());
    std::size_t duplicates = 0;
    // Each pass handles one run of equal keys, from `i` up to but not including `j`; a unique key
    // is a run of one.
    for (std::size_t i = 0; i < records.size();) {
        std::size_t j = i + 1;
        while (j < records.size() && records[j].eng == records[i].eng) ++j;
        if (j - i > 1 && keep.empty()) {
            // Each later record is paired with the first of its run, so three records with one key
            // give two pairs.
            for (std::size_t k = i + 1; k < j; ++k) {
                // The count goes on past 20 although the messages stop, because the summary below
                // needs the total: 23 pairs give 20 messages and "3 more".
                if (++duplicates <= 20) {
                    refused.push_back(Failed("", records[i].where + " and " + records[k].where +
                                                     " have the same key " +
                                                     Quote(records[i].eng)));
                }
            }
        }
        // The messages above must be built before this move empties the record. It also runs when
        // the keys will be refused, so after a refusal the caller cannot use `records` any more.
        kept.push_back(std::move(records[keep == "last" ? j - 1 : i]));
        dropped += j - i - 1;
        i = j;
    }
    if (duplicates > 0) {
        if (duplicates > 20) {
            refused.push_back(
                Failed("", std::to_string(duplicates - 20) + " more pairs of records share a key"));
        }
        refused.push_back(
            Failed(about, "the searches find only one record per key: " +
                              (remedy.empty() ? "pass --keep first or --keep last to say which one "
                                                "stays"
                                              : remedy)));
        return refused;
    }
    // Reached only without a refusal; `kept` now has one record per key, in sorted order.
    records = std::move(kept);
    return {};
}

}  // namespace rpkg::cli
