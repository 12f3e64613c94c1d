// rpkg keys: the translation template of a package. One record per eligible subtitle chunk of
// every movie: ENG is the subtitle key exactly as the patch call forms it, CHI the chunk's
// current text (so that the untranslated template changes no wording), Remark00 the entry and
// the chunk's language, start and duration.
//
// A package may hold close to a million subtitles, and the written template then runs to
// hundreds of megabytes. What is kept per subtitle until it is written is therefore small: its
// key and text in one block each, and a few words; the template itself goes out a block at a
// time.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/package_input.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/package_subtitles.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "keys";
// Records written to csv or po at a time.
constexpr std::size_t kBatch = 4096;
// The txt template goes to its file in blocks of about this many bytes.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

struct KeysOptions {
    std::string package;
    std::string output;
    std::string format;
    std::string variant;
    bool force = false;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Memory handed out piece by piece from blocks of whole pages taken straight from the system.
// Nothing moves as the store grows, and it all goes back to the system when the store is
// released, before the writer needs its memory; the C library may keep freed heap blocks.
class BlockStore {
  public:
    BlockStore() = default;
    ~BlockStore() { Release(); }
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    void* Take(std::size_t bytes, std::size_t alignment) {
        std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || bytes > capacity_ - std::min(at, capacity_)) {
            const std::size_t size = std::max(kBlockSize, bytes);
            void* block = rpkgpatch::platform::AllocateZeroed(size);
            if (block == nullptr) throw std::bad_alloc();
            blocks_.push_back({block, size});
            capacity_ = size;
            at = 0;
        }
        used_ = at + bytes;
        return static_cast<char*>(blocks_.back().first) + at;
    }

    // Keeps a copy of the text, NUL-terminated as the dictionary takes its texts.
    const char* Copy(const char* text, std::size_t length) {
        if (length == 0) return "";
        auto* copy = static_cast<char*>(Take(length + 1, 1));
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    void Release() {
        for (const auto& [block, size] : blocks_) rpkgpatch::platform::FreeZeroed(block, size);
        blocks_.clear();
        used_ = capacity_ = 0;
    }

  private:
    // Large enough for the system to back each block with large pages.
    static constexpr std::size_t kBlockSize = std::size_t{8} << 20;
    std::vector<std::pair<void*, std::size_t>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// The package's subtitles in walk order, then the template's records: one per key, in the
// unsigned byte order of the keys that the searches use. The same movie in two entries gives the
// same keys, and one record serves both: it takes the first one's text and names the others in
// its remark.
class Template {
  public:
    struct Subtitle {
        const char* key;
        const char* text;
        std::uint32_t textLength;
        std::uint32_t entry;
        // Words 6 to 9: language, time unit, start and duration.
        std::uint32_t timing[4];
    };

    bool Collect(const rpkgpatch::PackageInfo& info) {
        info_ = &info;
        return WalkSubtitles(
            kCommand, info, {},
            [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
                if (order_.empty() || order_.back()->entry != e.index) ++movies_;
                auto* s = static_cast<Subtitle*>(store_.Take(sizeof(Subtitle), alignof(Subtitle)));
                s->key = store_.Copy(chunk.key.data(), chunk.key.size());
                s->text = store_.Copy(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
                s->textLength = chunk.textLength;
                s->entry = e.index;
                std::copy(chunk.words + 6, chunk.words + 10, s->timing);
                order_.push_back(s);
            });
    }

    // Orders the subtitles by key, each key's subtitles in walk order.
    void Sort() {
        std::stable_sort(order_.begin(), order_.end(), [](const Subtitle* a, const Subtitle* b) {
            return std::strcmp(a->key, b->key) < 0;
        });
        records_ = 0;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i == 0 || std::strcmp(order_[i - 1]->key, order_[i]->key) != 0) ++records_;
        }
    }

    std::size_t Subtitles() const { return order_.size(); }
    std::size_t Records() const { return records_; }
    std::size_t Movies() const { return movies_; }

    // Calls record(first, remark) for each record, in order, with the subtitle whose key and text
    // it carries. Stops at the first call that returns false and returns false then.
    template <typename Record>
    bool ForEachRecord(Record&& record) const {
        std::string remark;
        for (std::size_t i = 0; i < order_.size();) {
            const Subtitle& first = *order_[i];
            remark = SubtitleRemark(Hash(first), first.timing[0], first.timing[1], first.timing[2],
                                    first.timing[3]);
            std::size_t j = i + 1;
            for (; j < order_.size() && std::strcmp(order_[j]->key, first.key) == 0; ++j) {
                remark += "; also entry " + rpkgpatch::ReplacementFileName(Hash(*order_[j]));
            }
            if (!record(first, remark)) return false;
            i = j;
        }
        return true;
    }

    // For messages: the subtitle's entry and key.
    std::string Where(const Subtitle& s) const {
        return "entry " + rpkgpatch::ReplacementFileName(Hash(s)) + ", subtitle key " + s.key;
    }

  private:
    std::uint64_t Hash(const Subtitle& s) const { return info_->entries[s.entry].hash; }

    const rpkgpatch::PackageInfo* info_ = nullptr;
    // The subtitles and their texts.
    BlockStore store_;
    // The subtitles in walk order, then in the template's.
    std::vector<const Subtitle*> order_;
    std::size_t records_ = 0;
    std::size_t movies_ = 0;
};

// The template in the dictionary's text format, written a record at a time in the bytes the
// dictionary's own writer gives (the same header, record markup and end line), so that the
// records never have to be built into a dictionary first. A record that the format cannot hold
// stops the writing, and the target is left as it was. Returns the bytes written, or 0 after
// reporting.
std::uint64_t WriteText(const Template& t, const KeysOptions& o) {
    OutputFile out(kCommand, o.output, o.force);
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
        const std::string problem = UnwritableText(check);
        if (!problem.empty()) {
            Fail(kCommand, t.Where(s) + " (key " + Quote(check.eng) + "): " + problem +
                               ", which the dictionary's text format cannot hold; " + o.output +
                               " was not written");
            return false;
        }
        rpkgpatch::AppendDictTextRecord(bytes, index++, check.eng, check.chi, check.remark);
        if (bytes.size() < kWriteBlock) return true;
        written += bytes.size();
        const bool wrote = out.Append(bytes);
        bytes.clear();
        return wrote;
    });
    bytes += rpkgpatch::DictTextEndLine();
    written += bytes.size();
    ok = ok && out.Append(bytes) && out.Commit();
    return ok ? written : 0;
}

