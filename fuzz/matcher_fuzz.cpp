// Fuzzes the incremental matcher: a small dictionary built from the input, then a run of pieces
// fed to Match with output buffers of varying size. Each result and each piece handed out is
// checked against a plain model of the matcher; the output buffer is an exact heap block of
// outSize bytes (so a write past it is caught) whose bytes beyond the piece and its NUL must stay
// as they were, and which is not touched at all when the result is 0.
//
// Input: byte 0 gives the record count (1 to 6). Each record is a length byte and that many
// bytes of ENG text, over a small alphabet with blanks so that keys share prefixes, then a length
// byte and that many bytes of CHI text, in which bytes with the top bit set stay GBK-like. Then
// pieces until the input ends: a control byte (bit 0: the piece is cut from a record's ENG text,
// by the next three bytes: record, start, length; else a length byte and that many bytes over
// the ENG alphabet), whose upper bits give outSize (0 to 31). An outSize of 31 passes a null
// piece instead.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace {

using rpkgpatch::MVTStringDict;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "matcher: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

char EngChar(std::uint8_t b) {
    static const char kAlphabet[] = "ab c";
    return kAlphabet[b % 4];
}

char ChiChar(std::uint8_t b) {
    // Bytes from 0x81 to 0xFE are kept (GBK lead and trail bytes); others become letters.
    if (b >= 0x81 && b <= 0xFE) return static_cast<char>(b);
    return static_cast<char>('A' + b % 26);
}

std::string DictionaryText(const std::map<std::string, std::string>& records) {
    std::vector<rpkgpatch::dicttest::DictRecord> rows;
    for (const auto& [eng, chi] : records) rows.push_back({eng, chi, ""});
    return rpkgpatch::dicttest::DictText(rows, "matcher fuzz\r\n");
}

bool IsLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool IsTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The matcher as plain string work over the sorted records.
class Model {
  public:
    explicit Model(std::vector<std::pair<std::string, std::string>> records)
        : records_(std::move(records)) {}

    // Returns the result and, for 1 and 2, the piece handed out.
    int Match(const char* piece, std::uint32_t outSize, std::string& out) {
        if (piece == nullptr || outSize == 0) return 0;
        std::string p = piece;
        while (!p.empty() && p.back() == ' ') p.pop_back();
        p.erase(
            0, p.find_first_not_of(' ') == std::string::npos ? p.size() : p.find_first_not_of(' '));
        const std::size_t n = p.size();
        int result = 0;
        if (active_) {
            const std::string& key = records_[record_].first;
            if (key.compare(keyAt_, n, p) == 0 && key.size() - keyAt_ >= n) {
                if (OnlyBlanks(key, keyAt_ + n)) {
                    const std::string rest = Chi().substr(textAt_);
                    if (rest.size() < outSize) {
                        out = rest;
                        active_ = false;
                        result = 2;
                    }
                } else {
                    result = HandOut(n, outSize, out);
                }
            }
        } else if (!records_.empty()) {
            std::size_t i = 0;
            while (i < records_.size() && records_[i].first < p) ++i;
            const bool equal = i < records_.size() && records_[i].first == p;
            if (!equal && i < records_.size() && records_[i].first.compare(0, n, p) == 0) {
                active_ = true;
                record_ = i;
                keyAt_ = 0;
                textAt_ = 0;
                result = HandOut(n, outSize, out);
            }
        }
        if (result == 0) active_ = false;
        return result;
    }

  private:
    static bool OnlyBlanks(const std::string& s, std::size_t from) {
        return s.find_first_not_of(' ', from) == std::string::npos;
    }
    const std::string& Chi() const { return records_[record_].second; }

    int HandOut(std::size_t n, std::uint32_t outSize, std::string& out) {
        // The CHI text is read as the dictionary holds it: a NUL ends it.
        const std::string& chi = Chi();
        auto at = [&](std::size_t i) -> unsigned char {
            return textAt_ + i < chi.size() ? static_cast<unsigned char>(chi[textAt_ + i]) : 0;
        };
        std::size_t c = 0;
        while (c < n) {
            if (IsLead(at(c)) && IsTrail(at(c + 1))) {
                c += 2;
            } else if (at(c) == 0) {
                break;
            } else {
                c += 1;
            }
        }
        if (c >= outSize) return 0;
        out = chi.substr(textAt_, c);
        const std::string& key = records_[record_].first;
        std::size_t next = keyAt_ + n;
        while (next < key.size() && key[next] == ' ') ++next;
        if (next >= key.size()) {
            active_ = false;
        } else {
            keyAt_ = next;
            textAt_ += c;
        }
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> records_;
    bool active_ = false;
    std::size_t record_ = 0, keyAt_ = 0, textAt_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    Reader in{data, size};
    const int recordCount = 1 + in.Byte() % 6;
    std::map<std::string, std::string> records;  // sorted by unsigned bytes, as std::string sorts
    std::vector<std::string> engTexts;
    for (int r = 0; r < recordCount; ++r) {
        std::string eng, chi;
        for (int n = in.Byte() % 12; n > 0; --n) eng += EngChar(in.Byte());
        for (int n = in.Byte() % 16; n > 0; --n) chi += ChiChar(in.Byte());
        engTexts.push_back(eng);
        records.emplace(eng, chi);
    }

    MVTStringDict dict;
    const std::uint32_t loaded = dict.LoadFromTXTBufferA(DictionaryText(records).c_str());
    Check(loaded == records.size(), "the dictionary did not load");
    Model model({records.begin(), records.end()});

    while (in.More()) {
        const std::uint8_t control = in.Byte();
        std::string piece;
        if ((control & 1) != 0) {
            const std::string& eng = engTexts[in.Byte() % engTexts.size()];
            const std::size_t start = eng.empty() ? 0 : in.Byte() % (eng.size() + 1);
            piece = eng.substr(start, in.Byte() % 12);
        } else {
            for (int n = in.Byte() % 12; n > 0; --n) piece += EngChar(in.Byte());
        }
        const std::uint32_t outSize = control >> 3;
        const char* const given = outSize == 31 ? nullptr : piece.c_str();

        // An exact block of outSize bytes, filled with a pattern that must survive where the
        // matcher does not write.
        std::unique_ptr<char[]> out(new char[outSize > 0 ? outSize : 1]);
        std::memset(out.get(), 0x5A, outSize > 0 ? outSize : 1);
        const std::int32_t result = dict.Match(given, out.get(), outSize);
        std::string expected;
        const int modelResult = model.Match(given, outSize, expected);
        Check(result == modelResult, "result differs from the model");
        std::size_t written = 0;
        if (result != 0) {
            Check(expected.size() < outSize, "the model's piece does not fit");
            Check(std::memcmp(out.get(), expected.data(), expected.size()) == 0 &&
                      out[expected.size()] == '\0',
                  "piece differs from the model");
            written = expected.size() + 1;
        }
        for (std::size_t i = written; i < outSize; ++i) {
            Check(out[i] == 0x5A, "a byte past the piece was written");
        }
        // The cursor stays inside the record texts.
        Check(dict.matchKey != nullptr && dict.matchText != nullptr, "cursor lost");
    }
    return 0;
}
