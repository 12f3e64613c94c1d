// The verdict on a translation: the checks of the file by itself and against a package, shared
// by every command that reads one, so that what rpkg dict check passes is what the others
// install.
#include "translation/verdict.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <utility>

#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"

namespace rpkg::cli {

const char kUnreachableRecords[] = "records the lookups never reach";
const char kEntriesWithoutKey[] = "PO entries without msgctxt";
const char kMisplacedMarkers[] = "marker lines out of place";
const char kNothingToInstall[] = "nothing to install";

std::string NothingToInstall(const TranslationFile& file) {
    if ((file.form != "po" && file.form != "csv") || !file.records.empty()) return {};
    const char* what = file.form == "po" ? "entries" : "rows";
    return std::string("holds no ") +
           (file.untranslated + file.fuzzy == 0 ? std::string(what)
                                                : std::string("translated ") + what) +
           ", so there is nothing to install from it";
}

namespace {

const char kNothingMatched[] = "a translation that matches nothing";
const char kMadeForOther[] = "a file made for something else";
const char kRemarkEnd[] = "zelkt_res_Remark00_End\r\n";

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// ---- the findings ----

void Verdict::Add(const std::string& kind, Severity severity, const std::string& message) {
    (severity == Severity::kError ? errors_ : warnings_) += 1;
    auto& seen = seen_[kind];
    seen.second = severity;
    if (++seen.first > shown_) return;
    listed_.push_back({kind, severity, message});
}

void Verdict::Count(const std::string& kind, Severity severity, std::size_t n) {
    if (n == 0) return;
    (severity == Severity::kError ? errors_ : warnings_) += n;
    auto& seen = seen_[kind];
    seen.second = severity;
    // Past the listed ones, so that they are said as "... and n more".
    seen.first = std::max(seen.first, shown_) + n;
}

std::map<std::string, std::pair<std::size_t, Severity>> Verdict::NotListed() const {
    std::map<std::string, std::pair<std::size_t, Severity>> more;
    for (const auto& [kind, seen] : seen_) {
        if (seen.first > shown_) more[kind] = {seen.first - shown_, seen.second};
    }
    return more;
}

std::string Verdict::ErrorSummary() const {
    std::string summary;
    for (const auto& [kind, seen] : seen_) {
        if (seen.second != Severity::kError) continue;
        if (!summary.empty()) summary += ", ";
        summary += std::to_string(seen.first) + " of " + kind;
    }
    return summary;
}

void Verdict::Downgrade(const std::string& kind) {
    const auto seen = seen_.find(kind);
    if (seen == seen_.end() || seen->second.second != Severity::kError) return;
    errors_ -= seen->second.first;
    warnings_ += seen->second.first;
    seen->second.second = Severity::kWarning;
    for (Finding& f : listed_) {
        if (f.kind == kind) f.severity = Severity::kWarning;
    }
}

void Verdict::Drop(const std::string& kind) {
    const auto seen = seen_.find(kind);
    if (seen == seen_.end()) return;
    (seen->second.second == Severity::kError ? errors_ : warnings_) -= seen->second.first;
    seen_.erase(seen);
    listed_.erase(std::remove_if(listed_.begin(), listed_.end(),
                                 [&](const Finding& f) { return f.kind == kind; }),
                  listed_.end());
}

namespace {

// The file's records in the order of the dictionary the patch call loads: the file's order for
// the dictionary text, madeText's for the forms whose text is made of their records. Empty
// when the parse did not give one record per record read (a marker inside a text).
std::vector<const TranslationRecord*> InDictionaryOrder(const TranslationFile& file) {
    std::vector<const TranslationRecord*> order;
    if (file.text.dict == nullptr || file.text.dict->entryCount != file.records.size()) {
        return order;
    }
    if (!file.madeOrder.empty()) {
        for (const std::size_t i : file.madeOrder) order.push_back(&file.records[i]);
    } else {
        for (const TranslationRecord& r : file.records) order.push_back(&r);
    }
    return order;
}

// ---- the file ----

// The records of a CSV, PO or binary file whose texts hold a NUL byte, where the dictionary's
// text made of them would end.
void JudgeNulsInRecords(const TranslationFile& file, Verdict& v) {
    for (const TranslationRecord& r : file.records) {
        const std::pair<const char*, const std::string*> texts[] = {
            {"ENG", &r.eng}, {"CHI", &r.chi}, {"Remark00", &r.remark}};
        for (const auto& [name, text] : texts) {
            if (text->find('\0') == std::string::npos) continue;
            v.Error("NUL bytes", r.where + " (key " + Quote(r.eng) + "): its " + name +
                                     " text holds a NUL byte, which the dictionary's text format "
                                     "cannot hold (the text would end there)");
        }
    }
}

// Where the text stops short of the file: its encoding, a NUL byte, a parse error, no record.
void JudgeText(const TranslationFile& file, Verdict& v) {
    const LoadedDictionary& d = file.text;
    if (!d.encodingProblem.empty()) {
        v.Error("texts in the wrong encoding", d.encodingProblem);
        return;
    }
    if (d.nulAt != std::string::npos && file.form != "txt") {
        // The text made of the records ends at the NUL: the records holding one are named, and
        // what the cut text fails to parse follows from them.
        JudgeNulsInRecords(file, v);
        return;
    }
    if (d.nulAt != std::string::npos && file.Converted()) {
        // The text made of the file (its GBK conversion) keeps the file's lines, not its offsets.
        const std::string_view made(file.madeText);
        v.Error("NUL bytes",
                "a NUL byte on line " +
                    std::to_string(1 + std::count(made.begin(), made.begin() + d.nulAt, '\n')) +
                    " ends the text: the rest of the file is never read");
    } else if (d.nulAt != std::string::npos) {
        v.Error("NUL bytes", "a NUL byte at offset " + std::to_string(d.nulAt) +
                                 " ends the text: the " + std::to_string(d.size - d.nulAt - 1) +
                                 " bytes after it are never read");
    }
    // A CSV or PO file with no translated record says so when it is read.
    if (d.loaded == 0 && !(file.Converted() && file.records.empty())) {
        const char* error = d.dict == nullptr ? nullptr : d.dict->LastParseError();
        if (error != nullptr && error[0] != '\0') {
            v.Error("parse errors",
                    "parse error at record " + std::to_string(d.dict->LastParseErrorRecord()) +
                        ": " + ForTerminal(error) + " (the records from there on are lost)");
        } else {
            v.Error("parse errors",
                    "no records: no \"zelkt_res_No.\" entry marker at the start of a line");
        }
    }
}

// A marker line out of place (the parse finds the marker elsewhere, so a record takes another
// record's texts or is never read) is named with its line; for the forms whose texts were typed
// elsewhere, a marker inside a text would break the dictionary's text made of them. Only what the
// parse would take as a marker counts: a text may mention one in part, and a remark holds any
// marker but its own end marker intact.
void JudgeMarkers(const TranslationFile& file, Verdict& v) {
    const LoadedDictionary& d = file.text;
    // Lines of a text made of other forms' records would name no line of the file; their
    // texts are judged below.
    if (file.form == "txt") {
        for (const MisplacedMarker& m : d.misplaced) {
            v.Error(kMisplacedMarkers,
                    file.path + " line " + std::to_string(m.line) + ": " + m.what);
        }
        if (d.misplacedAll > d.misplaced.size()) {
            v.Count(kMisplacedMarkers, Severity::kError, d.misplacedAll - d.misplaced.size());
        }
        // A dictionary text's records are the parse's: what their texts hold is said above.
        return;
    }
    for (const TranslationRecord& r : file.records) {
        const std::pair<const char*, const std::string*> texts[] = {
            {"ENG", &r.eng}, {"CHI", &r.chi}, {"Remark00", &r.remark}};
        for (const auto& [name, text] : texts) {
            std::size_t at = MarkerInText(*text, name);
            if (text == &r.remark && at != std::string::npos &&
                text->compare(at, 13, "zelkt_res_No.") == 0) {
                // An entry marker stays part of the remark: only the remark's end marker ends it.
                const std::size_t end = ("\r\n" + *text + "\r\n").find(kRemarkEnd);
                at = end == std::string::npos ? std::string::npos : end - 2;
            }
            if (at == std::string::npos) continue;
            const std::size_t end = text->find_first_of("\r\n", at);
            const std::string marker = "\"" + ForTerminal(text->substr(at, end - at)) + "\"";
            // A text typed in another form: the dictionary's text would end it there.
            v.Error("markers inside texts", r.where + " (key " + Quote(r.eng) + "): its " + name +
                                                " text holds the marker " + marker +
                                                ", which the dictionary's text format cannot hold");
        }
    }
}

// What the lookups miss: every record that a search for its own key does not find is named with
// the reason (another record with its key, or the order); records merely out of order, which the
// searches still find, are a warning.
void JudgeLookups(const TranslationFile& file, Verdict& v) {
    const std::vector<const TranslationRecord*> order = InDictionaryOrder(file);
    if (order.empty()) return;
    rpkgpatch::MVTStringDict& dict = *file.text.dict;
    bool ascending = true;
    for (std::uint32_t i = 1; i < dict.entryCount && ascending; ++i) {
        ascending =
            rpkgpatch::MVTStringDict::Compare(dict.entries[i - 1].eng, dict.entries[i].eng) ==
            rpkgpatch::MVTStringDict::kLess;
    }
    if (ascending) return;
    // The records of each key, to name a record the searches miss beside another of its key.
    std::map<std::string_view, std::vector<std::uint32_t>> ofKey;
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) ofKey[order[i]->eng].push_back(i);
    // A search finds one record of a key: every later one is named beside the key's first.
    std::size_t unreachable = 0;
    for (const auto& [key, same] : ofKey) {
        for (std::size_t k = 1; k < same.size(); ++k) {
            ++unreachable;
            v.Error(kUnreachableRecords, order[same[0]]->where + " and " + order[same[k]]->where +
                                             " have the same key " + Quote(order[same[0]]->eng) +
                                             ": a search finds only one of them");
        }
    }
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        if (ofKey[order[i]->eng].size() > 1 || (e.eng != nullptr && dict.Find(e.eng) == &e)) {
            continue;
        }
        ++unreachable;
        v.Error(kUnreachableRecords,
                order[i]->where + " (key " + Quote(order[i]->eng) +
                    ") is out of order, so the searches never find it; rpkg dict sort fixes it");
    }
    if (unreachable == 0) {
        for (std::uint32_t i = 1; i < dict.entryCount; ++i) {
            if (rpkgpatch::MVTStringDict::Compare(dict.entries[i - 1].eng, dict.entries[i].eng) !=
                rpkgpatch::MVTStringDict::kGreater)
                continue;
            v.Warning("records out of order",
                      order[i - 1]->where + " and " + order[i]->where + " are out of order (" +
                          Quote(order[i - 1]->eng) + " sorts after " + Quote(order[i]->eng) +
                          "); the searches still find every record, but rpkg dict sort puts "
                          "them in order");
        }
    }
}

// Keys the lookups trim away from, CHI texts the game cannot show, and PO entries that came
// without their key.
void JudgeRecords(const TranslationFile& file, Verdict& v) {
    for (const TranslationRecord& r : file.records) {
        if (!r.eng.empty() && (r.eng.front() == ' ' || r.eng.back() == ' ')) {
            v.Warning("keys with blanks",
                      r.where + ": its key " + Quote(r.eng) + " has blanks at its " +
                          (r.eng.front() == ' ' ? (r.eng.back() == ' ' ? "start and end" : "start")
                                                : "end") +
                          "; lookups trim their key, so it is never found");
        }
        const std::string problem = GbkProblem(r.chi);
        if (!problem.empty()) {
            v.Error("CHI texts the game cannot show", r.where + " (key " + Quote(r.eng) +
                                                          "): its CHI text is not valid GBK (" +
                                                          problem + ")");
        }
        if (r.keyFromSource) {
            v.Warning(kEntriesWithoutKey,
                      r.where + ": has no msgctxt (the key), so its msgid " + Quote(r.eng) +
                          " was taken as the key; keys are the subtitles' timing, not their "
                          "text, so it matches nothing. rpkg dict import " +
                          file.path + " --package PACKAGE -o OUT.txt restores the keys it can");
        }
    }
}

// How a text writes its line breaks: "\r\n", "\n", or empty for none or a mix.
std::string_view LineBreaks(std::string_view text) {
    const std::size_t lf = std::count(text.begin(), text.end(), '\n');
    if (lf == 0) return {};
    std::size_t crlf = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2))
        ++crlf;
    if (crlf == lf) return "\r\n";
    if (crlf == 0) return "\n";
    return {};
}