// The template as csv or po: the current text is the source and the translation is empty, so
// that translation tools count the untouched template as untranslated and an untouched row
// changes nothing. Every text is checked before anything is written; the records then go out a
// batch at a time, so that the whole file is never held in memory. gettext reserves the empty
// msgid for the file's header, so a subtitle without text has no PO entry: `withoutText` counts
// them.
bool WriteExchange(const Template& t, const KeysOptions& o, const std::string& format,
                   std::size_t& withoutText) {
    std::string utf8;
    const bool convertible = t.ForEachRecord([&](const Template::Subtitle& s, const std::string&) {
        const std::string gbk(s.text, s.textLength);
        const std::string problem = GbkProblem(gbk);
        if (problem.empty() && rpkgpatch::platform::GbkToUtf8(gbk, utf8)) return true;
        Fail(kCommand, o.package + ": " + t.Where(s) + ": the text is not GBK (" + problem +
                           "), so it cannot go into UTF-8; the txt format takes its bytes "
                           "as they are");
        return false;
    });
    if (!convertible) return false;

    OutputFile file(kCommand, o.output, o.force);
    if (!file.Open()) return false;
    const rpkgpatch::exchange::PoHeader header = PoHeaderFor(o.package);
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
        ok = ok && file.Append(std::string_view(bytes).substr(skip));
        skip = headerLength;
        batch.clear();
    };
    withoutText = 0;
    t.ForEachRecord([&](const Template::Subtitle& s, const std::string& remark) {
        rpkgpatch::exchange::Record x;
        rpkgpatch::platform::GbkToUtf8(std::string(s.text, s.textLength), x.source);
        if (x.source.empty()) ++withoutText;
        x.key = s.key;  // keys and remarks are ASCII
        x.remark = remark;
        batch.push_back(std::move(x));
        if (batch.size() == kBatch) flush();
        return ok;
    });
    if (!batch.empty()) flush();
    return ok && file.Commit();
}

// ---- SubRip ----

// A subtitle as a SubRip cue: its times in milliseconds and its text in UTF-8.
struct Cue {
    std::uint64_t startMs = 0, endMs = 0;
    std::string text;
};

// H:MM:SS,mmm as SubRip writes it (two digits of hours at least).
void PutSrtTime(std::string& out, std::uint64_t ms) {
    char text[40];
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

// The file's bytes: UTF-8 with a byte-order mark (players on Windows otherwise take the text
// for the system's code page), numbered cues by start time, CR LF line ends.
std::string SrtBytes(std::vector<Cue>& cues) {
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
        out += "\r\n\r\n";
    }
    return out;
}

