// Fuzzes the whole patch call on a fuzzed package, with files in a temporary folder, and with
// one failing system call when the input asks for it.
//
// Input: byte 0 holds flags, byte 1 picks the entry whose hash names the replacement file,
// byte 2 names a system call to fail, bytes 3-4 and 5-6 are the little-endian lengths of the
// replacement file and of the dictionary text that follow; the rest is the package.
//   byte 0, bit 0: patch variant (else plain);
//           bit 1: the replacement folder holds a file for the picked entry;
//           bit 2: the dictionary text file exists;
//           bit 3: the call gets no replacement folder;
//           bit 4: the call gets no dictionary path.
//   byte 2: high four bits: the kind of call that fails (0: none; then open, read, write,
//           seek, flush, close, rename, delete, size, in-kernel copy, and 11 or more for no
//           in-kernel copy at all, so that the buffered copy runs); low four bits: which call of
//           that kind fails, from 1.
//
// Whatever the input, the call must return and the package must still exist; afterwards it is
// byte-identical to the input unless the call reported kDone, and no temporary file is left
// unless it reported kReplaceFailed. A call that did not complete leaves the dictionary file
// and the replacement file as they were. A completed call leaves a package that the package
// view reads as consistent, and a second rebuild of it without replacements or dictionary gives
// the same bytes (but for the next FXFG record, which each rebuild patches in turn). Without a
// failing call, a package the view accepts is always rebuilt.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/fault_injection.h"

namespace {

namespace faults = rpkgtest::faults;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "patch_call: %s\n", what);
        std::abort();
    }
}

// Tables up to this size are rebuilt; sizes above a buffer's reach are refused at once. Those in
// between are valid but would make every execution write megabytes, so they are skipped.
constexpr std::uint64_t kTableLimit = 64 * 1024;

std::string ReadAll(const std::string& path, bool* exists = nullptr) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (exists != nullptr) *exists = f != nullptr;
    if (f == nullptr) return bytes;
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "cannot create a work file");
    Check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(),
          "cannot write a work file");
    std::fclose(f);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The folder of the whole run: created once, emptied before every input, removed at exit.
struct WorkDir {
    std::string dir;
    std::string package, folder, temp, dict;

    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        dir = std::string(base != nullptr ? base : "/tmp") + "/patch_call.XXXXXX";
        if (::mkdtemp(&dir[0]) == nullptr) std::abort();
        package = dir + "/package";
        folder = dir + "/replacements";
        temp = dir + "/package.tmp";
        dict = dir + "/dictionary.txt";
    }
    ~WorkDir() {
        Clean();
        ::rmdir(dir.c_str());
    }
    void Clean() const {
        for (const std::string* path : {&package, &temp, &dict}) std::remove(path->c_str());
        if (DIR* d = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] != '.') std::remove((folder + "/" + e->d_name).c_str());
            }
            ::closedir(d);
            ::rmdir(folder.c_str());
        }
    }
};

WorkDir& Work() {
    static WorkDir work;
    return work;
}

std::uint32_t LE32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | (at + i < s.size() ? static_cast<std::uint8_t>(s[at + i]) : 0);
    }
    return v;
}

std::uint64_t LE64(const std::string& s, std::size_t at) {
    return LE32(s, at) | std::uint64_t{LE32(s, at + 4)} << 32;
}

// Checks what the observer hears: entries in order, each announced once.
class CheckingObserver : public rpkgpatch::PatchObserver {
  public:
    void OnEntry(std::uint32_t index, std::uint32_t count) override {
        Check(index == next_, "entries out of order");
        Check(count_ == 0 || count == count_, "entry count changed");
        count_ = count;
        ++next_;
    }
    std::uint32_t Entries() const { return next_; }

  private:
    std::uint32_t next_ = 0;
    std::uint32_t count_ = 0;
};

// Where the first FXFG record that a rebuild would still patch lies in the metadata table of a
// rebuilt package, or npos.
std::size_t NextFxfgRecord(const std::string& package, std::uint64_t metadataAt,
                           std::uint64_t metadataSize) {
    static const char kRecord[16] = {'F', 'X', 'F', 'G', 0, 0, 0, 0, 0, 0, 0, 0, '\xC9', 'w', 5, 0};
    for (std::uint64_t at = metadataAt; at + 16 <= metadataAt + metadataSize; ++at) {
        if (std::memcmp(package.data() + at, kRecord, 16) == 0) return at;
    }
    return std::string::npos;
}

