// Fuzzes the CSV and PO readers that `rpkg dict import` uses. Every input is read as both
// formats; whatever a reader accepts must come back unchanged when it is written out and read
// again (in PO: the records with a source, their remarks byte for byte), and the line of every
// record and error must lie inside the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "translation/exchange_formats.h"

namespace {

using rpkgpatch::exchange::ParseResult;
using rpkgpatch::exchange::Record;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "cli_import: %s\n", what);
        std::abort();
    }
}

bool SameTexts(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].source != b[i].source ||
            a[i].translation != b[i].translation || a[i].remark != b[i].remark) {
            return false;
        }
    }
    return true;
}

void CheckLines(const ParseResult& r, std::size_t lines) {
    if (!r.ok()) {
        Check(r.errorLine >= 1 && r.errorLine <= lines, "error line outside the input");
        return;
    }
    std::size_t previous = 0;
    for (const Record& rec : r.records) {
        Check(rec.line >= 1 && rec.line <= lines, "record line outside the input");
        Check(rec.line > previous, "record lines do not rise");
        previous = rec.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A line is counted for every LF, CR LF or lone CR, plus the one the text starts on.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'))) ++lines;
    }

    const ParseResult csv = rpkgpatch::exchange::ParseCsv(text);
    CheckLines(csv, lines);
    if (csv.ok()) {
        const ParseResult again =
            rpkgpatch::exchange::ParseCsv(rpkgpatch::exchange::WriteCsv(csv.records));
        Check(again.ok(), "written CSV does not read back");
        Check(SameTexts(csv.records, again.records), "CSV round trip changed the records");
    }

    const ParseResult po = rpkgpatch::exchange::ParsePo(text);
    CheckLines(po, lines);
    if (po.ok()) {
        const std::string written = rpkgpatch::exchange::WritePo(po.records, {});
        const ParseResult again = rpkgpatch::exchange::ParsePo(written);
        Check(again.ok(), "written PO does not read back");
        std::vector<Record> withSource;
        for (const Record& r : po.records) {
            if (!r.source.empty()) withSource.push_back(r);
        }
        Check(SameTexts(withSource, again.records), "PO round trip changed the records");
        Check(again.untranslated == 0 && again.fuzzy == 0, "written PO has entries left out");
        // What PO accepted goes to CSV and back too.
        const ParseResult viaCsv =
            rpkgpatch::exchange::ParseCsv(rpkgpatch::exchange::WriteCsv(po.records));
        Check(viaCsv.ok() && SameTexts(po.records, viaCsv.records),
              "PO records do not survive CSV");
    }
    return 0;
}