// The subtitles as SubRip files in the folder o.output: one per movie, named after its entry
// (HASH.srt), holding the movie's eligible subtitles, those the patch translates. A chunk is
// eligible only with its language word zero, so a movie's file holds one language. The subtitle
// keys stay out: SubRip has no comments, and every line of a cue is shown. Subtitles without
// text or without a time unit (no timing to show) are left out and counted.
int WriteSubRip(const rpkgpatch::PackageInfo& info, const KeysOptions& o) {
    // Per movie (by entry index), its cues.
    std::map<std::uint32_t, std::vector<Cue>> movies;
    std::size_t subtitles = 0, withoutText = 0, withoutTiming = 0;
    std::string problem;
    bool convertible = true;
    const bool walked = WalkSubtitles(
        kCommand, info, {},
        [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk) {
            if (!convertible) return;
            ++subtitles;
            auto& cues = movies[e.index];
            const std::uint32_t unit = chunk.words[7];
            const std::uint32_t start = chunk.words[8], duration = chunk.words[9];
            if (unit == 0) {
                ++withoutTiming;
                return;
            }
            const std::string gbk(reinterpret_cast<const char*>(chunk.text), chunk.textLength);
            Cue c;
            std::string utf8;
            problem = GbkProblem(gbk);
            if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(gbk, utf8)) {
                Fail(kCommand, o.package + ": entry " + rpkgpatch::ReplacementFileName(e.hash) +
                                   ", subtitle key " + chunk.key + ": the text is not GBK (" +
                                   problem + "), so it cannot go into UTF-8");
                convertible = false;
                return;
            }
            c.text = CueText(utf8);
            if (c.text.empty()) {
                ++withoutText;
                return;
            }
            c.startMs = std::uint64_t{start} * 1000 / unit;
            c.endMs = (std::uint64_t{start} + duration) * 1000 / unit;
            cues.push_back(std::move(c));
        });
    if (!walked || !convertible) return kExitRefused;
    if (subtitles == 0) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing to "
                                  "show; no file was written");
    }

    // Each file's name and cues.
    std::vector<std::pair<std::string, std::vector<Cue>>> files;
    for (auto& [index, cues] : movies) {
        if (cues.empty()) continue;
        files.emplace_back(rpkgpatch::ReplacementFileName(info.entries[index].hash) + ".srt",
                           std::move(cues));
    }
    if (files.empty()) {
        return Fail(kCommand, o.package +
                                  ": none of its subtitles has both a text and a timing; no "
                                  "file was written");
    }
    // Every target is checked before the first file is written, so that a refusal leaves the
    // folder as it was.
    if (o.output == "-" || (Exists(o.output) && !IsDirectory(o.output))) {
        return Fail(kCommand, o.output +
                                  ": is not a folder; --format srt writes a folder of "
                                  "subtitle files");
    }
    if (!o.force) {
        for (const auto& f : files) {
            const std::string target = o.output + "/" + f.first;
            if (Exists(target)) {
                return Fail(kCommand,
                            target + ": exists already; pass --force to replace the files");
            }
        }
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(o.output), error);
    if (error) {
        return Fail(kCommand, o.output + ": cannot create the folder: " + error.message());
    }
    InterruptCleanup cleanup;
    std::size_t cues = 0, written = 0;
    for (auto& [name, fileCues] : files) {
        const std::string target = o.output + "/" + name;
        OutputFile out(kCommand, target, o.force);
        {
            SignalsHeld held;
            if (!out.Open()) break;
            cleanup.AddFile(out.TempPath());
        }
        const std::string temp = out.TempPath();
        SignalsHeld held;
        const bool done = out.Write(SrtBytes(fileCues)) && out.Commit();
        cleanup.Keep(temp);
        if (!done) break;
        cues += fileCues.size();
        ++written;
        if (Verbose()) Report("  %s: %zu subtitles\n", target.c_str(), fileCues.size());
    }
    if (written < files.size()) {
        if (written > 0) {
            Note(kCommand, std::to_string(written) + " of " + std::to_string(files.size()) +
                               " files were written to " + o.output + " before that");
        }
        return kExitRefused;
    }
    Report("rpkg keys: %zu subtitles of %zu movies written to %s as %zu SubRip files\n", cues,
           movies.size(), o.output.c_str(), written);
    if (withoutText > 0) {
        Note(kCommand, std::to_string(withoutText) +
                           " subtitles without text are left out (a cue without text ends "
                           "a SubRip file)");
    }
    if (withoutTiming > 0) {
        Note(kCommand, std::to_string(withoutTiming) +
                           " subtitles with time unit 0 are left out: their start and duration "
                           "cannot be told in seconds");
    }
    return kExitOk;
}