// One failing system call: the Nth call of one kind (after kCopy: no in-kernel copy at all).
using faults::Op;
constexpr int kNoCopy = static_cast<int>(Op::kCopy) + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7 || size > (1u << 20)) return 0;
    const std::uint8_t flags = data[0];
    const PackageVariant variant =
        (flags & 1) != 0 ? PackageVariant::kPatch : PackageVariant::kPlain;
    const bool haveReplacement = (flags & 2) != 0;
    const bool haveDict = (flags & 4) != 0;
    const bool passFolder = (flags & 8) == 0;
    const bool passDict = (flags & 16) == 0;

    const int kind = std::min(data[2] >> 4, kNoCopy);
    const bool inKernelCopy = kind != kNoCopy;
    const Op failing = inKernelCopy ? static_cast<Op>(kind) : Op::kNone;
    const unsigned failAt = (data[2] & 15u) + 1;

    std::size_t at = 7;
    const std::size_t replacementLength = std::min<std::size_t>(data[3] | data[4] << 8, size - at);
    const std::string replacement(reinterpret_cast<const char*>(data + at), replacementLength);
    at += replacementLength;
    const std::size_t dictLength = std::min<std::size_t>(data[5] | data[6] << 8, size - at);
    const std::string dictText(reinterpret_cast<const char*>(data + at), dictLength);
    at += dictLength;
    const std::string package(reinterpret_cast<const char*>(data + at), size - at);

    // Large valid tables only make the execution slow.
    const bool patch = variant == PackageVariant::kPatch;
    const std::uint64_t sizes[3] = {LE32(package, 8), LE32(package, 12),
                                    patch ? 8 * std::uint64_t{LE32(package, 16)} : 0};
    for (const std::uint64_t s : sizes) {
        if (s > kTableLimit && s <= rpkgpatch::ByteBuffer::kMaxLength) return 0;
    }

    WorkDir& work = Work();
    work.Clean();
    faults::Install(inKernelCopy);
    faults::Disarm();

    WriteAll(work.package, package);
    ::mkdir(work.folder.c_str(), 0700);
    const std::uint32_t fileCount = LE32(package, 4);
    const std::uint64_t tableAt = patch ? 20 + 8 * std::uint64_t{LE32(package, 16)} : 16;
    const std::uint64_t pickedRow =
        tableAt + 20 * std::uint64_t{fileCount > 0 ? data[1] % fileCount : 0};
    const std::uint64_t hash = pickedRow < package.size() ? LE64(package, pickedRow) : 0;
    const std::string replacementFile = work.folder + "/" + rpkgpatch::ReplacementFileName(hash);
    if (haveReplacement) WriteAll(replacementFile, replacement);
    if (haveDict) WriteAll(work.dict, dictText);

    rpkgpatch::PackageInfo info;
    std::string problem;
    const bool viewAccepts = rpkgpatch::ReadPackageInfo(work.package, variant, info, problem);

    const rpkgpatch::PatchRequest request{
        variant, work.package.c_str(), passFolder ? work.folder.c_str() : nullptr,
        work.temp.c_str(), passDict ? work.dict.c_str() : nullptr};
    CheckingObserver observer;
    faults::Arm(failing, failAt);
    const rpkgpatch::PatchResult result = rpkgpatch::PatchPackage(request, &observer);
    const bool fired = faults::Disarm();

    bool packageExists = false;
    const std::string now = ReadAll(work.package, &packageExists);
    Check(packageExists, "the package is gone");
    if (viewAccepts && !fired) {
        Check(result.status == PatchStatus::kDone, "a consistent package refused");
    }
    Check(Exists(work.temp) == (result.status == PatchStatus::kReplaceFailed),
          "a temporary file left behind, or the kept one missing");
    if (result.status != PatchStatus::kDone) {
        Check(now == package, "a refused call changed the package");
        Check(!result.message.empty(), "a refusal without a message");
        if (haveDict)
            Check(ReadAll(work.dict) == dictText, "a refused call touched the dictionary");
        if (haveReplacement) {
            Check(ReadAll(replacementFile) == replacement,
                  "a refused call touched the replacement");
        }
        return 0;
    }

    // A completed call: the rebuilt package is consistent and a second rebuild keeps it.
    Check(observer.Entries() == result.entryCount, "entries announced");
    Check(now.size() == result.bytesWritten, "rebuilt size");
    // A header that the package cuts short reads as zeros past its end.
    std::string header = package.substr(0, patch ? 20 : 16);
    header.resize(patch ? 20 : 16, '\0');
    Check(now.compare(0, header.size(), header) == 0, "header changed");
    // A failed delete leaves the dictionary file; the package is in place all the same.
    if (passDict && !fired) Check(!Exists(work.dict), "the dictionary file was not deleted");
    if (haveReplacement) {
        Check(ReadAll(replacementFile) == replacement, "the replacement file changed");
    }
    rpkgpatch::PackageInfo rebuilt;
    Check(rpkgpatch::ReadPackageInfo(work.package, variant, rebuilt, problem),
          "the rebuilt package is inconsistent");
    Check(rebuilt.fileCount == result.entryCount, "rebuilt entry count");

    std::string expected = now;
    const std::size_t fxfg = NextFxfgRecord(now, rebuilt.metadataPosition, rebuilt.metadataSize);
    if (fxfg != std::string::npos) expected.replace(fxfg + 12, 4, std::string("\0\1\0\1", 4));
    const rpkgpatch::PatchRequest again{variant, work.package.c_str(), nullptr, work.temp.c_str(),
                                        nullptr};
    const rpkgpatch::PatchResult second = rpkgpatch::PatchPackage(again, nullptr);
    Check(second.status == PatchStatus::kDone, "a rebuilt package refused");
    Check(ReadAll(work.package) == expected, "a second rebuild changed the package");
    Check(!Exists(work.temp), "a temporary file left behind by the second rebuild");
    return 0;
}
