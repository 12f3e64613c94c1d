// Which subcommand the words of a command line choose, and the message for a word that names none.
#include "terminal/command_lookup.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/ascii.h"

namespace rpkg::cli {
namespace {

std::vector<const CLI::App*> Subcommands(const CLI::App& parent) {
    return parent.get_subcommands([](const CLI::App* c) { return !c->get_name().empty(); });
}

// Shown in the help's list of commands; hidden ones are left for those who know their names.
bool Listed(const CLI::App& command) {
    return !command.get_group().empty();
}

// Edits from a to b: a character inserted, removed or changed, or two neighbours swapped
// ("pacth"), which is how names are mistyped.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The listed command the word was probably meant to be: the nearest within one edit for a
// short word and two for a longer one, or else the one command the word begins; empty when no
// command is that near. Hidden commands are never offered: they are not for guessing.
std::string NearestCommand(const CLI::App& parent, const std::string& word) {
    const std::string typed = rpkgpatch::LowerAscii(word);
    const std::size_t limit = typed.size() <= 4 ? 1 : 2;
    std::string nearest;
    std::size_t best = limit + 1;
    std::vector<std::string> beginning;
    for (const CLI::App* c : Subcommands(parent)) {
        if (!Listed(*c)) continue;
        const std::string name = c->get_name();
        const std::size_t distance = EditDistance(typed, rpkgpatch::LowerAscii(name));
        if (distance < best) {
            best = distance;
            nearest = name;
        }
        if (typed.size() >= 2 && rpkgpatch::LowerAscii(name).compare(0, typed.size(), typed) == 0) {
            beginning.push_back(name);
        }
    }
    if (nearest.empty() && beginning.size() == 1) nearest = beginning.front();
    return nearest;
}

}  // namespace

const CLI::App* SubcommandNamed(const CLI::App& parent, const std::string& word) {
    for (const CLI::App* c : Subcommands(parent)) {
        if (c->check_name(word)) return c;
    }
    return nullptr;
}

std::string CommandPath(const CLI::App& command) {
    std::string path = command.get_name();
    for (const CLI::App* up = command.get_parent(); up != nullptr; up = up->get_parent()) {
        path = up->get_name() + " " + path;
    }
    return path;
}

std::string UnknownCommandMessage(const CLI::App& parent, const std::string& word) {
    const std::string unknown = "unknown command \"" + word + "\"";
    if (Subcommands(parent).empty())
        return unknown + ": " + CommandPath(parent) + " has no commands";
    const std::string nearest = NearestCommand(parent, word);
    if (!nearest.empty()) return unknown + "; did you mean \"" + nearest + "\"?";
    // "rpkg help" for the top, "rpkg help dict" below it.
    const std::string path = CommandPath(parent);
    const std::size_t space = path.find(' ');
    const std::string help =
        "rpkg help" + (space == std::string::npos ? std::string() : path.substr(space));
    return unknown + "; \"" + help + "\" lists the commands";
}

bool CommandWordsAreKnown(const CLI::App& app, int argc, const char* const* argv) {
    const CLI::App* at = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Options, and a command's own arguments, are the parser's to judge.
        if (!word.empty() && word[0] == '-') return true;
        if (Subcommands(*at).empty()) return true;
        const CLI::App* next = SubcommandNamed(*at, word);
        if (next == nullptr) {
            std::fflush(stdout);
            std::fprintf(stderr, "rpkg: %s\n", UnknownCommandMessage(*at, word).c_str());
            return false;
        }
        at = next;
    }
    return true;
}

}  // namespace rpkg::cli
