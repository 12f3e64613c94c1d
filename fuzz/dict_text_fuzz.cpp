// Fuzzes the dictionary text parser, then runs the searches, an edit and the matcher over what
// it loaded, checking after each that every record's texts lie in the pool and end at their
// lengths.
#include <cstdint>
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

bool TextHeld(const MVTStringDict& dict, const char* text, std::uint32_t length) {
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(dict.pool);
    const bool inPool = dict.pool != nullptr && at >= begin &&
                        at + length < begin + std::uint64_t{dict.poolCapacity} + 4;
    // Texts outside the pool are the shared empty text of InsertEmpty.
    return (inPool || length == 0) && std::strlen(text) == length;
}

void CheckRecords(const MVTStringDict& dict) {
    Check(dict.entryCount <= dict.entryCapacity || dict.entryCount == 0);
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const DictEntry& e = dict.entries[i];
        Check(TextHeld(dict, e.eng, e.engLen));
        Check(TextHeld(dict, e.chi, e.chiLen));
        Check(TextHeld(dict, e.remark, e.remarkLen));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // parsed up to a NUL
    MVTStringDict dict;
    const std::uint32_t count = dict.LoadFromTXTBufferA(text.c_str());
    Check(count == 0 || count == dict.entryCount);
    CheckRecords(dict);

    // The same bytes read straight into a pool load the same records.
    {
        MVTStringDict read;
        bool readOk = false;
        std::size_t length = 0;
        const std::uint32_t got = read.LoadFromTXTRead(
            size,
            [&](char* into) {
                if (size != 0) std::memcpy(into, data, size);
                return true;
            },
            readOk, length);
        Check(readOk && got == count && length == std::strlen(text.c_str()));
        Check(read.entryCount == dict.entryCount && read.GetDataSize() == dict.GetDataSize());
        CheckRecords(read);
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            const DictEntry &a = dict.entries[i], &b = read.entries[i];
            Check(std::strcmp(a.eng, b.eng) == 0 && std::strcmp(a.chi, b.chi) == 0 &&
                  std::strcmp(a.remark, b.remark) == 0);
        }
    }

    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const std::string key = dict.entries[i].eng;
        if (const DictEntry* found = dict.Find(key.c_str())) {
            Check(MVTStringDict::Compare(found->eng, key.c_str()) == MVTStringDict::kEqual ||
                  key.find(' ') == 0 || (!key.empty() && key.back() == ' '));
        }
        const std::int32_t index = dict.FindIndex(key.c_str());
        Check(index >= 0 && static_cast<std::uint32_t>(index) <= dict.entryCount);
        std::uint32_t code = 0;
        std::memcpy(&code, key.c_str(), key.size() < 4 ? key.size() : 4);
        dict.FindByCode(code);
    }

    // Feed the first record's key to the matcher word by word.
    char out[32];
    if (dict.entryCount > 0) {
        std::string key = dict.entries[0].eng;
        std::size_t start = 0;
        while (start <= key.size()) {
            const std::size_t blank = key.find(' ', start);
            const std::size_t stop = blank == std::string::npos ? key.size() : blank;
            const std::string piece = key.substr(start, stop - start);
            const std::int32_t result = dict.Match(piece.c_str(), out, sizeof out);
            Check(result >= 0 && result <= 2);
            if (result != 0) Check(std::strlen(out) < sizeof out);
            start = stop + 1;
        }
    }

    // An edit over the loaded records: the input's first bytes as a key.
    const std::string key = text.substr(0, text.find('\0')).substr(0, 40);
    dict.Insert(key.c_str(), "chi", nullptr);
    dict.SetChi(0, key.c_str());
    CheckRecords(dict);
    return 0;
}
