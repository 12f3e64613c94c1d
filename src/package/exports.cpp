// The two entry points the host loads. They adapt the five C arguments to PatchPackage and an
// observer that calls the host's progress function and prints the console texts; nothing else
// happens here, and nothing crosses the C boundary.
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"

namespace {

using rpkgpatch::PackageVariant;

class HostObserver : public rpkgpatch::PatchObserver {
  public:
    explicit HostObserver(ProgressCallback progress) : progress_(progress) {}
    void OnEntry(std::uint32_t index, std::uint32_t count) override {
        if (progress_ != nullptr) progress_(index, count);
    }
    void OnConsole(const char* gbkText, std::size_t length, bool) override {
        rpkgpatch::platform::ConsoleWrite(gbkText, length);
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
        rpkgpatch::PatchPackage(request, &observer);
        rpkgpatch::platform::ConsoleFlush();
    } catch (...) {
        // PatchPackage reports its own failures; an exception from the host's progress function
        // or the console ends the call here rather than in the host.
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