int RunKeys(const KeysOptions& o) {
    std::string format = o.format;
    if (format.empty()) {
        format = EndsWith(o.output, ".csv") ? "csv" : EndsWith(o.output, ".po") ? "po" : "txt";
    }
    rpkgpatch::PackageInfo info;
    if (!OpenPackage(kCommand, o.package, o.variant, info)) return kExitRefused;
    if (format == "srt") return WriteSubRip(info, o);
    Template t;
    if (!t.Collect(info)) return kExitRefused;
    if (t.Subtitles() == 0) {
        return Fail(kCommand, o.package +
                                  ": has no eligible subtitle chunks, so there is nothing "
                                  "to translate; no template was written");
    }
    t.Sort();
    const std::size_t subtitles = t.Subtitles(), records = t.Records(), movies = t.Movies();

    std::uint64_t written = 0;
    if (format == "txt") {
        written = WriteText(t, o);
        if (written == 0) return kExitRefused;
    }
    std::size_t withoutText = 0;
    if (format != "txt" && !WriteExchange(t, o, format, withoutText)) return kExitRefused;
    const std::size_t entries = format == "po" ? records - withoutText : records;
    Report("rpkg keys: %zu subtitle keys of %zu movies written to %s (%s)\n", entries, movies,
           o.output.c_str(), format.c_str());
    if (format == "po" && withoutText > 0) {
        Note(kCommand, std::to_string(withoutText) +
                           " subtitles without text are left out: gettext keeps the empty msgid "
                           "for the file's header (the csv and txt templates carry them)");
    }
    if (records < subtitles) {
        Note(kCommand, std::to_string(subtitles - records) +
                           " subtitles share their key with another movie's (the same movie in "
                           "two entries); one record translates both");
    }
    if (written > rpkgpatch::MVTStringDict::kMaxTextSize) {
        Note(kCommand, o.output + " holds " + std::to_string(written) +
                           " bytes, more than a dictionary may hold (" +
                           std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) +
                           "): rpkg patch refuses it as it is; a dictionary of only the "
                           "translated records is smaller");
    }
    return kExitOk;
}

}  // namespace

void AddKeysCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<KeysOptions>();
    CLI::App* cmd =
        app.add_subcommand("keys", "Write the translation template of a package's movie subtitles");
    cmd->footer(
        "Write the translation template of PACKAGE: one record per eligible subtitle chunk of\n"
        "every movie, sorted in the order the lookups need.\n"
        "txt (the dictionary text format, GBK): ENG is the subtitle key exactly as rpkg patch\n"
        "looks it up, CHI the chunk's current text (an untranslated template changes no\n"
        "wording; translate the CHI texts), Remark00 the entry hash, language, start time and\n"
        "duration.\n"
        "csv (UTF-8 with a byte-order mark, CR LF rows): columns key, source (the current\n"
        "text), translation (empty: fill it in) and remark.\n"
        "po (gettext): the remark as a #. comment, msgctxt = key, msgid = the current text,\n"
        "msgstr empty; a subtitle without text has no entry (gettext keeps the empty msgid for\n"
        "the header).\n"
        "Hand the translated file to rpkg patch --dict as it is (csv and po are converted on\n"
        "the way; empty translations are left out), or make a dictionary of it with rpkg dict\n"
        "import.\n"
        "srt (SubRip, to watch the timing in a player or subtitle editor): -o names a folder\n"
        "(created if missing) that gets one file per movie, HASH.srt after its entry, with\n"
        "the subtitles rpkg patch translates (all of language 0: chunks of other languages\n"
        "are not translated, so one file per movie holds them all). UTF-8 with a byte-order\n"
        "mark, CR LF line ends, cues numbered by start time. The subtitle keys are not in the\n"
        "files (SubRip shows every line of a cue): a cue's entry and start time are those in\n"
        "the remark of its record in the other templates. Subtitles without text or with\n"
        "time unit 0 are left out.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file)")->required();
    AddOutputOptions(cmd, o->output, o->force,
                     "the template file to write (for srt: the folder to write the files to)");
    cmd->add_option("--format", o->format,
                    "txt (the dictionary text format, GBK), csv or po (UTF-8), or srt (SubRip "
                    "files, one per movie); by default from the output's extension (.csv, .po), "
                    "else txt")
        ->check(CLI::IsMember({"txt", "csv", "po", "srt"}));
    AddVariantOption(cmd, o->variant);
    runs.Add(cmd, [o] { return RunKeys(*o); });
}

}  // namespace rpkg::cli
