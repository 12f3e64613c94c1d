// Fuzzes the binary dictionary loader: the input is written to a temporary file and loaded,
// then every record must point into the pool, and searches and edits must stay inside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rpkgpatch/string_dict.h"

namespace {

using rpkgpatch::DictEntry;
using rpkgpatch::MVTStringDict;

void Check(bool ok) {
    if (!ok) std::abort();
}

// A loaded text lies in the pool with a NUL at its length; a binary file's texts may hold
// earlier NULs.
bool TextHeld(const MVTStringDict& dict, const char* text, std::uint32_t length) {
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(dict.pool);
    if (length == 0 && text[0] == '\0') return true;  // includes InsertEmpty's shared text
    return dict.pool != nullptr && at >= begin &&
           at + length < begin + std::uint64_t{dict.poolCapacity} + 4 && text[length] == '\0';
}

void CheckRecords(const MVTStringDict& dict) {
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const DictEntry& e = dict.entries[i];
        Check(TextHeld(dict, e.eng, e.engLen));
        Check(TextHeld(dict, e.chi, e.chiLen));
        Check(TextHeld(dict, e.remark, e.remarkLen));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr ? base : "/tmp") + "/dict_bin_fuzz.XXXXXX";
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        MVTStringDict dict;
        const std::uint32_t count = dict.LoadFromBINFileA(path.c_str());
        Check(count == dict.entryCount);
        CheckRecords(dict);
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            const std::string key = dict.entries[i].eng;
            dict.Find(key.c_str());
            dict.FindByCode(static_cast<std::uint32_t>(key.size()));
        }
        char out[32];
        if (dict.entryCount > 0) dict.Match(dict.entries[0].eng, out, sizeof out);
        // Edits over texts that may share bytes: a shorter text, then a growth.
        if (dict.entryCount > 0) {
            dict.SetChi(0, "");
            dict.SetRemark(dict.entryCount, "remark");
        }
        dict.Insert("fuzz key", nullptr, "r");
        CheckRecords(dict);
    }
    std::remove(path.c_str());
    return 0;
}
