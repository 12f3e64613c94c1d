// The two entry points the host loads. They adapt the five C arguments to PatchPackage and an
// observer that calls the host's progress function and prints the progress line, and print the
// fatal line of a call that stopped; nothing else happens here, and nothing crosses the C
// boundary.
#include <string>

#include "package/host_console.h"
#include "package/progress_line.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"

namespace {

using rpkgpatch::PackageVariant;

class HostObserver : public rpkgpatch::PatchObserver {
  public:
    explicit HostObserver(ProgressCallback progress) : progress_(progress) {}
    bool WantsDictionaryText() const override { return false; }
    bool WantsSubtitleKeys() const override { return false; }
    void OnEntry(std::uint32_t index, std::uint32_t count) override {
        if (progress_ != nullptr) progress_(index, count);
        char line[rpkgpatch::kProgressLineSize];
        const int n = rpkgpatch::FormatProgressLine(line, index, count);
        rpkgpatch::platform::ConsoleWrite(line, static_cast<std::size_t>(n));
    }

  private:
    ProgressCallback progress_;
};

void Patch(PackageVariant variant, const char* packagePath, const char* replacementFolder,
           const char* tempPath, const char* dictPath, ProgressCallback progress) noexcept {
    try {
        rpkgpatch::PatchRequest request;
        request.variant = variant;
        request.packagePath = packagePath;
        request.replacementFolder = replacementFolder;
        request.tempPath = tempPath;
        request.dictPath = dictPath;
        HostObserver observer(progress);
        const rpkgpatch::PatchResult result = rpkgpatch::PatchPackage(request, &observer);
        const std::string fatal = rpkgpatch::FatalConsoleLine(result);
        if (!fatal.empty()) rpkgpatch::platform::ConsoleWrite(fatal.data(), fatal.size());
        rpkgpatch::platform::ConsoleFlush();
    } catch (...) {
        // PatchPackage turns failures into its result; an exception from the console ends the
        // call here rather than in the host.
    }
}

}  // namespace

extern "C" RPKG_EXPORT void RPKG_CDECL kavo88_function_12_win32_A(const char* packagePath,
                                                                  const char* replacementFolder,
                                                                  const char* tempPath,
                                                                  const char* dictPath,
                                                                  ProgressCallback progress) {
    Patch(PackageVariant::kPlain, packagePath, replacementFolder, tempPath, dictPath, progress);
}

extern "C" RPKG_EXPORT void RPKG_CDECL kavo88_function_12_patch_win32_A(
    const char* packagePath, const char* replacementFolder, const char* tempPath,
    const char* dictPath, ProgressCallback progress) {
    Patch(PackageVariant::kPatch, packagePath, replacementFolder, tempPath, dictPath, progress);
}
