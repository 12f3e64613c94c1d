// Runs a fuzz target over every file of a corpus folder (or over the files named), so that the
// corpus keeps guarding the parser when no fuzzer runs.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int RunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return 1;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* dir = opendir(argv[i]);
            if (dir == nullptr) return 1;
            while (const dirent* e = readdir(dir)) {
                if (e->d_name[0] == '.') continue;
                if (RunFile(std::string(argv[i]) + "/" + e->d_name) != 0) return 1;
                ++files;
            }
            closedir(dir);
        } else {
            if (RunFile(argv[i]) != 0) return 1;
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return 0;
}