// Keys that subtitles of different texts share: whatever translation the key has shows for all
// of them. Each listed key is one warning naming its texts and their entries.
void JudgeSharedKeys(const SharedKeys& shared, Verdict& v) {
    const char kKind[] = "keys shared by subtitles with different texts";
    for (const SharedKeys::Key& k : shared.Listed()) {
        std::string texts;
        for (const SharedKeys::Text& t : k.texts) {
            if (!texts.empty()) texts += "; ";
            texts += t.kept ? Quote(t.gbk) : std::string("another text");
            if (!t.entries.empty()) {
                texts += " in entry " + rpkgpatch::ReplacementFileName(t.entries.front());
                if (t.entries.size() > 1)
                    texts += " and " + std::to_string(t.entries.size() - 1) + " more";
            }
        }
        v.Warning(kKind, "the key " + Quote(k.key) + " is the key of " +
                             std::to_string(k.texts.size()) + " different texts (" + texts +
                             "): one translation shows for all of them");
    }
    if (shared.Keys() > shared.Listed().size()) {
        v.Count(kKind, Severity::kWarning, shared.Keys() - shared.Listed().size());
    }
}

}  // namespace

void JudgeFile(const TranslationFile& file, Verdict& verdict) {
    const std::string nothing = NothingToInstall(file);
    if (!nothing.empty()) verdict.Warning(kNothingToInstall, file.path + ": " + nothing);
    JudgeText(file, verdict);
    // Everything else would be a consequence of this one cause.
    if (!file.text.encodingProblem.empty()) return;
    JudgeMarkers(file, verdict);
    JudgeLookups(file, verdict);
    JudgeRecords(file, verdict);
}

