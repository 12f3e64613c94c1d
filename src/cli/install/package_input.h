// The package a command is given: the --variant option that says how to read it, opening it as
// that variant or as the one whose layout fits, and the names its variant and entry kinds go by
// in what the commands print.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"

namespace rpkg::cli {

// "plain", "patch" or "" (detect).
void AddVariantOption(CLI::App* cmd, std::string& variant);
// Reads the package as the variant given, or as the one variant whose layout fits the file; the
// failure names the path, what is wrong, and for an ambiguous package that --variant decides.
// kinds: kLeftUnread for a command that needs only the entries' places, not whether they are
// movies (it then reads no entry's data).
Status OpenPackage(const std::string& path, const std::string& variant,
                   rpkgpatch::PackageInfo& info,
                   rpkgpatch::EntryKinds kinds = rpkgpatch::EntryKinds::kRead);
const char* VariantName(rpkgpatch::PackageVariant variant);
const char* KindName(rpkgpatch::EntryKind kind);

}  // namespace rpkg::cli
