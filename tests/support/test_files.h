// Files for tests: a temporary folder that removes itself, and whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

namespace rpkgtest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListNames(const std::string& dir);

// The rpkg command under test: $RPKG_BIN, or rpkg in the build folder above the test binary.
// POSIX only.
std::string RpkgBinary();

// Runs a shell command; returns its exit status and what it wrote to stdout.
int RunCommand(const std::string& command, std::string* output);

}  // namespace rpkgtest
