// The test helpers of support/test_files.h on Windows, over the Win32 file API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace rpkgtest {
namespace {

// Removes a tree, clearing read-only attributes first (tests make read-only files).
void RemoveTree(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A name that is already gone ends the call here, so a test may delete its own folder before
    // TempDir's destructor runs.
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileA(path.c_str());
        return;
    }
    // RemoveDirectoryA takes only an empty folder, so the children go first. ListNames has closed
    // its search handle and returned a full list by then, so deleting cannot disturb the listing.
    for (const std::string& name : ListNames(path)) RemoveTree(path + "\\" + name);
    ::RemoveDirectoryA(path.c_str());
}

}  // namespace

TempDir::TempDir() {
    char base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof base, base);
    // On success n is the length without the terminating null; for a buffer too small it is the
    // size needed, and base must not be read.
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The process id keeps test programs running side by side apart, the serial the folders
        // within one process. A leftover folder of the same name only costs an attempt, since each
        // try takes a new serial.
        const std::string candidate = std::string(base, n) + "rpkgtest." +
                                      std::to_string(::GetCurrentProcessId()) + "." +
                                      std::to_string(serial++);
        if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    RemoveTree(path_);
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDir(const std::string& path) {
    if (!::CreateDirectoryA(path.c_str(), nullptr)) {
        throw std::runtime_error("cannot create " + path);
    }
}

std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((dir + "\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as an empty one.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
    // The search order depends on the file system; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

int RunCommand(const std::string& command, std::string* output) {
    // Binary mode keeps the command's line endings as written.
    FILE* pipe = ::_popen(command.c_str(), "rb");
    if (pipe == nullptr) return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    // The pipe is read to its end first, so a command with much output cannot block on a full pipe
    // while _pclose waits for it.
    const int status = ::_pclose(pipe);
    if (output != nullptr) *output = text;
    return status;
}

}  // namespace rpkgtest
