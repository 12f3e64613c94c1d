// rpkg-zip: the zip writer of the release archives (make-archives.sh), the one rpkg pack uses.
//
//   rpkg-zip ARCHIVE STAGE FOLDER
//
// packs the folder STAGE/FOLDER as ARCHIVE, its entries named FOLDER/..., so that the same files
// always give the same bytes: entries sorted by name, folders included, every entry dated
// SOURCE_DATE_EPOCH (UTC; 1980-01-01 when unset, the earliest a zip can say), the files' Unix
// modes as they are on disk (folders 0755). The archive is written beside ARCHIVE and renamed into
// place, so that a failed run leaves no half archive under the name.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pack/zip_writer.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "rpkg-zip: %s\n", message.c_str());
    return 1;
}

bool ReadBytes(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && in.is_open();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rpkg-zip ARCHIVE STAGE FOLDER\n");
        return 2;
    }
    const std::string archive = argv[1];
    const fs::path stage = argv[2];
    const std::string folder = argv[3];

    std::int64_t when = rpkg::cli::ZipWriter::kEarliestTime;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        when = std::strtoll(epoch, &end, 10);
        if (*end != '\0') return Fail(std::string("SOURCE_DATE_EPOCH is not a number: ") + epoch);
    }

    // Every name, folders with a trailing slash, in byte order.
    std::vector<std::string> names = {folder + "/"};
    std::error_code error;
    for (fs::recursive_directory_iterator it(stage / folder, error), last; !error && it != last;
         it.increment(error)) {
        std::string name = fs::relative(it->path(), stage).generic_string();
        if (it->is_directory()) {
            name += '/';
        } else if (!it->is_regular_file()) {
            return Fail(it->path().string() + " is neither a file nor a folder");
        }
        names.push_back(name);
    }
    if (error) return Fail((stage / folder).string() + ": " + error.message());
    std::sort(names.begin(), names.end());

    const std::string part = archive + ".part";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(part.c_str(), "wb"),
                                                        &std::fclose);
    if (!out) return Fail(part + ": " + std::strerror(errno));
    rpkg::cli::ZipWriter zip(
        [&](std::string_view bytes) {
            return std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
        },
        when);
    std::string problem;
    for (const std::string& name : names) {
        const fs::path path = stage / name;
        if (name.back() == '/') {
            if (!zip.AddFolder(name, problem)) return Fail(problem);
            continue;
        }
        std::string bytes;
        if (!ReadBytes(path, bytes)) return Fail(path.string() + ": cannot read it");
        const auto mode = static_cast<std::uint32_t>(fs::status(path).permissions()) & 07777;
        if (!zip.AddFile(name, bytes, mode, problem)) return Fail(problem);
    }
    if (!zip.Finish(problem)) return Fail(part + ": " + problem);
    if (std::fclose(out.release()) != 0) return Fail(part + ": " + std::strerror(errno));
    if (std::rename(part.c_str(), archive.c_str()) != 0) {
        return Fail(archive + ": " + std::strerror(errno));
    }
    return 0;
}