// ---- the package ----

Status JudgeAgainstPackage(const TranslationFile& file, const rpkgpatch::PackageInfo& info,
                           Verdict& verdict, PackageFindings& found, const SubtitleSeen& also) {
    found = PackageFindings{};
    if (file.text.dict == nullptr) return {};
    rpkgpatch::MVTStringDict& dict = *file.text.dict;
    const std::vector<const TranslationRecord*> order = InDictionaryOrder(file);
    // Per record, whether its first subtitle was compared already.
    std::vector<bool> compared(order.size(), false);
    struct Difference {
        const TranslationRecord* record;
        std::string text;
    };
    std::vector<Difference> sourceDiffers, breaksDiffer;
    const auto seen = [&](const rpkgpatch::EntryInfo& e, const rpkgpatch::SubtitleChunk& chunk,
                          const rpkgpatch::DictEntry* entry) {
        const TranslationRecord* r = nullptr;
        if (entry != nullptr && !order.empty()) {
            const auto i = static_cast<std::size_t>(entry - dict.entries);
            r = order[i];
            if (!compared[i]) {
                compared[i] = true;
                const std::string_view text(reinterpret_cast<const char*>(chunk.text),
                                            chunk.textLength);
                if (r->hasSource && !r->source.empty()) {
                    ++found.sourcesCompared;
                    if (text != r->source) {
                        ++found.sourcesDiffer;
                        sourceDiffers.push_back({r, std::string(text)});
                    }
                }
                const std::string_view theirs = LineBreaks(text), ours = LineBreaks(r->chi);
                if (!theirs.empty() && !ours.empty() && theirs != ours) {
                    breaksDiffer.push_back({r, std::string(text)});
                }
            }
        }
        found.shared.Add(e.hash, chunk.key, reinterpret_cast<const char*>(chunk.text),
                         chunk.textLength);
        if (also) also(e, chunk, r);
    };
    // A package's keys are about as many as the records made for it.
    found.shared.Reserve(dict.entryCount);
    if (Status measured = MeasureCoverage(dict, info, {}, found.coverage, 50, seen); !measured) {
        return measured;
    }
    // The first texts of the listed keys, which the tally knew by their hash only.
    if (Status looked = LookAgain(info, {}, found.shared); !looked) return looked;
    JudgeSharedKeys(found.shared, verdict);

    const Coverage& c = found.coverage;
    for (std::size_t i = 0; i < c.recordUsed.size(); ++i) {
        if (c.recordUsed[i]) continue;
        const bool hidden = c.recordKeyInPackage[i];
        const rpkgpatch::DictEntry& e = dict.entries[i];
        const RecordNamed named =
            order.empty()
                ? RecordNamed{"record " + std::to_string(i),
                              e.eng == nullptr ? std::string() : std::string(e.eng, e.engLen)}
                : RecordNamed{order[i]->where, order[i]->eng};
        std::size_t& all = hidden ? found.hiddenAll : found.unmatchedAll;
        if (++all <= 50) (hidden ? found.hidden : found.unmatched).push_back(named);
        if (!hidden) {
            verdict.Warning("keys that match no subtitle",
                            named.where + ": its key " + Quote(named.key) +
                                " is no subtitle's key in the package");
        }
    }
    if (dict.entryCount > 0 &&
        std::none_of(c.recordUsed.begin(), c.recordUsed.end(), [](bool used) { return used; })) {
        verdict.Error(kNothingMatched,
                      file.path + ": none of its " + Plural(dict.entryCount, "record", "records") +
                          " has the key of a subtitle of the package, so installing it would "
                          "change no subtitle: it was made for another package, or its keys "
                          "were lost on the way");
    }
    for (const Difference& d : sourceDiffers) {
        verdict.Warning("sources that are not the package's text",
                        d.record->where + " (key " + Quote(d.record->eng) + "): its source " +
                            Quote(d.record->source) + " is not the subtitle's text " +
                            Quote(d.text) +
                            " (edited by a spreadsheet, or made for another version of the "
                            "game?)");
    }
    if (found.sourcesDiffer > 0 && found.sourcesDiffer * 2 > found.sourcesCompared) {
        verdict.Error(kMadeForOther,
                      file.path + ": the sources of " + std::to_string(found.sourcesDiffer) +
                          " of its " + std::to_string(found.sourcesCompared) +
                          " records are not the package's texts for their keys, so it was not "
                          "made from this package (or a spreadsheet changed it)");
    }
    for (const Difference& d : breaksDiffer) {
        verdict.Warning("line breaks that differ from the subtitle's",
                        d.record->where + " (key " + Quote(d.record->eng) +
                            "): its translation breaks lines with " +
                            (LineBreaks(d.record->chi) == "\n" ? "LF" : "CR LF") +
                            " where the subtitle's text uses " +
                            (LineBreaks(d.text) == "\n" ? "LF" : "CR LF"));
    }
    return {};
}

