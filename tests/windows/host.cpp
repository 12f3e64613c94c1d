// rpkg-host.exe: loads rpkgpatch.dll from its own folder, as the host installer does, and calls
// its entry points.
//
//   rpkg-host plain|patch PACKAGE FOLDER TEMP DICT
//       One call of the entry point found by ordinal (2 plain, 1 patch), with a progress function
//       that does nothing: what `rpkg host` does with the library linked in.
//   rpkg-host --check-exports
//       Both entry points are found by ordinal and by name, at the same addresses, and nothing
//       else is exported by ordinal.
//   rpkg-host --case CASE_DIR WORK_DIR
//       Runs one end-to-end case (the layout is described in tests/data/e2e/generate.py) through
//       the DLL: the rebuilt package, the console bytes, the progress calls, the files left behind,
//       and on 32-bit Windows the stack pointer around every call of an entry point.
//
// Exit status: 0 on success, 1 when a check failed, 2 on wrong usage, 3 when the DLL or an entry
// point cannot be found.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// The entry points' type: cdecl, five arguments, no result; the last argument is the stdcall
// progress function.
typedef void(__stdcall* ProgressFn)(std::uint32_t index, std::uint32_t count);
typedef void(__cdecl* EntryFn)(const char* package, const char* folder, const char* temp,
                               const char* dict, ProgressFn progress);

#if defined(__i386__)
// Calls an entry point the way a cdecl caller does (push the five arguments right to left, call,
// remove them itself) and returns how far the stack pointer moved across the call: 0 when the
// callee kept the convention. The stack pointer is kept in memory, not in a register the callee
// might fail to preserve, and restored before returning whatever the callee did.
extern "C" std::int32_t __cdecl rpkg_call_checked(EntryFn entry, const char* package,
                                                  const char* folder, const char* temp,
                                                  const char* dict, ProgressFn progress);
