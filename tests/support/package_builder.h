// Builds resource packages in memory, and a reference model of what a rebuild must produce.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rpkgpatch/package_patcher.h"

namespace rpkgtest {

struct TestEntry {
    std::uint64_t hash = 0;
    std::string data;
    std::uint32_t size = 0;  // the size word, carried over as it stands
};

struct TestPackage {
    rpkgpatch::PackageVariant variant = rpkgpatch::PackageVariant::kPlain;
    std::vector<TestEntry> entries;
    std::string metadata;
    std::string patchList;  // patch variant: 8 bytes per item
    std::string gap;        // bytes between the metadata table and the first entry's data
};

// Little-endian helpers for building and reading bytes.
void PutLE32(std::string& s, std::uint32_t v);
void PutLE64(std::string& s, std::uint64_t v);
std::uint32_t GetLE32(const std::string& s, std::size_t at);
std::uint64_t GetLE64(const std::string& s, std::size_t at);
void SetLE32(std::string& s, std::size_t at, std::uint32_t v);
void SetLE64(std::string& s, std::size_t at, std::uint64_t v);

// The package's bytes: header, (patch list), entry table, metadata, gap, the entries' data.
std::string BuildPackage(const TestPackage& package);
// Where the entry table starts.
std::size_t TablePosition(const TestPackage& package);

// A metadata table holding an FXFG record at the given position among filler bytes.
std::string MetadataWithFxfg(std::size_t size, std::size_t recordAt);

// What the rebuild of the package must be: the replacements (hash -> bytes) take the place of
// their entries' data; movie data (beginning "CRID") passes through rewriteMovie when given.
std::string ExpectedRebuild(
    const TestPackage& package, const std::map<std::uint64_t, std::string>& replacements = {},
    const std::function<std::string(const std::string&)>& rewriteMovie = nullptr);

// The replacement file name of a hash: 16 uppercase hex digits and "h".
std::string ReplacementName(std::uint64_t hash);

}  // namespace rpkgtest
