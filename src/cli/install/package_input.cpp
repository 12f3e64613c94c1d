// Opening the package a command is given, as the variant asked for or the one whose layout fits.
#include "install/package_input.h"

namespace rpkg::cli {

using rpkgpatch::PackageInfo;
using rpkgpatch::PackageVariant;

// CLI11 keeps a reference to `variant`, so the string must outlive the parse. If the option is
// absent the string keeps its value, and an empty one makes OpenPackage detect the layout.
void AddVariantOption(CLI::App* cmd, std::string& variant) {
    cmd->add_option("--variant", variant,
                    "plain (16-byte header) or patch (20-byte header and patch list); detected "
                    "from the file when left out")
        ->check(CLI::IsMember({"plain", "patch"}));
}

const char* VariantName(PackageVariant variant) {
    return variant == PackageVariant::kPatch ? "patch" : "plain";
}

// No default case: kData and any value outside the enum leave the switch and come out as "data".
const char* KindName(rpkgpatch::EntryKind kind) {
    switch (kind) {
        case rpkgpatch::EntryKind::kEmpty:
            return "empty";
        case rpkgpatch::EntryKind::kMovie:
            return "movie";
        case rpkgpatch::EntryKind::kData:
            break;
    }
    return "data";
}

Status OpenPackage(const std::string& path, const std::string& variant, PackageInfo& info,
                   rpkgpatch::EntryKinds kinds) {
    std::string problem;
    if (!variant.empty()) {
        // Any non-empty word but "patch" counts as plain here; the IsMember check on the option
        // turns other words away at the parse.
        const PackageVariant v =
            variant == "patch" ? PackageVariant::kPatch : PackageVariant::kPlain;
        if (rpkgpatch::ReadPackageInfo(path, v, info, problem, kinds)) return {};
        std::string hint;
        // Detection runs only once the named variant has failed, and only to word the hint: with
        // "plain" given and patchFits true, the message ends in "of the plain variant (the patch
        // layout fits it)".
        const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(path);
        if (v == PackageVariant::kPlain && d.patchFits) hint = " (the patch layout fits it)";
        if (v == PackageVariant::kPatch && d.plainFits) hint = " (the plain layout fits it)";
        return Failure{path, problem + " as a package of the " + variant + " variant" + hint, ""};
    }
    // One reading of the file tells the variant and gives the package of that variant.
    rpkgpatch::VariantDetection d;
    if (rpkgpatch::DetectAndReadPackageInfo(path, d, info, problem, kinds)) return {};
    // Exactly one layout fits, so the variant is not in doubt and `problem` alone is reported.
    if (d.plainFits != d.patchFits) return Failure{path, problem, ""};
    // The two flags are equal from here on, so plainFits alone means that both layouts fit.
    if (d.plainFits) {
        return Failure{path,
                       "both the plain and the patch layout fit this file; say which it is with "
                       "--variant plain or --variant patch",
                       ""};
    }
    // Neither layout fits; a reason shared by both is given once, without naming a variant.
    if (d.plainProblem == d.patchProblem) return Failure{path, d.plainProblem, ""};
    return Failure{path,
                   "neither package layout fits this file (as plain: " + d.plainProblem +
                       "; as patch: " + d.patchProblem +
                       "); if you know the variant, --variant says which problem to fix",
                   ""};
}

}  // namespace rpkg::cli
