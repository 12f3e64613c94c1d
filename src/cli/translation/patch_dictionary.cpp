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
#include "terminal/terminal.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "patch";
// Of each kind of finding, what a run lists before it counts the rest (dict check lists more).
constexpr std::size_t kListedPerKind = 5;

// The translation layer's reading and verdict still say what they find as they go (through Fail,
// Note and Warn, under the name of rpkg patch); for its scope, this turns that into what the run
// hears: each error before the last and every note and warning to the listener in their order,
// and the last error, when the step fails, as its failure.
class Heard : public MessageSink {
  public:
    explicit Heard(RunListener& listener) : listener_(listener), scope_(this) {}
    ~Heard() override {
        MessagesTo outer(scope_.Previous());
        PassHeldError();
    }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    void Message(MessageKind kind, const std::string&, const std::string& text) override {
        // What the listener says goes where it would without this sink.
        MessagesTo outer(scope_.Previous());
        PassHeldError();
        switch (kind) {
            case MessageKind::kFailure:
                held_ = text;
                holding_ = true;
                break;
            case MessageKind::kNote:
                if (text.compare(0, kWarning.size(), kWarning) == 0) {
                    listener_.Warn(text.substr(kWarning.size()));
                } else {
                    listener_.Note(text);
                }
                break;
            case MessageKind::kReport:
                listener_.Report(text);
                break;
        }
    }

    // The step's outcome: ok, or its last error as the failure.
    Status Outcome(bool ok) {
        MessagesTo outer(scope_.Previous());
        if (ok) {
            PassHeldError();
            return {};
        }
        holding_ = false;
        return Failure{"", held_, ""};
    }

  private:
    void PassHeldError() {
        if (holding_) listener_.Error(held_);
        holding_ = false;
    }

    const std::string kWarning = "warning: ";
    RunListener& listener_;
    std::string held_;
    bool holding_ = false;
    MessagesTo scope_;
};

// Writes the dictionary text in a fresh private folder under TMPDIR (or /tmp), the file and the
// folder registered with `cleanup` so that they go with it, and on a signal.
Result<std::string> WriteTemporaryText(const std::string& text, InterruptCleanup& cleanup,
                                       RunListener& listener) {
    const Result<std::string> folder =
        CreateRegistered(TemporaryKind::kFolder, TemporaryFolder() + "/rpkg-dict.", cleanup,
                         "cannot create a temporary folder for the converted dictionary");
    if (!folder) return folder.failure();
    std::string path = *folder + "/dictionary.txt";
    {
        SignalsHeld held;
        cleanup.AddFile(path);
    }
    Heard heard(listener);
    const Status saved = heard.Outcome(SaveDictionaryBytes(kCommand, text, path, path));
    if (!saved) return saved.failure();
    return path;
}

}  // namespace

Status PatchDictionary::Read(PatchOptions& o, RunListener& listener) {
    {
        Heard heard(listener);
        const Status read = heard.Outcome(
            ReadTranslation(kCommand, o.dict, {o.dictFormat, o.dictEncoding, true}, file_));
        if (!read) return read;
        if (file_.Converted() && file_.records.empty()) NoteTranslationRead(kCommand, file_);
    }
    if (file_.Converted() && file_.records.empty()) {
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
    {
        Heard heard(listener);
        const Status judged =
            heard.Outcome(JudgeAgainstPackage(kCommand, file_, info, verdict_, found_));
        if (!judged) return judged;
    }
    judged_ = true;
    return Decide(o, package, listener);
}

Status PatchDictionary::Decide(const PatchOptions& o, const std::string& package,
                               RunListener& listener) {
    const std::size_t errors = verdict_.Errors();
    if (o.allowUnsorted) verdict_.Downgrade(kUnreachableRecords);
    const std::size_t unreachable = errors - verdict_.Errors();
    std::string refusal;
    bool acceptable = false;
    {
        // The errors listed are said whatever follows: they are why nothing happens, or what
        // --force overrides.
        Heard heard(listener);
        acceptable = Acceptable(kCommand, file_, verdict_, refusal, kListedPerKind);
        (void)heard.Outcome(true);
    }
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

Result<std::string> PatchDictionary::WriteConverted(InterruptCleanup& cleanup,
                                                    RunListener& listener) {
    return WriteTemporaryText(file_.madeText, cleanup, listener);
}

void PatchDictionary::NoteLeftOut(const PatchOptions&, RunListener& listener) {
    Heard heard(listener);
    NoteTranslationRead(kCommand, file_);
}

Status PatchDictionary::Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load) {
    const std::string check = " (rpkg dict check " + o.dict + " tells more)";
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
    if (load.textBytes < load.fileBytes) {
        return Failure{o.dict,
                       "holds a NUL byte at offset " + std::to_string(load.textBytes) +
                           ", where the dictionary's text ends" + check,
                       ""};
    }
    if (load.parseResult == 0) {
        const char* error = load.dict->LastParseError();
        if (error != nullptr && error[0] != '\0') {
            return Failure{o.dict, "cannot be parsed: " + ForTerminal(error) + check, ""};
        }
        return Failure{o.dict,
                       "holds no records (no \"zelkt_res_No.\" entry marker at the start of a "
                       "line)" +
                           check,
                       ""};
    }
    return {};
}

Result<std::string> StageShippedDictionary(const TranslationReadOptions& how,
                                           const std::string& dict, const std::string& package,
                                           const std::string& variant, const std::string& target,
                                           InterruptCleanup& cleanup, RunListener& listener) {
    TranslationFile f;
    {
        Heard heard(listener);
        const Status read = heard.Outcome(ReadTranslation(kCommand, dict, how, f));
        if (!read) return read.failure();
    }
    // The verdict every command applies, said of the team's own file; its warnings come once,
    // from the rebuild that proves the pack.
    Verdict verdict;
    JudgeFile(f, verdict);
    rpkgpatch::PackageInfo info;
    const Status opened = OpenPackage(package, variant, info);
    if (!opened) return opened.failure();
    PackageFindings found;
    std::string refusal;
    {
        Heard heard(listener);
        const Status judged = heard.Outcome(JudgeAgainstPackage(kCommand, f, info, verdict, found));
        if (!judged) return judged.failure();
        const bool acceptable =
            verdict.Errors() == 0 || Acceptable(kCommand, f, verdict, refusal, kListedPerKind);
        (void)heard.Outcome(true);
        if (!acceptable) return Failure{"", refusal + "; no pack was made", ""};
    }
    std::string problem;
    if (!f.Converted()) {
        if (CopyIntoPlace(dict, target, problem, &cleanup)) return std::string();
        return Failure{"", problem, ""};
    }
    Heard heard(listener);
    NoteTranslationRead(kCommand, f);
    if (f.form != "txt") {
        std::vector<DictRecordText> records(f.records.begin(), f.records.end());
        std::size_t dropped = 0;
        const std::vector<Failure> unsorted =
            SortRecords(records, "", dropped, dict,
                        "keep one of them in " + dict + ", or pick one with: rpkg dict import " +
                            dict + " -o OUT.txt --keep first|last");
        if (!unsorted.empty()) {
            // Each pair of records with one key is said before the refusal that ends the run.
            (void)heard.Outcome(true);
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
    const Status saved = heard.Outcome(SaveDictionaryBytes(kCommand, f.madeText, target, dict));
    if (!saved) return saved.failure();
    return std::to_string(f.records.size()) + " records converted from " + dict;
}

}  // namespace rpkg::cli
