// The translation as rpkg patch installs it. What would show wrongly or cost translations is
// refused before anything is written, with the same verdict rpkg dict check gives; --force
// installs it anyway and says what it overrides.
#include "translation/patch_dictionary.h"

#include <cstddef>
#include <string>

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

// Writes the dictionary text in a fresh private folder under TMPDIR (or /tmp), the file and the
// folder registered with `cleanup` so that they go with it, and on a signal. False after
// reporting.
bool WriteTemporaryText(const std::string& text, InterruptCleanup& cleanup, std::string& path) {
    const std::string prefix = TemporaryFolder() + "/rpkg-dict.";
    std::string folder;
    {
        // Created and registered in one step for a signal.
        SignalsHeld held;
        int error = 0;
        if (!CreateUniqueFolder(prefix, folder, error)) {
            Fail(kCommand, "cannot create a temporary folder for the converted dictionary (" +
                               prefix + "XXXXXX): " + SystemErrorText(error));
            return false;
        }
        cleanup.AddFolder(folder);
        path = folder + "/dictionary.txt";
        cleanup.AddFile(path);
    }
    return SaveDictionaryBytes(kCommand, text, path, path);
}

}  // namespace

bool PatchDictionary::Read(PatchOptions& o) {
    if (!ReadTranslation(kCommand, o.dict, {o.dictFormat, o.dictEncoding, true}, file_)) {
        return false;
    }
    if (file_.Converted() && file_.records.empty()) {
        NoteTranslationRead(kCommand, file_);
        Fail(kCommand, o.dict +
                           ": holds no translated records, so there is nothing to install from "
                           "it");
        return false;
    }
    verdict_ = Verdict(kListedPerKind);
    JudgeFile(file_, verdict_);
    o.dictConverted = file_.Converted();
    // What is wrong with the file by itself is said before the package's state is looked at;
    // its warnings come with the package's.
    return verdict_.Errors() == 0 || o.force || o.allowUnsorted || Decide(o, o.package);
}

bool PatchDictionary::Judge(const PatchOptions& o, const std::string& package) {
    rpkgpatch::PackageInfo info;
    if (!OpenPackage(kCommand, package, o.variant, info) ||
        !JudgeAgainstPackage(kCommand, file_, info, verdict_, found_)) {
        return false;
    }
    judged_ = true;
    return Decide(o, package);
}

bool PatchDictionary::Decide(const PatchOptions& o, const std::string& package) {
    const std::size_t errors = verdict_.Errors();
    if (o.allowUnsorted) verdict_.Downgrade(kUnreachableRecords);
    const std::size_t unreachable = errors - verdict_.Errors();
    std::string refusal;
    if (Acceptable(kCommand, file_, verdict_, refusal, kListedPerKind)) {
        if (unreachable > 0) {
            Note(kCommand, o.dict + ": " + std::to_string(unreachable) +
                               " records the lookups never reach; installed anyway "
                               "(--allow-unsorted)");
        }
        return true;
    }
    if (o.force) {
        Note(kCommand, refusal + "; installed anyway (--force)");
        return true;
    }
    const bool onlyOrder = verdict_.ErrorSummary().find(kUnreachableRecords) != std::string::npos &&
                           verdict_.ErrorSummary().find(',') == std::string::npos;
    Fail(kCommand, refusal + (judged_ ? " (against " + package + ")" : std::string()) +
                       "; nothing was changed. " +
                       (onlyOrder ? "Sort it with: rpkg dict sort " + o.dict +
                                        " -o SORTED.txt (or pass --allow-unsorted to install it "
                                        "as it is)"
                                  : std::string("Pass --force to install it anyway")));
    return false;
}

bool PatchDictionary::WriteConverted(InterruptCleanup& cleanup, std::string& path) {
    return WriteTemporaryText(file_.madeText, cleanup, path);
}

void PatchDictionary::NoteLeftOut(const PatchOptions&) {
    NoteTranslationRead(kCommand, file_);
}

bool PatchDictionary::Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                             std::string& refusal) {
    const std::string check = " (rpkg dict check " + o.dict + " tells more)";
    if (load.tooLarge) {
        refusal = o.dict + ": holds " + std::to_string(load.fileBytes) +
                  " bytes, more than a dictionary may hold (" +
                  std::to_string(rpkgpatch::MVTStringDict::kMaxTextSize) + ")";
        return false;
    }
    if (load.fileBytes == 0) {
        refusal = o.dict + ": is empty";
        return false;
    }
    // What the call loaded is what was judged: the same text, parsed the same way. A file that
    // changed meanwhile is not installed on the strength of a verdict on other bytes.
    const std::size_t judgedBytes = file_.Converted() ? file_.madeText.size() : file_.text.size;
    if (load.fileBytes != judgedBytes || load.parseResult != file_.text.loaded) {
        refusal = o.dict + ": changed while rpkg read it; nothing was changed, run it again";
        return false;
    }
    if (load.textBytes < load.fileBytes) {
        refusal = o.dict + ": holds a NUL byte at offset " + std::to_string(load.textBytes) +
                  ", where the dictionary's text ends" + check;
        return false;
    }
    if (load.parseResult == 0) {
        const char* error = load.dict->LastParseError();
        if (error != nullptr && error[0] != '\0') {
            refusal = o.dict + ": cannot be parsed: " + ForTerminal(error) + check;
        } else {
            refusal = o.dict +
                      ": holds no records (no \"zelkt_res_No.\" entry marker at the start of a "
                      "line)" +
                      check;
        }
        return false;
    }
    return true;
}

}  // namespace rpkg::cli
