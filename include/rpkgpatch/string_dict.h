// MVTStringDict: records pairing an English key text (ENG) with a Chinese text (CHI) and a
// remark (Remark00), all held in one text pool and searched by binary search over the ENG bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace rpkgpatch {

// One record. The three texts point into the dictionary's pool and end with a NUL exactly at
// their length.
struct DictEntry {
    char* eng;
    char* chi;
    char* remark;
    std::uint32_t engLen;
    std::uint32_t chiLen;
    std::uint32_t remarkLen;
};

// Removes trailing blanks (0x20 only) by writing NULs over them, then skips leading blanks:
// mode 0 returns a pointer into the text, mode 1 moves the rest to the front. Any other mode
// returns null (the trailing blanks are gone all the same). The length goes to lengthOut.
char* TrimSpaces(char* text, std::int32_t mode, std::uint32_t* lengthOut);

class MVTStringDict {
  public:
    // Compare's results.
    static constexpr std::int32_t kEqual = 1;
    static constexpr std::int32_t kLess = 2;
    static constexpr std::int32_t kGreater = 3;
    // The longest dictionary text or file that a load accepts.
    static constexpr std::uint32_t kMaxTextSize = 200000000u;

    MVTStringDict();
    ~MVTStringDict();
    MVTStringDict(const MVTStringDict&) = delete;
    MVTStringDict& operator=(const MVTStringDict&) = delete;

    std::uint32_t GetDataSize() const { return dataSize; }

    // Text format and files.
    std::uint32_t LoadFromTXTBufferA(const char* text);
    // The same for a text whose length the caller knows: its first `length` bytes, which hold
    // no NUL byte (the text up to its first NUL, as the call above takes it). Spares the search
    // for the end of a text that was just read and measured.
    std::uint32_t LoadFromTXTBufferA(const char* text, std::size_t length);
    // The same for a text that `read` puts straight into the dictionary's own memory: it fills
    // `size` bytes, and the text is those before the first NUL among them, parsed as the calls
    // above parse it. Spares the copy of the whole text into the pool. The dictionary is left
    // empty when `read` returns false (and `readOk` is false) or the bytes read begin with a
    // NUL; a `size` of 0, or one beyond kMaxTextSize, reads nothing and leaves it as it was, as
    // the calls above leave it for such texts. `textLength` gets the text's length.
    std::uint32_t LoadFromTXTRead(std::size_t size, const std::function<bool(char* into)>& read,
                                  bool& readOk, std::size_t& textLength);
    std::uint32_t LoadFromTXTFileA(const char* name);
    std::uint32_t Reload();
    std::int32_t SaveToTXTFileA(const char* filePath);
    std::uint32_t LoadFromBINFileA(const char* name);

    // Lookup.
    static std::int32_t Compare(const char* first, const char* second);
    DictEntry* Find(const char* key);
    std::int32_t FindIndex(const char* key);
    DictEntry* FindByCode(std::uint32_t code);

    // Editing.
    DictEntry* Insert(const char* eng, const char* chi, const char* remark);
    std::uint32_t InsertEmpty(std::uint32_t index);
    std::int32_t SetEng(std::uint32_t index, const char* text);
    std::int32_t SetChi(std::uint32_t index, const char* text);
    std::int32_t SetRemark(std::uint32_t index, const char* text);

    // Incremental matcher.
    std::int32_t Match(const char* piece, char* out, std::uint32_t outSize);

    // The message of the last text parse that stopped at a missing section marker (GBK bytes,
    // with the record index), or an empty string; and that record's index (-1 when none).
    const char* LastParseError() const { return lastParseError; }
    std::int32_t LastParseErrorRecord() const { return lastParseErrorRecord; }
    // The entry markers ("\r\nzelkt_res_No.") that the last text load found in its text, which
    // the parse counts first to size the record array; kMarkersNotCounted when that load
    // stopped before (an empty text, a text too long, no memory).
    static constexpr std::uint32_t kMarkersNotCounted = 0xFFFFFFFFu;
    std::uint32_t LastParseMarkers() const { return lastParseMarkers; }

    // The fields, in their order. They are public so that tools and tests can read the layout;
    // only the operations above change them.
    char path[260];
    char* pool;
    std::uint32_t dataSize;
    DictEntry* entryStore;
    std::uint32_t poolCapacity;
    std::uint32_t poolUsed;
    std::uint32_t entryCapacity;
    const char* matchKey;
    const char* matchText;
    std::uint32_t entryCount;
    DictEntry* entries;

  private:
    // Where a binary search over the ENG texts ended: the matching record, or the index at which
    // a record with the key would keep the order.
    struct SearchResult {
        bool found;
        std::uint32_t index;
    };

    // Frees the pool and the record array; the object is left without either, the matcher idle.
    void ReleaseContents();
    void ResetMatcher();
    // Parses the n bytes of text at the start of the pool, which has room for four more behind
    // them: the text gets the line break and NULs that end it, and the sizes become its own.
    std::uint32_t ParseText(std::size_t n);
    // Parses the text at the start of the pool (textLength bytes followed by a NUL) into records.
    std::uint32_t ParsePool(std::size_t textLength);
    void SetParseError(std::int32_t message, std::int32_t record);
    // Binary search for an already trimmed key among the records in use.
    SearchResult SearchEng(const char* key) const;
    // Resolves a file name against the current directory into `path`; false (and `path` left
    // as it was) when the result does not fit.
    bool ResolvePath(const char* name);
    // Reads the file at `path` into a fresh pool and parses it.
    std::uint32_t LoadTextFileAtPath();

  public:
    // A pool block held outside the object, freed the way the dictionary allocates its pools.
    struct PoolRelease {
        void operator()(char* block) const;
    };
    using PoolBlock = std::unique_ptr<char[], PoolRelease>;

  private:
    // Editing: the pool growth to newCapacity, which returns the old block for the caller to
    // free after copying from it, and the record array growth by one step.
    PoolBlock GrowPool(std::uint64_t newCapacity);
    void GrowRecords();
    // Replaces one text of a record (the common body of SetEng, SetChi and SetRemark).
    std::int32_t SetText(std::uint32_t index, const char* text, char* DictEntry::*field,
                         std::uint32_t DictEntry::*length, bool doubleOnGrowth);
    // Hands out the CHI piece that matches n bytes of key.
    std::int32_t HandOutPiece(std::uint32_t n, char* out, std::uint32_t outSize);

    char lastParseError[128];
    std::int32_t lastParseErrorRecord;
    std::uint32_t lastParseMarkers;
    // Set by a binary load whose texts may overlap: a shorter replacement text then goes to free
    // space instead of over the old text, which another record may be reading.
    bool textsMayShare;
};

}  // namespace rpkgpatch
