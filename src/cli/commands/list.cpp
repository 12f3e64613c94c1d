// rpkg list: every entry of a package, as a table or as JSON.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/package_input.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "terminal/json.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

// Works in two passes: the first loads each movie and counts its eligible subtitle chunks, the
// second prints the entries as a table or as JSON, both from the same counts. Because the counting
// is finished before anything is printed, a movie that cannot be read ends in an error message and
// not in half a listing.
const char kCommand[] = "list";

struct ListOptions {
    std::string package;
    std::string variant;
    bool json = false;
};

int RunList(const ListOptions& o) {
    rpkgpatch::PackageInfo info;
    if (Status opened = OpenPackage(o.package, o.variant, info); !opened) {
        return Fail(kCommand, opened.failure());
    }

    // Eligible subtitle chunks per movie.
    std::vector<std::uint32_t> subtitles(info.entries.size(), 0);
    // The counts are sized by the number of entries and addressed by e.index, so each index has to
    // be the entry's position in info.entries.
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.kind != rpkgpatch::EntryKind::kMovie) continue;
        // Declared inside the loop, so the data of one movie is released before the next is read;
        // movies can be large.
        rpkgpatch::ByteBuffer movie;
        std::string problem;
        if (!rpkgpatch::ReadEntryData(info, e, movie, problem)) {
            return Fail(kCommand, o.package + ": " + problem);
        }
        // The chunk itself is not looked at: one call of the lambda is one eligible chunk.
        rpkgpatch::ForEachSubtitleChunk(
            movie, [&](const rpkgpatch::SubtitleChunk&) { ++subtitles[e.index]; });
    }

    if (o.json) {
        // One entry a line, so that a script can also read it line by line; the texts are
        // quoted by the one JSON writer.
        std::printf("{\"package\": %s, \"variant\": %s, \"size\": %" PRIu64 ", \"entries\": [",
                    JsonQuoted(o.package).c_str(), JsonQuoted(VariantName(info.variant)).c_str(),
                    info.fileSize);
        for (const rpkgpatch::EntryInfo& e : info.entries) {
            // The comma goes before each entry except the one with index 0, so that none trails
            // after the last: two entries print as "{...", then ",", then "{..." on a new line.
            // This relies on index 0 coming first.
            std::printf("%s\n  {\"index\": %u, \"hash\": %s, \"offset\": %" PRIu64
                        ", \"length\": %" PRIu64 ", \"size\": %u, \"kind\": %s",
                        e.index == 0 ? "" : ",", e.index,
                        JsonQuoted(rpkgpatch::ReplacementFileName(e.hash)).c_str(), e.offset,
                        e.dataLength, e.sizeWord, JsonQuoted(KindName(e.kind)).c_str());
            if (e.kind == rpkgpatch::EntryKind::kMovie) {
                std::printf(", \"subtitles\": %u", subtitles[e.index]);
            }
            std::printf("}");
        }
        // An empty package closes on the same line as "entries": []; otherwise the bracket gets a
        // line of its own.
        std::printf("%s]}\n", info.entries.empty() ? "" : "\n");
        return kExitOk;
    }

    std::printf("%s: %s variant, %zu entries, %" PRIu64 " bytes\n", o.package.c_str(),
                VariantName(info.variant), info.entries.size(), info.fileSize);
    std::printf("%6s  %-17s  %12s  %12s  %-10s  %-5s  %s\n", "index", "hash", "offset", "length",
                "size", "kind", "subtitles");
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        // The hash column is 17 wide for the 16 hex digits and the h, so the columns stay in line.
        std::printf("%6u  %-17s  %12" PRIu64 "  %12" PRIu64 "  0x%08X  ", e.index,
                    rpkgpatch::ReplacementFileName(e.hash).c_str(), e.offset, e.dataLength,
                    e.sizeWord);
        // The kind is padded only where a count follows, so rows of other kinds end without
        // trailing blanks.
        if (e.kind == rpkgpatch::EntryKind::kMovie) {
            std::printf("%-5s  %u\n", KindName(e.kind), subtitles[e.index]);
        } else {
            std::printf("%s\n", KindName(e.kind));
        }
    }
    return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<ListOptions>();
    CLI::App* cmd = app.add_subcommand(
        "list", "List the entries of a package: hash, offset, length, size word, kind, subtitles");
    cmd->footer(
        "List every entry of PACKAGE: index, hash as its replacement file name (16 hex digits and\n"
        "h), offset, data length (up to the next entry, the last one to the end of the file, as\n"
        "the patch call copies it), size word, kind (data, movie, empty) and, for movies, the\n"
        "number of eligible subtitle chunks. --json prints {package, variant, size, entries:\n"
        "[{index, hash, offset, length, size, kind, subtitles (movies only)}]}.\n");
    cmd->add_option("package", o->package, "the package (pc_rpkg file)")->required();
    AddVariantOption(cmd, o->variant);
    cmd->add_flag("--json", o->json, "print JSON instead of a table");
    runs.Add(cmd, [o] { return RunList(*o); });
}

}  // namespace rpkg::cli
