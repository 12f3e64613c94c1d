// The pack's manifest, rpkg-pack.txt: written by rpkg pack, parsed from a stranger's pack by
// install and uninstall.
#include "pack/manifest.h"

#include <cctype>
#include <map>

#include "terminal/printable.h"

namespace rpkg::cli {

// The header's extern declarations, included above, give these const arrays external linkage;
// otherwise each would be local to this file.
const char kManifestName[] = "rpkg-pack.txt";
const char kPackDictionary[] = "translation.txt";
const char kPackReplacements[] = "files";

namespace {

// An empty value writes no line at all, which is how optional keys are left out. The value is
// written as it is, so a line break in it would start another manifest line; ManifestValueProblem
// is the check for that.
void Line(std::string& out, const char* key, const std::string& value) {
    if (!value.empty()) out += std::string(key) + "=" + value + "\n";
}

// Uppercase digits are refused because digests are compared as strings, and Sha256::Hex writes
// lowercase.
bool IsDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

// At most 19 digits are taken: 9999999999999999999 still fits in 64 bits, so the sum below cannot
// overflow. On failure `size` may hold a partial value: "12x" leaves 12.
bool ParseSize(const std::string& text, std::uint64_t& size) {
    if (text.empty() || text.size() > 19) return false;
    size = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

bool HasControlCharacter(const std::string& text) {
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

}  // namespace

// Both separators and the colon are refused on every system, so a pack is judged alike wherever it
// is installed. Dots are refused only as the whole name: "..a" passes.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find(':') == std::string::npos &&
           !HasControlCharacter(name);
}

std::string ManifestValueProblem(const std::string& value) {
    if (HasControlCharacter(value)) {
        return "holds a line break or another control character, which a manifest line cannot "
               "carry";
    }
    // The limit counts bytes, not characters, and 1024 itself is allowed.
    if (value.size() > 1024) return "is longer than 1024 bytes";
    return std::string();
}

// Both size lines are written even for 0, since to_string never gives an empty string. Any other
// required value left empty loses its line, and ParseManifest then refuses the text.
std::string ManifestText(const PackManifest& m) {
    std::string out =
        "# A translation pack: rpkg install patches the package named here when it is the\n"
        "# original given by size and sha256, and rpkg uninstall puts that original back.\n"
        "format=1\n";
    Line(out, "name", m.name);
    Line(out, "package", m.package);
    Line(out, "variant", m.variant);
    Line(out, "size", std::to_string(m.original.size));
    Line(out, "sha256", m.original.sha256);
    Line(out, "patched-size", std::to_string(m.patched.size));
    Line(out, "patched-sha256", m.patched.sha256);
    Line(out, "dictionary", m.dictionary);
    Line(out, "replacements", m.replacements);
    Line(out, "rpkg-version", m.rpkgVersion);
    return out;
}

// Works in two passes: the lines are gathered into a map, then the keys are checked in a fixed
// order. `m` is assigned only at the end, so a refused manifest leaves it as it was.
bool ParseManifest(const std::string& text, PackManifest& m, std::string& problem) {
    std::map<std::string, std::string> values;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a line break this goes one past the text's size, which ends the
        // loop.
        at = end + 1;
        ++lineNumber;
        // An editor on Windows may have saved it with CR LF, and with a byte-order mark.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // This has to come before the comment test: with the mark still there, a first line
        // starting with # would be refused as not key=value.
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (line.empty() || line[0] == '#') continue;
        // The first equals sign divides the line, so "name=a=b" gives the value "a=b". Blanks
        // around it are kept as part of the key or value.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            problem = "line " + std::to_string(lineNumber) + ": not a key=value line";
            return false;
        }
        const std::string key = line.substr(0, equals);
        // Unknown keys are held to this too, as the map does not tell them from known ones.
        if (values.count(key) != 0) {
            problem = "line " + std::to_string(lineNumber) + ": " + key + " is given twice";
            return false;
        }
        values[key] = line.substr(equals + 1);
    }
    const auto value = [&](const char* key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    if (values.count("format") == 0) {
        problem = "no format line; this is not a translation pack's manifest";
        return false;
    }
    // Checked before the other keys, so that a pack of another format is told so instead of being
    // faulted for a key it may lack.
    if (value("format") != "1") {
        problem = "format " + value("format") +
                  " is not one this rpkg reads (1); a newer rpkg made the pack";
        return false;
    }
    for (const char* key :
         {"package", "variant", "size", "sha256", "patched-size", "patched-sha256"}) {
        // A missing key and an empty value look the same here: "size=" is reported as no size
        // line.
        if (value(key).empty()) {
            problem = std::string("no ") + key + " line";
            return false;
        }
    }
    PackManifest out;
    out.name = value("name");
    out.package = value("package");
    out.variant = value("variant");
    out.original.sha256 = value("sha256");
    out.patched.sha256 = value("patched-sha256");
    out.dictionary = value("dictionary");
    out.replacements = value("replacements");
    out.rpkgVersion = value("rpkg-version");
    if (out.variant != "plain" && out.variant != "patch") {
        problem = "variant " + out.variant + " is neither plain nor patch";
        return false;
    }
    if (!ParseSize(value("size"), out.original.size) ||
        !ParseSize(value("patched-size"), out.patched.size)) {
        problem = "a size is not a number of bytes";
        return false;
    }
    if (!IsDigest(out.original.sha256) || !IsDigest(out.patched.sha256)) {
        problem = "a sha256 is not 64 lowercase hex digits";
        return false;
    }
    for (const std::string* name : {&out.package, &out.dictionary, &out.replacements}) {
        // Only the dictionary and the replacements can be empty by now; the package was required
        // above.
        if (!name->empty() && !IsPlainName(*name)) {
            problem = "\"" + Printable(*name) + "\" is not a plain file name";
            return false;
        }
    }
    // Either one is enough, which is why neither is in the list of required keys.
    if (out.dictionary.empty() && out.replacements.empty()) {
        problem = "neither a dictionary nor replacements: the pack installs nothing";
        return false;
    }
    m = out;
    return true;
}

}  // namespace rpkg::cli
