// The bash completion script and the manual page, made from the command tree's own help texts.
#include "terminal/reference.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terminal/command_lookup.h"

namespace rpkg::cli {
namespace {

// The listed subcommands: hidden ones (rpkg host) are left to those who know their names.
std::vector<const CLI::App*> ListedCommands(const CLI::App& parent) {
    // CLI11 keeps option groups as subcommands without a name and marks a hidden command by an
    // empty group, so both tests are needed.
    return parent.get_subcommands(
        [](const CLI::App* c) { return !c->get_name().empty() && !c->get_group().empty(); });
}

// Every listed command below `app`, depth first, with its path after "rpkg" ("dict check").
void Walk(const CLI::App& app, const std::string& path,
          std::vector<std::pair<std::string, const CLI::App*>>& out) {
    // The command goes in before its children. The empty path of the first call stands for rpkg
    // itself: BashCompletion writes it as "rpkg", ManPage passes over it. The pointers are
    // borrowed from the command tree, so the list must not outlive it.
    out.emplace_back(path, &app);
    for (const CLI::App* c : ListedCommands(app)) {
        Walk(*c, path.empty() ? c->get_name() : path + " " + c->get_name(), out);
    }
}

// The options a command shows in its help (its own, not the positionals).
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
    // An option declared with a positional name as well as dashed ones counts as positional and is
    // left out here; an empty group is how CLI11 hides an option.
    return app.get_options(
        [](const CLI::Option* o) { return !o->get_positional() && !o->get_group().empty(); });
}

std::vector<const CLI::Option*> Positionals(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// "-o,--output" as a list of names.
std::vector<std::string> NamesOf(const CLI::Option& o) {
    std::vector<std::string> names;
    std::string all = o.get_name(false, true);
    // In "-o,--output" the first name ends at the comma at 2 and the second at the end of the
    // text, 11; start then becomes 12, which ends the loop. An empty text gives no names.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        if (comma > start) names.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

bool TakesValue(const CLI::Option& o) {
    // A flag fails this test, so BashCompletion writes no entry in values for it and PutOptions
    // shows nothing after its names.
    return o.get_type_size_max() > 0 && o.get_items_expected_max() > 0;
}

// The values of an option restricted to a set ("TEXT:{auto,always,never}"), blank-separated;
// empty for any other.
std::string ChoicesOf(const CLI::Option& o) {
    const std::string type = o.get_type_name();
    const std::size_t open = type.find(":{");
    const std::size_t close = type.find('}', open);
    // When ":{" is not found, the search for the brace starts at npos and fails too, so nothing is
    // cut. For the text above, open is 4 and close is 23: the 17 characters from position 6 are
    // "auto,always,never".
    if (open == std::string::npos || close == std::string::npos) return {};
    std::string choices = type.substr(open + 2, close - open - 2);
    // Blanks are what compgen -W splits its word list at; PutOptions turns them into bars for the
    // page.
    for (char& c : choices) {
        if (c == ',') c = ' ';
    }
    return choices;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// ---- roff ----

// A text line as roff reads it: backslashes escaped, a line that would start with a control
// character protected, hyphens of options kept as hyphens.
std::string Roff(const std::string& text) {
    // Only backslashes and hyphens are changed here, "--output" to "\-\-output"; the start of a
    // line is protected by PutParagraphs, which writes \& ahead of this text.
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

void PutParagraphs(std::string& out, const std::string& text) {
    // Lines that begin with blanks are examples: kept as they are, unfilled.
    bool example = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const bool indented = !line.empty() && line[0] == ' ';
        // Filling is switched only where the kind of line changes: "Use:" followed by two indented
        // lines gives one .nf before the pair. An empty line counts as not indented, so it closes
        // an example, and an indented line after it opens a new one.
        if (indented != example) out += indented ? ".nf\n" : ".fi\n";
        example = indented;
        // \& prints nothing but takes the first position, so a line beginning with a dot or an
        // apostrophe is not read as a request.
        out += line.empty() ? ".PP\n" : "\\&" + Roff(line) + "\n";
        start = end + 1;
    }
    // A text that ends inside an example would otherwise leave filling off for whatever the page
    // adds next.
    if (example) out += ".fi\n";
}

void PutOptions(std::string& out, const CLI::App& app) {
    for (const CLI::Option* o : NamedOptions(app)) {
        // Every command has it; the page says so once, among the global options.
        if (o == app.get_help_ptr() && app.get_parent() != nullptr) continue;
        std::string names;
        for (const std::string& n : NamesOf(*o)) {
            names += (names.empty() ? "" : ", ") + std::string("\\fB") + Roff(n) + "\\fR";
        }
        if (TakesValue(*o)) {
            const std::string choices = ChoicesOf(*o);
            // Choices end up as auto|always|never; without them the type name, such as TEXT,
            // stands for the value.
            std::string shown = choices.empty() ? o->get_type_name() : choices;
            for (char& c : shown) {
                if (c == ' ') c = '|';
            }
            names += " \\fI" + Roff(shown) + "\\fR";
        }
        // .TP takes the next line as the tag and indents what follows, so the names must stay on
        // one line, ahead of the description.
        out += ".TP\n" + names + "\n";
        PutParagraphs(out, o->get_description());
    }
}

std::string Synopsis(const std::string& path, const CLI::App& app) {
    std::string s = "\\fBrpkg " + Roff(path) + "\\fR";
    if (!ListedCommands(app).empty()) return s + " \\fICOMMAND\\fR ...";
    for (const CLI::Option* p : Positionals(app)) {
        std::string name = p->get_name(true);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool many = p->get_items_expected_max() > 1;
        const std::string item = "\\fI" + Roff(name) + "\\fR" + (many ? "..." : "");
        // A required positional "file" shows as FILE, an optional one as [FILE], and an optional
        // one that takes several as [FILE...], the dots inside the brackets.
        s += " " + (p->get_required() ? item : "[" + item + "]");
    }
    if (!NamedOptions(app).empty()) s += " [\\fIOPTIONS\\fR]";
    return s;
}

}  // namespace

// Builds three bash tables keyed by command path and puts them at the head of a fixed function.
// Whether a key is present matters as much as its value: the function tests commands and values
// with +set to learn if a path has subcommands and if an option takes a value.
std::string BashCompletion(const CLI::App& app) {
    std::vector<std::pair<std::string, const CLI::App*>> commands;
    Walk(app, "", commands);
    std::string subcommands, options, values;
    for (const auto& [name, command] : commands) {
        // bash takes no empty key, so every path starts with the program's name.
        const std::string path = name.empty() ? "rpkg" : "rpkg " + name;
        std::vector<std::string> names, flags;
        for (const CLI::App* c : ListedCommands(*command)) names.push_back(c->get_name());
        for (const CLI::Option* o : NamedOptions(*command)) {
            for (const std::string& n : NamesOf(*o)) {
                flags.push_back(n);
                const std::string choices = ChoicesOf(*o);
                if (TakesValue(*o)) {
                    // Each spelling gets its own key, since the script looks up the word as typed.
                    // An option -o of "dict check" without fixed choices gives ["rpkg dict
                    // check|-o"]="@file".
                    values += "    [\"" + path + "|" + n + "\"]=\"" +
                              (choices.empty() ? "@file" : choices) + "\"\n";
                }
            }
        }
        // A command without subcommands gets no key here, which stops the script from extending
        // the path past it.
        if (!names.empty()) subcommands += "    [\"" + path + "\"]=\"" + Join(names) + "\"\n";
        options += "    [\"" + path + "\"]=\"" + Join(flags) + "\"\n";
    }
    // The loop in the script extends the path only by a word that names a subcommand and does not
    // follow an option awaiting a value, so after such an option "dict" is its value. The loop
    // leaves prev at the word before the cursor, which the value lookup then uses. For @file the
    // reply stays empty on purpose: "complete -o default" then falls back to file names. The
    // options of rpkg itself are offered after every command.
    return "# bash completion for rpkg; made by `rpkg completion bash` from the commands\n"
           "# themselves. Install it as " +
           std::string("share/bash-completion/completions/rpkg, or source it.\n") +
           "_rpkg() {\n"
           "  local -A commands=(\n" +
           subcommands +
           "  )\n"
           "  local -A options=(\n" +
           options +
           "  )\n"
           "  local -A values=(\n" +
           values +
           "  )\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} path=rpkg i word prev=''\n"
           "  # The command so far: the words that name subcommands, options skipped.\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    word=${COMP_WORDS[i]}\n"
           "    if [[ $word != -* && -n ${commands[$path]+set} ]] &&\n"
           "      [[ \" ${commands[$path]} \" == *\" $word \"* ]] &&\n"
           "      [[ -z $prev || -z ${values[$path|$prev]+set} ]]; then\n"
           "      path=\"$path $word\"\n"
           "    fi\n"
           "    prev=$word\n"
           "  done\n"
           "  # The value of an option that takes one: its choices, or file names.\n"
           "  if ((COMP_CWORD > 1)) && [[ -n ${values[$path|$prev]+set} ]]; then\n"
           "    if [[ ${values[$path|$prev]} == @file ]]; then\n"
           "      COMPREPLY=()\n"
           "    else\n"
           "      COMPREPLY=($(compgen -W \"${values[$path|$prev]}\" -- \"$cur\"))\n"
           "    fi\n"
           "    return 0\n"
           "  fi\n"
           "  if [[ $cur == -* ]]; then\n"
           "    COMPREPLY=($(compgen -W \"${options[$path]} ${options[rpkg]}\" -- \"$cur\"))\n"
           "  elif [[ -n ${commands[$path]+set} ]]; then\n"
           "    COMPREPLY=($(compgen -W \"${commands[$path]}\" -- \"$cur\"))\n"
           "  else\n"
           "    COMPREPLY=()\n"
           "  fi\n"
           "  return 0\n"
           "}\n"
           "complete -o default -F _rpkg rpkg\n";
}

std::string ManPage(const CLI::App& app) {
    std::vector<std::pair<std::string, const CLI::App*>> commands;
    Walk(app, "", commands);
    // RPKG_VERSION must be a string literal, because it is joined to its neighbours at compile
    // time.
    std::string out =
        ".\\\" The manual page of rpkg, made by `rpkg help --man` from the help texts.\n"
        ".TH RPKG 1 \"\" \"rpkg " RPKG_VERSION
        "\" \"User Commands\"\n"
        ".SH NAME\n"
        "rpkg \\- install a fan translation into a game's resource package (pc_rpkg)\n"
        ".SH SYNOPSIS\n"
        "\\fBrpkg\\fR [\\fB\\-q\\fR|\\fB\\-v\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR...]\n"
        ".SH DESCRIPTION\n";
    PutParagraphs(out, app.get_description());
    out += ".SH GLOBAL OPTIONS\n";
    PutOptions(out, app);
    out += ".SH COMMANDS\n";
    for (const auto& [path, command] : commands) {
        // Only commands that run something by themselves get a section; a group such as "dict"
        // appears through the paths of its subcommands.
        if (path.empty() || !ListedCommands(*command).empty()) continue;
        out += ".SS \"rpkg " + Roff(path) + "\"\n";
        out += Synopsis(path, *command) + "\n.PP\n";
        PutParagraphs(out, command->get_description());
        const std::string footer = command->get_footer();
        // A CLI11 subcommand starts with a copy of its parent's footer, so an equal footer is
        // taken as inherited and not repeated. The parent is never null here, as the top was
        // skipped above.
        if (!footer.empty() && footer != command->get_parent()->get_footer()) {
            out += ".PP\n";
            PutParagraphs(out, footer);
        }
        const auto positionals = Positionals(*command);
        if (!positionals.empty() || !NamedOptions(*command).empty()) {
            out += ".PP\nArguments and options:\n";
            for (const CLI::Option* p : positionals) {
                out += ".TP\n\\fI" + Roff(p->get_name(true)) + "\\fR\n";
                PutParagraphs(out, p->get_description());
            }
            PutOptions(out, *command);
        }
    }
    out += ".SH EXAMPLES\n";
    PutParagraphs(out, app.get_footer());
    // This text is roff already, so it is added without Roff, which would escape its font changes.
    out +=
        ".SH FILES\n"
        ".TP\n\\fIPACKAGE\\fB.bak\\fR\n"
        "the original package kept by \\fBrpkg patch \\-\\-backup\\fR; \\fBrpkg restore\\fR puts "
        "it "
        "back.\n";
    return out;
}

namespace {

// Filled by the parser; the run function need not read it, since the check admits no shell but
// bash.
struct CompletionOptions {
    std::string shell;
};

}  // namespace

void AddCompletionCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<CompletionOptions>();
    CLI::App* cmd = app.add_subcommand("completion", "Print the shell completion script (bash)");
    cmd->footer(
        "Print a completion script for SHELL (bash) on stdout, made from the commands\n"
        "themselves. make install installs it; for this shell only:\n"
        "  source <(rpkg completion bash)\n");
    cmd->add_option("shell", o->shell, "the shell: bash")
        ->required()
        ->check(CLI::IsMember({"bash"}));
    // The script is built when the command runs, not here, so subcommands added after this one are
    // included; app must still exist by then.
    const CLI::App* top = &app;
    // The options live as long as the run function that the parser fills them for.
    runs.Add(cmd, [top, o] {
        std::fputs(BashCompletion(*top).c_str(), stdout);
        return kExitOk;
    });
}

}  // namespace rpkg::cli
