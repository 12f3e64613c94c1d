// The files the commands write as their output, each through a StagedOutput, so that none
// appears half written: a dictionary, a template, SubRip files; what goes wrong is said here.
#include "commands/outputs.h"

#include <algorithm>
#include <string_view>

#include "install/files.h"
#include "install/interrupt.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/text_header.h"

namespace rpkg::cli {
namespace {

// Records written to csv or po at a time.
constexpr std::size_t kBatch = 4096;
// The txt template goes to its file in blocks of about this many bytes.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// True when `status` is ok; otherwise false, after saying its failure under `command`.
bool Succeeded(const std::string& command, const Status& status) {
    // Fail's return value is dropped because the callers need only the bool. It lets them chain
    // steps with &&, so that the first failure is reported once and the steps after it never run.
    if (!status) Fail(command, status.failure());
    return status.ok();
}

// The output checked and its temporary file created; what interrupted runs left beside it is
// noted under `command`.
bool Opened(const std::string& command, StagedOutput& out) {
    TerminalListener listener(command);
    return Succeeded(command, out.Open(listener));
}

}  // namespace

bool WriteOutput(const std::string& command, const std::string& output, bool replace,
                 const std::string& bytes) {
    StagedOutput out(output, replace);
    // The order matters: Commit is reached only when both the opening and the write succeeded, so
    // a failed write never gets as far as taking the target's name.
    return Opened(command, out) && Succeeded(command, out.Write(bytes)) &&
           Succeeded(command, out.Commit());
}

bool WriteDictionary(const std::string& command, const std::vector<DictRecordText>& records,
                     const std::string& output, bool replace) {
    // This runs before the StagedOutput exists, so a record that the format cannot hold is refused
    // without the output being opened at all.
    if (Status writable = CheckWritable(records); !writable) {
        Fail(command, writable.failure());
        return false;
    }
    StagedOutput out(output, replace);
    if (!Opened(command, out)) return false;
    std::string text;
    if (Status made = DictionaryText(records, output, text); !made) {
        Fail(command, made.failure());
        return false;
    }
    return Succeeded(command, out.Write(text)) && Succeeded(command, out.Commit());
}

// Memory stays at about one block, because records are appended to `bytes` and leave whenever it
// is full. `written` grows as the blocks go out but is returned only after Commit succeeded, so a
// run that fails after several blocks still gives 0.
std::uint64_t WriteTextTemplate(const std::string& command, const Template& t,
                                const std::string& output, bool force) {
    StagedOutput out(output, force);
    if (!Opened(command, out)) return 0;
    std::string bytes = MadeTextHeader();
    bytes.reserve(kWriteBlock + bytes.size());
    std::uint64_t written = 0;
    std::uint32_t index = 0;
    DictRecordText check;
    bool ok = t.ForEachRecord([&](const Template::Subtitle& s, const std::string& remark) {
        check.eng = s.key;
        // The length is passed explicitly, so the copy does not depend on a terminator after the
        // text.
        check.chi.assign(s.text, s.textLength);
        check.remark = remark;
        const std::string problem = UnwritableText(check);
        if (!problem.empty()) {
            Fail(command, t.Where(s) + " (key " + Quote(check.eng) + "): " + problem +
                              ", which the dictionary's text format cannot hold; " + output +
                              " was not written");
            return false;
        }
        // `index` numbers the records from 0 in the order of the walk. It advances only here,
        // after the check, so the numbers have no gaps.
        rpkgpatch::AppendDictTextRecord(bytes, index++, check.eng, check.chi, check.remark);
        // The size is tested after a whole record was added, so a block ends between records and
        // may pass the limit: 1,048,500 bytes plus a record of 200 go out as one block of
        // 1,048,700.
        if (bytes.size() < kWriteBlock) return true;
        written += bytes.size();
        const bool wrote = Succeeded(command, out.Append(bytes));
        bytes.clear();
        return wrote;
    });
    // This line also runs after a stopped walk, but then the && chain below skips both Append and
    // Commit, and the counted bytes are discarded.
    bytes += rpkgpatch::DictTextEndLine();
    written += bytes.size();
    ok = ok && Succeeded(command, out.Append(bytes)) && Succeeded(command, out.Commit());
    return ok ? written : 0;
}

bool WriteExchangeTemplate(const std::string& command, const Template& t,
                           const std::string& package, const std::string& output, bool force,
                           const std::string& format, std::size_t& withoutText) {
    if (Status convertible = CheckExchangeTexts(t, package); !convertible) {
        Fail(command, convertible.failure());
        return false;
    }

    StagedOutput file(output, force);
    if (!Opened(command, file)) return false;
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
        ok = ok && Succeeded(command, file.Append(std::string_view(bytes).substr(skip)));
        skip = headerLength;
        batch.clear();
    };
    // Reset only here, so when the check or the opening fails the caller's variable keeps its
    // earlier value.
    withoutText = 0;
    const auto lines = format == "po" ? Template::RemarkLines::kTexts : Template::RemarkLines::kOne;
    t.ForEachRecord(
        [&](const Template::Subtitle& s, const std::string& remark) {
            rpkgpatch::exchange::Record x;
            rpkgpatch::platform::GbkToUtf8(std::string(s.text, s.textLength), x.source);
            // Counted for csv as well as po. The record still joins the batch in both formats.
            if (x.source.empty()) ++withoutText;
            x.key = s.key;  // keys are ASCII; a remark quotes texts checked above
            // ASCII bytes are the same in GBK and UTF-8, so such a remark is copied as it is and
            // only the others go through the conversion.
            const bool ascii = std::all_of(remark.begin(), remark.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            if (ascii) {
                x.remark = remark;
            } else {
                rpkgpatch::platform::GbkToUtf8(remark, x.remark);
            }
            batch.push_back(std::move(x));
            if (batch.size() == kBatch) flush();
            return ok;
        },
        lines);
    // Writes what is left after the last full batch. With exactly 8192 records the walk has
    // flushed twice and nothing remains here.
    if (!batch.empty()) flush();
    return ok && Succeeded(command, file.Commit());
}

void WriteSubRipFiles(const std::string& command, const std::string& folder, bool force,
                      std::vector<SubRipFile>& files, std::size_t& written, std::size_t& cues) {
    InterruptCleanup cleanup;
    cues = 0;
    written = 0;
    for (auto& [name, fileCues] : files) {
        const std::string target = folder + "/" + name;
        StagedOutput out(target, force);
        {
            // Creating the temporary file and registering it belong together: an interrupt between
            // the two would leave a file that `cleanup` does not know of.
            SignalsHeld held;
            if (!Opened(command, out)) break;
            cleanup.AddFile(out.TempPath());
        }
        // Taken before Commit, so that Keep is given the same path as AddFile whatever Commit does
        // to `out`.
        const std::string temp = out.TempPath();
        SignalsHeld held;
        const bool done =
            Succeeded(command, out.Write(SrtBytes(fileCues))) && Succeeded(command, out.Commit());
        cleanup.Keep(temp);
        // Files finished earlier stay in place and stay counted. There is no return value, so a
        // caller sees the failure by `written` being less than the number of files: if the second
        // of three fails, it is 1.
        if (!done) break;
        cues += fileCues.size();
        ++written;
        if (Verbose()) Report("  %s: %zu subtitles\n", target.c_str(), fileCues.size());
    }
}

}  // namespace rpkg::cli
