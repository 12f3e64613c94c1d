// The translation as rpkg patch installs it. What would show wrongly or cost translations is
// refused before anything is written, with the same verdict rpkg dict check gives; --force
// installs it anyway and says what it overrides.
#include "translation/patch_dictionary.h"

#include <cstddef>
#include <string>
#include <vector>

#include "install/backup.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/package_input.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/string_dict.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"

namespace rpkg::cli {
namespace {

// Of each kind of finding, what a run lists before it counts the rest (dict check lists more).
constexpr std::size_t kListedPerKind = 5;

// The findings Acceptable listed, told as they are said: errors (said under -q too, since they
// are why nothing happens or what --force overrides) and the rest as warnings.
void TellFindings(const std::vector<Finding>& said, RunListener& listener) {
    for (const Finding& f : said) {
        if (f.severity == Severity::kError) {
            listener.Error(f.message);
        } else {
            listener.Warn(f.message);
        }
    }
}

// A failure to write the dictionary converted from `dict`: named by the file written, which is
// not the file the user gave, and with the system's reason.
Failure NotWritten(Failure failure, const std::string& dict) {
    failure.what = "cannot write the dictionary converted from " + dict;
    return failure;
}

// Writes the dictionary text in a fresh private folder under TMPDIR (or /tmp), the file and the
// folder registered with `cleanup` so that they go with it, and on a signal.
Result<std::string> WriteTemporaryText(const std::string& text, const std::string& dict,
                                       InterruptCleanup& cleanup) {
    const Result<std::string> folder =
        CreateRegistered(TemporaryKind::kFolder, TemporaryFolder() + "/rpkg-dict.", cleanup,
                         "cannot create a temporary folder for the converted dictionary");
    if (!folder) return folder.failure();
    std::string path = *folder + "/dictionary.txt";
    {
        SignalsHeld held;
        cleanup.AddFile(path);
    }
    const Status saved = SaveDictionaryBytes(text, path, path);
    if (!saved) return NotWritten(saved.failure(), dict);
    return path;
}

}  // namespace

Status PatchDictionary::Read(PatchOptions& o, RunListener& listener) {
    const Status read =
        ReadTranslation(o.dict, {o.dictFormat, o.dictEncoding, true}, file_, listener);
    if (!read) return read;
    if (file_.Converted() && file_.records.empty()) {
        NoteTranslationRead(listener, file_);
        return Failure{o.dict,
                       "holds no translated records, so there is nothing to install from it", ""};
    }
    verdict_ = Verdict(kListedPerKind);
    JudgeFile(file_, verdict_);
    o.dictConverted = file_.Converted();
    // What is wrong with the file by itself is said before the package's state is looked at;
    // its warnings come with the package's.
    if (verdict_.Errors() == 0 || o.force || o.allowUnsorted) return {};
    return Decide(o, o.package, listener);
}

Status PatchDictionary::Judge(const PatchOptions& o, const std::string& package,
                              RunListener& listener) {
    rpkgpatch::PackageInfo info;
    const Status opened = OpenPackage(package, o.variant, info);
    if (!opened) return opened;
    const Status judged = JudgeAgainstPackage(file_, info, verdict_, found_);
    if (!judged) return judged;
    judged_ = true;
    return Decide(o, package, listener);
}

Status PatchDictionary::Decide(const PatchOptions& o, const std::string& package,
                               RunListener& listener) {
    const std::size_t errors = verdict_.Errors();
    if (o.allowUnsorted) verdict_.Downgrade(kUnreachableRecords);
    const std::size_t unreachable = errors - verdict_.Errors();
    std::string refusal;
    std::vector<Finding> said;
    const bool acceptable = Acceptable(file_, verdict_, said, refusal, kListedPerKind);
    // The errors listed are said whatever follows: they are why nothing happens, or what --force
    // overrides.
    TellFindings(said, listener);
    if (acceptable) {
        if (unreachable > 0) {
            listener.Note(o.dict + ": " + std::to_string(unreachable) +
                          " records the lookups never reach; installed anyway "
                          "(--allow-unsorted)");
        }
        return {};
    }
    if (o.force) {
        listener.Note(refusal + "; installed anyway (--force)");
        return {};
    }
    const bool onlyOrder = verdict_.ErrorSummary().find(kUnreachableRecords) != std::string::npos &&
                           verdict_.ErrorSummary().find(',') == std::string::npos;
    return Failure{"",
                   refusal + (judged_ ? " (against " + package + ")" : std::string()) +
                       "; nothing was changed. " +
                       (onlyOrder ? "Sort it with: rpkg dict sort " + o.dict +
                                        " -o SORTED.txt (or pass --allow-unsorted to install "
                                        "it as it is)"
                                  : std::string("Pass --force to install it anyway")),
                   ""};
}

Result<std::string> PatchDictionary::WriteConverted(InterruptCleanup& cleanup, RunListener&) {
    return WriteTemporaryText(file_.madeText, file_.path, cleanup);
}

void PatchDictionary::NoteLeftOut(const PatchOptions&, RunListener& listener) {
    NoteTranslationRead(listener, file_);
}

Status PatchDictionary::Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load) {
    if (load.tooLarge) {
        return Failure{o.dict,
                       "holds " + std::to_string(load.fileBytes) +
                           " bytes, more than a dictionary may hold (" +
                           std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) + ")",
                       ""};
    }
    if (load.fileBytes == 0) return Failure{o.dict, "is empty", ""};
    // What the call loaded is what was judged: the same text, parsed the same way. A file that
    // changed meanwhile is not installed on the strength of a verdict on other bytes.
    const std::size_t judgedBytes = file_.Converted() ? file_.madeText.size() : file_.text.size;
    if (load.fileBytes != judgedBytes || load.parseResult != file_.text.loaded) {
        return Failure{o.dict, "changed while rpkg read it; nothing was changed, run it again", ""};
    }
    const std::size_t nulAt = load.textBytes < load.fileBytes
                                  ? static_cast<std::size_t>(load.textBytes)
                                  : std::string::npos;
    return RefuseUnparsed(o.dict, nulAt, load.parseResult,
                          load.dict != nullptr ? load.dict->LastParseError() : nullptr);
}