// ---- reports ----

bool Acceptable(const TranslationFile& file, const Verdict& verdict, std::vector<Finding>& said,
                std::string& refusal, std::size_t perKind) {
    said.clear();
    std::map<std::string, std::size_t> saidOfKind;
    for (const Finding& f : verdict.Listed()) {
        if (++saidOfKind[f.kind] > perKind) continue;
        said.push_back({f.kind, f.severity,
                        f.severity == Severity::kError ? "error: " + f.message : f.message});
    }
    std::map<std::string, std::pair<std::size_t, Severity>> more = verdict.NotListed();
    for (const auto& [kind, n] : saidOfKind) {
        if (n <= perKind) continue;
        auto& m = more[kind];
        m.first += n - perKind;
        for (const Finding& f : verdict.Listed()) {
            if (f.kind == kind) m.second = f.severity;
        }
    }
    for (const auto& [kind, n] : more) {
        said.push_back({kind, n.second,
                        "... and " + std::to_string(n.first) + " more " +
                            (n.second == Severity::kError ? "errors" : "warnings") + ": " + kind +
                            " (rpkg dict check " + file.path + " lists them)"});
    }
    if (verdict.Errors() == 0) return true;
    refusal = file.path + ": " + Plural(verdict.Errors(), "error", "errors") + " (" +
              verdict.ErrorSummary() + "); rpkg dict check " + file.path + " lists them";
    return false;
}

}  // namespace rpkg::cli
