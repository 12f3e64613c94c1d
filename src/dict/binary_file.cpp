// The binary dictionary file:
//   offset 0           format word, 1
//   offset 4           record count N
//   offset 8           N rows of 24 bytes: ENG, CHI and Remark00 offsets into the text pool,
//                      then their three lengths (all little-endian 32-bit)
//   offset 8 + 24 * N  the text pool, to the end of the file
// Each text is followed by a NUL, unless it ends the file. Texts may share bytes.
#include <cstring>
#include <memory>

#include "common/endian.h"
#include "dict/dict_internal.h"
#include "rpkgpatch/dict_files.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

namespace {

constexpr std::uint32_t kFormatWord = 1;
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kRowBytes = 24;

// The rows are read into the record array's own memory and widened in place, last row first:
// record i's slot starts at or after row i and ends before any row not yet widened, so each
// row is taken before its bytes are overwritten. That keeps the load at two allocations.
static_assert(sizeof(DictEntry) >= kRowBytes, "a record must be at least as wide as its row");

struct Row {
    std::uint32_t offset[3];
    std::uint32_t length[3];
};

Row ReadRow(const unsigned char* bytes) {
    Row row{};
    for (int t = 0; t < 3; ++t) {
        row.offset[t] = LoadLE32(bytes + 4 * t);
        row.length[t] = LoadLE32(bytes + 12 + 4 * t);
    }
    return row;
}

// A text must lie inside the pool and end there with a NUL (or at the pool's end, behind which
// the block holds zero bytes); otherwise searches and saves would read past it.
bool TextFits(const char* pool, std::uint64_t poolBytes, std::uint32_t offset,
              std::uint32_t length) {
    if (offset > poolBytes || length > poolBytes - offset) return false;
    return offset + std::uint64_t{length} == poolBytes || pool[offset + length] == '\0';
}

}  // namespace

std::uint32_t MVTStringDict::LoadFromBINFileA(const char* name) {
    if (name == nullptr) return 0;
    try {
        if (!ResolvePath(name)) return 0;
        ReleaseContents();

        unsigned char word[4] = {0, 0, 0, 0};
        if (ReadWholeFile(path, word, 0, 4) != 4 || LoadLE32(word) != kFormatWord) return 0;
        std::memset(word, 0, sizeof word);
        ReadWholeFile(path, word, 4, 4);
        const std::uint32_t count = LoadLE32(word);
        const std::uint64_t tableBytes = kRowBytes * count;
        if (tableBytes > 0xFFFFFFFFu) return 0;  // the record array cannot be described

        const auto size = static_cast<std::uint32_t>(ReadWholeFile(path, nullptr, 0, 0));
        if (size > kMaxTextSize) return 0;  // also -1, a file that cannot be sized
        // A table that runs past the end of the file is refused before the record array is
        // allocated, so that a few bytes cannot ask for gigabytes.
        const std::uint64_t poolStart = kHeaderBytes + tableBytes;
        if (count > 0 && poolStart > size) return 0;
        const std::uint64_t poolBytes = size > poolStart ? size - poolStart : 0;

        dict::EntryBlock records(dict::AllocateEntries(count));
        auto* rows = reinterpret_cast<unsigned char*>(records.get());
        // The table and the pool lie inside the file, so a read that delivers less failed (or
        // the file shrank meanwhile): zero rows or a zero pool would pass the checks below as
        // records of empty texts.
        if (ReadWholeFile(path, rows, kHeaderBytes, tableBytes) !=
            static_cast<std::int32_t>(tableBytes)) {
            return 0;
        }
        dict::PoolBlock block(dict::AllocatePool(std::size_t{size} + 4));
        if (ReadWholeFile(path, block.get(), static_cast<std::int64_t>(poolStart), poolBytes) !=
            static_cast<std::int32_t>(poolBytes)) {
            return 0;
        }

        // Widen the rows into records, last first (see above), checking every text.
        bool ordered = true;
        for (std::uint32_t i = count; i-- > 0;) {
            const Row row = ReadRow(rows + kRowBytes * i);
            for (int t = 0; t < 3; ++t) {
                if (!TextFits(block.get(), poolBytes, row.offset[t], row.length[t])) return 0;
            }
            DictEntry& record = records[i];
            record.eng = block.get() + row.offset[0];
            record.chi = block.get() + row.offset[1];
            record.remark = block.get() + row.offset[2];
            record.engLen = row.length[0];
            record.chiLen = row.length[1];
            record.remarkLen = row.length[2];
        }
        // Texts laid out one after another, in record order, cannot overlap; anything else
        // may, and then no text is overwritten in place by a later edit.
        const char* previousEnd = block.get();
        for (std::uint32_t i = 0; i < count && ordered; ++i) {
            const DictEntry& record = records[i];
            const char* texts[3] = {record.eng, record.chi, record.remark};
            const std::uint32_t lengths[3] = {record.engLen, record.chiLen, record.remarkLen};
            for (int t = 0; t < 3 && ordered; ++t) {
                ordered = texts[t] >= previousEnd;
                previousEnd = texts[t] + lengths[t] + 1;
            }
        }

        pool = block.release();
        poolCapacity = poolUsed = dataSize = size;
        entryStore = entries = records.release();
        entryCapacity = entryCount = count;
        textsMayShare = !ordered;
        return count;
    } catch (...) {
        return 0;  // nothing is stored in the object before the last step
    }
}

}  // namespace rpkgpatch