Result<std::string> StageShippedDictionary(const TranslationReadOptions& how,
                                           const std::string& dict, const std::string& package,
                                           const std::string& variant, const std::string& target,
                                           InterruptCleanup& cleanup, RunListener& listener) {
    TranslationFile f;
    const Status read = ReadTranslation(dict, how, f, listener);
    if (!read) return read.failure();
    // The verdict every command applies, said of the team's own file; its warnings come once,
    // from the rebuild that proves the pack.
    Verdict verdict;
    JudgeFile(f, verdict);
    rpkgpatch::PackageInfo info;
    const Status opened = OpenPackage(package, variant, info);
    if (!opened) return opened.failure();
    PackageFindings found;
    const Status judged = JudgeAgainstPackage(f, info, verdict, found);
    if (!judged) return judged.failure();
    if (verdict.Errors() > 0) {
        std::string refusal;
        std::vector<Finding> said;
        const bool acceptable = Acceptable(f, verdict, said, refusal, kListedPerKind);
        TellFindings(said, listener);
        if (!acceptable) return Failure{"", refusal + "; no pack was made", ""};
    }
    std::string problem;
    if (!f.Converted()) {
        if (CopyIntoPlace(dict, target, problem, &cleanup)) return std::string();
        return Failure{"", problem, ""};
    }
    NoteTranslationRead(listener, f);
    if (f.form != "txt") {
        std::vector<DictRecordText> records(f.records.begin(), f.records.end());
        std::size_t dropped = 0;
        const std::vector<Failure> unsorted =
            SortRecords(records, "", dropped, dict,
                        "keep one of them in " + dict + ", or pick one with: rpkg dict import " +
                            dict + " -o OUT.txt --keep first|last");
        if (!unsorted.empty()) {
            // Each pair of records with one key is said before the refusal that ends the run.
            for (std::size_t i = 0; i + 1 < unsorted.size(); ++i) {
                listener.Error(unsorted[i].Message());
            }
            return unsorted.back();
        }
        if (records.empty()) {
            return Failure{dict, "holds no translated records, so there is nothing to ship", ""};
        }
        const Status writable = CheckWritable(records);
        if (!writable) return writable.failure();
    }
    const Status saved = SaveDictionaryBytes(f.madeText, target, target);
    if (!saved) return NotWritten(saved.failure(), dict);
    return std::to_string(f.records.size()) + " records converted from " + dict;
}

}  // namespace rpkg::cli