extern "C" {
std::uint32_t rpkg_sp_before;
std::uint32_t rpkg_sp_after;
}
asm(R"(
    .text
    .globl _rpkg_call_checked
_rpkg_call_checked:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, _rpkg_sp_before
    pushl 28(%ebp)
    pushl 24(%ebp)
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    addl $20, %esp
    movl %esp, _rpkg_sp_after
    movl _rpkg_sp_before, %esp
    movl _rpkg_sp_after, %eax
    subl _rpkg_sp_before, %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace {

constexpr const char* kPatchName = "kavo88_function_12_patch_win32_A";
constexpr const char* kPlainName = "kavo88_function_12_win32_A";
constexpr WORD kPatchOrdinal = 1;
constexpr WORD kPlainOrdinal = 2;

int failures = 0;

void Fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
}

// ---- The DLL ----------------------------------------------------------------------------------

HMODULE LoadBesideUs() {
    char self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::string path(self, n);
    path.erase(path.find_last_of("\\/") + 1);
    path += "rpkgpatch.dll";
    HMODULE dll = ::LoadLibraryA(path.c_str());
    if (dll == nullptr) {
        std::fprintf(stderr, "rpkg-host: cannot load %s (error %lu)\n", path.c_str(),
                     static_cast<unsigned long>(::GetLastError()));
    }
    return dll;
}

EntryFn ByOrdinal(HMODULE dll, WORD ordinal) {
    return reinterpret_cast<EntryFn>(
        reinterpret_cast<void*>(::GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
}

EntryFn ByName(HMODULE dll, const char* name) {
    return reinterpret_cast<EntryFn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

void CheckExports(HMODULE dll) {
    const std::pair<WORD, const char*> exports[] = {{kPatchOrdinal, kPatchName},
                                                    {kPlainOrdinal, kPlainName}};
    for (const auto& [ordinal, name] : exports) {
        EntryFn byOrdinal = ByOrdinal(dll, ordinal);
        EntryFn byName = ByName(dll, name);
        if (byOrdinal == nullptr) Fail("no export at ordinal " + std::to_string(ordinal));
        if (byName == nullptr) Fail(std::string("no export named ") + name);
        if (byOrdinal != byName) {
            Fail(std::string(name) + " is not the export at ordinal " + std::to_string(ordinal));
        }
    }
    if (ByOrdinal(dll, kPatchOrdinal) == ByOrdinal(dll, kPlainOrdinal)) {
        Fail("both ordinals give the same function");
    }
    // No third ordinal, and no decorated or mangled spelling of the names.
    for (WORD ordinal : {0, 3, 4}) {
        if (::GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)) != nullptr) {
            Fail("an export at ordinal " + std::to_string(ordinal));
        }
    }
    for (const char* name : {"_kavo88_function_12_win32_A", "kavo88_function_12_win32_A@20",
                             "_kavo88_function_12_patch_win32_A@20", "PatchPackage"}) {
        if (::GetProcAddress(dll, name) != nullptr) Fail(std::string("an export named ") + name);
    }
}

// ---- Calls ------------------------------------------------------------------------------------

struct ProgressLog {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
};
ProgressLog* activeLog = nullptr;

void __stdcall RecordProgress(std::uint32_t index, std::uint32_t count) {
    if (activeLog != nullptr) activeLog->calls.emplace_back(index, count);
}

void __stdcall IgnoreProgress(std::uint32_t, std::uint32_t) {}

// One call of an entry point; on 32-bit Windows a stack pointer that moved is a failure.
void Call(EntryFn entry, const std::string& package, const std::string& folder,
          const std::string& temp, const std::string& dict, ProgressFn progress) {
#if defined(__i386__)
    const std::int32_t moved = rpkg_call_checked(entry, package.c_str(), folder.c_str(),
                                                 temp.c_str(), dict.c_str(), progress);
    if (moved != 0) {
        Fail("the stack pointer moved by " + std::to_string(moved) + " bytes across the call");
    }
#else
    entry(package.c_str(), folder.c_str(), temp.c_str(), dict.c_str(), progress);
#endif
}

// Runs fn with the C runtime's standard output (which the DLL shares: both use msvcrt.dll) going
// to a file in binary mode, and returns the bytes written.
template <typename Fn>
std::string CaptureStdout(const std::string& file, Fn fn) {
    std::fflush(stdout);
    const int saved = _dup(1);
    const int fd = _open(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    if (saved < 0 || fd < 0) {
        Fail("cannot redirect the standard output to " + file);
        fn();
        return {};
    }
    _dup2(fd, 1);
    _setmode(1, _O_BINARY);
    fn();
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(fd);
    _close(saved);
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Files ------------------------------------------------------------------------------------

bool ReadAll(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Where two byte strings first differ, for the failure message.
std::string Difference(const std::string& expected, const std::string& actual) {
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    std::ostringstream out;
    out << "expected " << expected.size() << " bytes, got " << actual.size()
        << "; first difference at offset " << i;
    return out.str();
}

std::string Printable(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Clears read-only attributes so that a work folder left by an earlier run can be removed.
void RemoveTree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        ::SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir, ec);
    if (ec) Fail("cannot remove " + dir.string() + ": " + ec.message());
}

// ---- End-to-end cases -------------------------------------------------------------------------

struct Case {
    std::string variant;
    bool folderEmpty = false;
    std::string temp = "temp.rpkg";
    std::string dict = "dict.txt";
    std::string result;
    long progress = -1;  // -1: not checked
    std::vector<std::string> exists, absent;
};

bool ReadCase(const fs::path& file, Case& c) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        if (key == "variant") {
            words >> c.variant;
        } else if (key == "folder-empty") {
            c.folderEmpty = true;
        } else if (key == "temp") {
            words >> c.temp;
        } else if (key == "dict") {
            words >> c.dict;
        } else if (key == "result") {
            words >> c.result;
        } else if (key == "progress") {
            words >> c.progress;
        } else if (key == "exists" || key == "absent") {
            while (words >> word) (key == "exists" ? c.exists : c.absent).push_back(word);
        } else {
            Fail("unknown directive in " + file.string() + ": " + line);
            return false;
        }
    }
    return c.variant == "plain" || c.variant == "patch";
}

// A name of the case (with "/" separators) under the work folder, in Windows spelling.
std::string InWork(const fs::path& work, const std::string& name) {
    return (work / fs::path(name).make_preferred()).string();
}

int RunCase(HMODULE dll, const fs::path& caseDir, const fs::path& work) {
    Case c;
    if (!ReadCase(caseDir / "case.txt", c)) {
        Fail("cannot read the case " + (caseDir / "case.txt").string());
        return 1;
    }
    RemoveTree(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    fs::copy_file(caseDir / "package.rpkg", work / "package.rpkg", ec);
    if (ec) Fail("cannot copy the package: " + ec.message());
    if (fs::exists(caseDir / "dict.txt")) fs::copy_file(caseDir / "dict.txt", work / "dict.txt");
    if (fs::exists(caseDir / "folder")) {
        fs::copy(caseDir / "folder", work / "folder", fs::copy_options::recursive);
    } else if (c.folderEmpty) {
        fs::create_directory(work / "folder");
    }

    EntryFn entry = ByOrdinal(dll, c.variant == "patch" ? kPatchOrdinal : kPlainOrdinal);
    if (entry == nullptr) {
        Fail("no entry point at the variant's ordinal");
        return 1;
    }
    ProgressLog log;
    activeLog = &log;
    const std::string consoleFile = work.string() + ".console";
    const std::string console = CaptureStdout(consoleFile, [&] {
        Call(entry, InWork(work, "package.rpkg"), InWork(work, "folder"), InWork(work, c.temp),
             InWork(work, c.dict), RecordProgress);
    });
    activeLog = nullptr;

    std::string actual, expected;
    if (!ReadAll(work / "package.rpkg", actual)) Fail("the package is gone");
    const fs::path expectedFile =
        caseDir / (c.result == "rebuilt" ? "expected.rpkg" : "package.rpkg");
    if (!ReadAll(expectedFile, expected)) {
        Fail("cannot read " + expectedFile.string());
    } else if (actual != expected) {
        Fail("package differs from " + expectedFile.filename().string() + ": " +
             Difference(expected, actual));
    }

    std::string expectedConsole;
    if (ReadAll(caseDir / "console.bin", expectedConsole) && console != expectedConsole) {
        Fail("console: expected \"" + Printable(expectedConsole) + "\", got \"" +
             Printable(console) + "\"");
    }

    if (c.progress >= 0) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
        for (long i = 0; i < c.progress; ++i) {
            want.emplace_back(static_cast<std::uint32_t>(i),
                              static_cast<std::uint32_t>(c.progress));
        }
        if (log.calls != want) {
            std::string got;
            for (const auto& [i, n] : log.calls) {
                got += " (" + std::to_string(i) + "," + std::to_string(n) + ")";
            }
            const std::string expected = c.progress == 0
                                             ? std::string("none")
                                             : "(i, " + std::to_string(c.progress) +
                                                   ") for i = 0.." + std::to_string(c.progress - 1);
            Fail("progress calls: expected " + expected + ", got" + (got.empty() ? " none" : got));
        }
    }
    for (const std::string& name : c.exists) {
        if (!fs::exists(InWork(work, name))) Fail(name + " should exist after the call");
    }
    for (const std::string& name : c.absent) {
        if (fs::exists(InWork(work, name))) Fail(name + " should not exist after the call");
    }
    return failures == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: rpkg-host plain|patch PACKAGE FOLDER TEMP DICT\n"
                 "       rpkg-host --check-exports\n"
                 "       rpkg-host --case CASE_DIR WORK_DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    const bool plain = mode == "plain", patch = mode == "patch";
    if (!((plain || patch) && argc == 6) && !(mode == "--check-exports" && argc == 2) &&
        !(mode == "--case" && argc == 4)) {
        return Usage();
    }
    HMODULE dll = LoadBesideUs();
    if (dll == nullptr) return 3;

    if (plain || patch) {
        EntryFn entry = ByOrdinal(dll, plain ? kPlainOrdinal : kPatchOrdinal);
        if (entry == nullptr) {
            std::fprintf(stderr, "rpkg-host: rpkgpatch.dll has no export at ordinal %d\n",
                         plain ? kPlainOrdinal : kPatchOrdinal);
            return 3;
        }
        Call(entry, argv[2], argv[3], argv[4], argv[5], IgnoreProgress);
        std::fflush(stdout);
        return failures == 0 ? 0 : 1;
    }

    CheckExports(dll);
    if (mode == "--case") {
        const fs::path caseDir = argv[2];
        RunCase(dll, caseDir, fs::path(argv[3]) / caseDir.filename());
    }
    std::printf("%s: %s\n",
                mode == "--case" ? fs::path(argv[2]).filename().string().c_str() : "exports",
                failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
