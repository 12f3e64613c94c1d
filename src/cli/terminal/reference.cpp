// The bash completion script, the manual page and the Markdown reference, made from the command
// tree's own help texts, with the conventions every command shares written once here.
#include "terminal/reference.h"

#include <cctype>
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
    // CLI11 keeps option groups as subcommands without a name, which no user can type, and an
    // empty group is its mark for a command hidden from help. With a filter, get_subcommands looks
    // through the declared commands; the overload without one returns those parsed from the
    // present command line.
    return parent.get_subcommands(
        [](const CLI::App* c) { return !c->get_name().empty() && !c->get_group().empty(); });
}

// Every listed command below `app`, depth first, with its path after "rpkg" ("dict check").
void Walk(const CLI::App& app, const std::string& path,
          std::vector<std::pair<std::string, const CLI::App*>>& out) {
    // A command goes in before its children, so the first entry is the root with an empty path.
    // BashCompletion turns that path into "rpkg", while LeafCommands drops the entry.
    out.emplace_back(path, &app);
    for (const CLI::App* c : ListedCommands(app)) {
        // Below the root the path is empty, so "dict" gets no leading blank; below that, "check"
        // becomes "dict check". The same string later serves as a bash array key, a heading and
        // the source of an anchor.
        Walk(*c, path.empty() ? c->get_name() : path + " " + c->get_name(), out);
    }
}

// The commands that do something (not those that only group others), with their paths.
std::vector<std::pair<std::string, const CLI::App*>> LeafCommands(const CLI::App& app) {
    // The pointers in the result point into the tree of `app` and own nothing, so the tree must
    // outlive the list.
    std::vector<std::pair<std::string, const CLI::App*>> all, leaves;
    Walk(app, "", all);
    for (const auto& entry : all) {
        // Only listed subcommands count, so a command whose subcommands are all hidden is still a
        // leaf. Leaving out the root means that each entry returned has a parent, which ManPage
        // and MarkdownReference rely on when they call get_parent()->get_footer().
        if (!entry.first.empty() && ListedCommands(*entry.second).empty()) leaves.push_back(entry);
    }
    return leaves;
}

// The options a command shows in its help (its own, not the positionals).
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
    // An option that has a positional name beside its dashed ones counts as a positional here, so
    // it shows up in Positionals and not in this list.
    return app.get_options(
        [](const CLI::Option* o) { return !o->get_positional() && !o->get_group().empty(); });
}

// The positionals in the order they were declared, which is the order both synopses print them in.
std::vector<const CLI::Option*> Positionals(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// The options a command's reference lists: --help, which every command has, is listed once,
// among the global options.
std::vector<const CLI::Option*> ListedOptions(const CLI::App& app) {
    std::vector<const CLI::Option*> listed;
    for (const CLI::Option* o : NamedOptions(app)) {
        // Compares pointers, not names, so it still holds if the help flag is given other names.
        // The root, the one command without a parent, keeps its own for the global options.
        if (o != app.get_help_ptr() || app.get_parent() == nullptr) listed.push_back(o);
    }
    return listed;
}

// "-o,--output" as a list of names.
std::vector<std::string> NamesOf(const CLI::Option& o) {
    // Asks CLI11 for all the dashed names in one comma-separated string and cuts it up.
    // "-o,--output" has 11 characters: the comma at 2 gives "-o", the search from 3 finds none and
    // takes 3 to 11 as "--output", and start becomes 12, which ends the loop. An empty string
    // gives an empty list.
    std::vector<std::string> names;
    std::string all = o.get_name(false, true);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        if (comma > start) names.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// Both limits must be above zero: a plain flag expects no items, so it gets no value in the
// references and no entry in the completion script's `values` array.
bool TakesValue(const CLI::Option& o) {
    return o.get_type_size_max() > 0 && o.get_items_expected_max() > 0;
}

// The values of an option restricted to a set ("TEXT:{auto,always,never}"), blank-separated;
// empty for any other.
std::string ChoicesOf(const CLI::Option& o) {
    // CLI11 adds a validator's description to the type name after a colon, and a set check
    // describes itself in braces. In "TEXT:{auto,always,never}" the ":{" is at 4 and the "}" at
    // 23, so the 17 characters from 6 on are taken and the result is "auto always never".
    const std::string type = o.get_type_name();
    const std::size_t open = type.find(":{");
    const std::size_t close = type.find('}', open);
    // A search that starts at npos finds nothing, so both lookups can run before either result is
    // tested.
    if (open == std::string::npos || close == std::string::npos) return {};
    std::string choices = type.substr(open + 2, close - open - 2);
    // Blanks rather than commas because the result goes as it is into the word list of `compgen
    // -W`; ValueShown turns them into bars for readers.
    for (char& c : choices) {
        if (c == ',') c = ' ';
    }
    return choices;
}

// What an option's value is shown as: its choices ("auto|always|never"), else its type.
std::string ValueShown(const CLI::Option& o) {
    // The blanks replaced below are those ChoicesOf put between the values, so "auto always never"
    // is shown as "auto|always|never". An option without a fixed set shows its type name, such as
    // TEXT.
    const std::string choices = ChoicesOf(o);
    std::string shown = choices.empty() ? o.get_type_name() : choices;
    for (char& c : shown) {
        if (c == ' ') c = '|';
    }
    return shown;
}

// A positional's name as a synopsis shows it: PACKAGE.
std::string Placeholder(const CLI::Option& p) {
    std::string name = p.get_name(true);
    // toupper is undefined for negative values other than EOF, so a char goes through unsigned
    // char first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The separator goes in only once `out` holds something, so leading empty words leave no separator
// behind. An empty list gives an empty string.
std::string Join(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// ---- help texts in blocks ----

// A help text as its writers lay it out: paragraphs of wrapped lines, parted by blank lines;
// a line that begins with "- " starts a list item, continued by the lines after it; lines that
// begin with blanks are an example, kept as they are.
struct Block {
    // The kind decides how the lines may be treated: those of kText and kItem can be joined and
    // wrapped anew, while those of kExample must keep their line ends.
    enum class Kind { kText, kItem, kExample };
    Kind kind;
    std::vector<std::string> lines;
};

// Reads the text line by line with one piece of state, `open`. Both output formats start from this
// split, so a help text has the same structure in the man page and in the Markdown reference. The
// "- " of an item is cut off here, whereas the indent of an example stays on its lines for the
// callers to deal with.
std::vector<Block> BlocksOf(const std::string& text) {
    std::vector<Block> blocks;
    // It becomes true only where a block has just been added or extended, so blocks.back() is
    // never reached on an empty vector.
    bool open = false;  // whether the next wrapped line continues the last block
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Steps over the line feed. A text that ends in one stops the loop here, without a last
        // empty line; when no line feed is left, `end` is the size and the loop stops as well.
        start = end + 1;
        if (line.empty()) {
            // A blank line adds no block of its own; it only makes the next line start one.
            // Several in a row have the same effect as one.
            open = false;
        } else if (line[0] == ' ') {
            // An indented line right after a paragraph or an item starts an example without a
            // blank line between, as the two rpkg commands at the end of the "Output files" text
            // do. Two examples parted by a blank line become two blocks.
            if (!open || blocks.back().kind != Block::Kind::kExample) {
                blocks.push_back({Block::Kind::kExample, {}});
            }
            blocks.back().lines.push_back(line);
            open = true;
        } else if (line.compare(0, 2, "- ") == 0) {
            // Each "- " line is an item of its own, whether or not a block is open, so lists need
            // no blank lines between their items. The blank after the hyphen matters: a line that
            // begins with "-q" or "--json" is ordinary text.
            blocks.push_back({Block::Kind::kItem, {line.substr(2)}});
            open = true;
        } else if (open && blocks.back().kind != Block::Kind::kExample) {
            // Reached by lines that are neither indented nor marked. They continue a paragraph or
            // an item, but after an example they start a new paragraph, so that prose is not set
            // as code.
            blocks.back().lines.push_back(line);
        } else {
            blocks.push_back({Block::Kind::kText, {line}});
            open = true;
        }
    }
    return blocks;
}

// What every command shares, said once: the man page's sections after the commands, and the
// reference's.
struct Convention {
    // Goes into the .SH line as it stands, without passing through Roff(), so it must hold nothing
    // that roff would interpret.
    const char* title;  // as the man page's section heading has it, in capitals
    // The Markdown heading and, through Anchor(), the target of the link to it: "The character
    // set" is linked as #the-character-set.
    const char* heading;
    // Laid out by the rules of BlocksOf, so its line breaks carry meaning.
    const char* text;
};

// The order here is the order of the sections in both references. Take care when wrapping a text
// anew: in "standard error; - as an input file" the hyphen stands inside a line, but at the start
// of one BlocksOf would take it for a list item. Likewise, two leading blanks make a line an
// example.
const Convention kConventions[] = {
    {"EXIT STATUS", "Exit status",
     "- 0: done (for rpkg dict check: nothing wrong was found).\n"
     "- 1: refused input, a refused operation, or something found wrong.\n"
     "- 2: the command line itself is wrong (an unknown option, a missing argument).\n"
     "\n"
     "rpkg dict diff exits as diff does: 0 the same records, 1 they differ, 2 a file cannot be\n"
     "read or parsed. -q and -v never change an exit code.\n"},
    {"MESSAGES", "Messages",
     "Errors go to the standard error and name the file and what is wrong with it; a failure\n"
     "of the system names the system's reason (\"No space left on device\"). A mistyped\n"
     "command is named with the nearest one (unknown command \"chek\"; did you mean \"check\"?).\n"
     "\n"
     "Dictionary texts are GBK bytes. Wherever rpkg shows one (a key in a message, dict find,\n"
     "the dictionary's own parse error) it converts it to UTF-8 when the locale's character\n"
     "set is UTF-8 (LANG=C.UTF-8, zh_CN.UTF-8, ...); otherwise the bytes go out as they are.\n"
     "Bytes that are not GBK are shown as \\xNN. A key typed on a UTF-8 command line is\n"
     "converted to GBK for the lookup. Text from a pack or a package is shown with its\n"
     "control characters escaped, so that it can never act on the terminal.\n"
     "\n"
     "-q leaves only errors and what a command exists to show: rpkg dict check still lists\n"
     "the problems it found, dict find its matches, dict diff its differences, list its table\n"
     "and --json its object. -v adds detail: patch names every subtitle key it looks up with\n"
     "the record it found, merge every new subtitle with its carry, dict check every finding\n"
     "(not only the first 50 of each kind), keys --format srt every file.\n"},
    {"OUTPUT FILES", "Output files",
     "Every command that writes a file with -o refuses an existing one unless --force is\n"
     "given, and --force replaces it (it is never appended to). The output is written to a\n"
     "temporary file beside it (OUT.rpkg-out-XXXXXX), synced to the disk and renamed into\n"
     "place, and the folder synced after the rename, so that a failed run or a power cut\n"
     "never leaves half a file. An output that is a link is written to the file it names; one\n"
     "that is a folder, a device or a pipe is refused.\n"
     "\n"
     "An output that is one of the command's inputs (under any name: links are followed), a\n"
     "package's PACKAGE.bak or its PACKAGE.rpkg-lock is refused before anything is read,\n"
     "whatever --force says. A run marks its temporary files as its own with a lock that it\n"
     "holds while it lives (NAME.rpkg-run beside each): the next run on the same output\n"
     "removes only those whose lock is free, and says so; never those of a run still at work,\n"
     "in a container or on another machine sharing the folder, and never a file of the same\n"
     "name that no such lock marks, which it names with its size instead.\n"
     "\n"
     "-o - writes the output to the standard output, byte for byte what the file would hold,\n"
     "and sends the report lines to the standard error; - as an input file (dict check -,\n"
     "dict sort -, dict import - --format csv, ...) reads the standard input. Outputs that are\n"
     "folders (extract, keys --format srt) refuse -o -, and so do keys --json and merge\n"
     "--json. rpkg patch --dict takes a file only: the library call opens it by name.\n"
     "  rpkg keys game.pc_rpkg --format csv -o - | grep -c ,\n"
     "  iconv -f GBK -t UTF-8 old.txt | rpkg dict convert - -o new.txt\n"},
    {"TRANSLATION FILES", "Translation files",
     "Every command that reads a dictionary or a translation (patch --dict, merge --dict,\n"
     "pack --dict and the dict commands) reads it through one reader, in any of its forms:\n"
     "the dictionary text (GBK, kept byte for byte; one saved as UTF-8 or UTF-16 is converted\n"
     "to GBK), a translated PO or POT file, a CSV file, the binary dictionary. The form is\n"
     "told by the content (the binary format word, the dictionary's entry markers, a PO\n"
     "keyword, a CSV header row naming key and translation) and by the name only where the\n"
     "content says nothing, so a spreadsheet's \"Unicode text\" (UTF-16 with tabs) saved as\n"
     "round.txt is read as the CSV it is. UTF-16 is told by its byte-order mark or, without\n"
     "one, by the zero bytes beside its ASCII; --encoding says what the content cannot (a CSV\n"
     "saved as GBK).\n"
     "\n"
     "A PO, CSV or binary file goes to the patch call as the dictionary text made of its\n"
     "records, sorted by key. An empty translation (a CSV cell, a msgstr) and a fuzzy PO entry\n"
     "mean \"not translated\": the record is left out, with a note that counts them, and its\n"
     "subtitle keeps its wording. Messages name records by where they stand (round.po line\n"
     "12, dict.txt record 3). A translation's line breaks are written as its source (PO\n"
     "msgid, CSV source) writes them: CR LF where the source's are CR LF, LF where they are LF.\n"
     "\n"
     "The verdict of rpkg dict check is the one that patch, merge, pack, install and dict\n"
     "import apply before they write anything: what it calls an error, none of them installs\n"
     "(rpkg patch --force is the one way past, and says what it overrides).\n"},
    {"CHARACTER SET", "The character set",
     "The game draws its subtitles from GBK text through the Windows Chinese code page. The\n"
     "two differ in the euro sign (byte 0x80, the code page's only) and the three\n"
     "user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0), and the game's fonts have none of\n"
     "them. A CHI text may therefore hold ASCII and the characters GBK itself defines, nothing\n"
     "else; dict import, dict check, patch, keys and dict export hold every text to that set\n"
     "(write EUR for the euro sign).\n"},
    {"JSON", "JSON",
     "--json (patch, list, keys, merge, dict check) prints one JSON object on the standard\n"
     "output and nothing else there: notes and errors stay on the standard error, and a\n"
     "refused run prints no object. Field names are lower_snake_case, counts are numbers,\n"
     "absent things are null. Texts are UTF-8 (dictionary texts converted from GBK; a byte\n"
     "that converts to nothing appears as the text \\xNN), with quotes, backslashes and\n"
     "control characters escaped. Each command's --json option names its fields.\n"},
    {"ENVIRONMENT", "Environment",
     "- LANG, LC_ALL, LC_CTYPE: a UTF-8 character set makes rpkg show GBK texts as UTF-8.\n"
     "- TMPDIR: where rpkg patch writes the dictionary text it makes of a PO, CSV or binary\n"
     "--dict, in a private folder that goes at the end of the run.\n"
     "- SOURCE_DATE_EPOCH: the date that PO files' headers carry (rpkg keys, dict export,\n"
     "merge), for files that are to come out the same every time.\n"
     "- COLUMNS: the width of the progress bar when the terminal does not tell its own.\n"},
};

// ---- roff ----

// A text line as roff reads it: backslashes escaped, a line that would start with a control
// character protected, hyphens of options kept as hyphens.
std::string Roff(const std::string& text) {
    // In roff \e prints the escape character and \- a plain hyphen-minus that can be copied into a
    // shell, so "--output" becomes "\-\-output". Since every backslash is escaped, font changes
    // such as \fB must be added around the result, never passed in. The guard for the start of a
    // line is added by PutParagraphs.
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

// Appends `text` to `out` as man macros, one group for each block. An empty text appends nothing.
void PutParagraphs(std::string& out, const std::string& text) {
    bool first = true;
    for (const Block& block : BlocksOf(text)) {
        switch (block.kind) {
            case Block::Kind::kText:
                // The first paragraph gets no .PP, because the callers have already opened one.
                // After .TP this matters most: a .PP there would end the indent that ties a
                // description to its option.
                if (!first) out += ".PP\n";
                break;
            case Block::Kind::kItem:
                // A bullet as the tag with an indent of 2; the lines that follow are filled into
                // the item's body.
                out += ".IP \\(bu 2\n";
                break;
            case Block::Kind::kExample:
                // .nf switches line filling off so that an example keeps its line breaks, and the
                // .fi after its lines switches it back on. Without the .fi all the text after it
                // would stay unfilled.
                out += first ? ".nf\n" : ".PP\n.nf\n";
                break;
        }
        // \& prints nothing, but it keeps a dot or an apostrophe from being the first character of
        // the line, where roff would take the line for a request and drop it from the text.
        for (const std::string& line : block.lines) out += "\\&" + Roff(line) + "\n";
        if (block.kind == Block::Kind::kExample) out += ".fi\n";
        first = false;
    }
}

// Appends one .TP entry for each listed option, with its names in bold and its value in italics:
// \fB\-o\fR, \fB\-\-output\fR \fITEXT\fR.
void PutOptions(std::string& out, const CLI::App& app) {
    for (const CLI::Option* o : ListedOptions(app)) {
        std::string names;
        for (const std::string& n : NamesOf(*o)) {
            names += (names.empty() ? "" : ", ") + std::string("\\fB") + Roff(n) + "\\fR";
        }
        if (TakesValue(*o)) names += " \\fI" + Roff(ValueShown(*o)) + "\\fR";
        // .TP takes the single line after it as the tag and what follows as the body, so all names
        // and the value have to be on one line.
        out += ".TP\n" + names + "\n";
        PutParagraphs(out, o->get_description());
    }
}

std::string Synopsis(const std::string& path, const CLI::App& app) {
    std::string s = "\\fBrpkg " + Roff(path) + "\\fR";
    if (!ListedCommands(app).empty()) return s + " \\fICOMMAND\\fR ...";
    for (const CLI::Option* p : Positionals(app)) {
        // More than one value allowed puts "..." after the name, and a positional that is not
        // required gets brackets around both: a required PACKAGE stays bare, an optional repeated
        // FILE becomes [FILE...].
        const bool many = p->get_items_expected_max() > 1;
        const std::string item = "\\fI" + Roff(Placeholder(*p)) + "\\fR" + (many ? "..." : "");
        s += " " + (p->get_required() ? item : "[" + item + "]");
    }
    // NamedOptions includes --help, so a command with no other option shows [OPTIONS] here;
    // MarkdownSynopsis goes by ListedOptions, which leaves --help out below the root.
    if (!NamedOptions(app).empty()) s += " [\\fIOPTIONS\\fR]";
    return s;
}

// The files rpkg makes beside a package or an output, for the man page and the reference.
const char kFiles[] =
    "- PACKAGE.bak: the original package kept by rpkg patch --backup (a second name of the\n"
    "original file, or a copy where no link can be made); rpkg restore puts it back.\n"
    "- PACKAGE.rpkg-lock: the lock that lets one rpkg at a time change a package; removed\n"
    "while still held, so one left by a killed run blocks nothing.\n"
    "- PACKAGE.rpkg-tmp-XXXXXX, PACKAGE.bak.rpkg-part-XXXXXX: the rebuilt package and a\n"
    "backup copy while they are written; removed when a run is stopped, and by the next\n"
    "run on the package after a crash.\n"
    "- OUT.rpkg-out-XXXXXX, .OUT.rpkg-pack-XXXXXX: an output file and a pack while they are\n"
    "written; removed when a run is stopped, and by the next run on the same output after a\n"
    "crash.\n"
    "- NAME.rpkg-run beside each of these: the lock by which a run marks it as its own while\n"
    "the run lives. A later run removes a temporary file only when its lock is free; one that\n"
    "no lock marks (a file of yours, one an older rpkg named after its process number) is\n"
    "left and named with its size.\n";

// ---- Markdown ----

// A text as Markdown shows it literally: the characters that would start markup escaped.
std::string Markdown(const std::string& text) {
    // Tells whether position i holds a letter or digit. A position past the end counts as no,
    // which lets the underscore test below look at i + 1 on the last character.
    auto word = [&text](std::size_t i) {
        return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])) != 0;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An underscore inside a word (dry_run) is no emphasis.
        const bool inWord = c == '_' && i > 0 && word(i - 1) && word(i + 1);
        // The underscore of "dry_run" stays as it is, while that of "_run" becomes "\_" because no
        // word character stands before it. The other characters are escaped wherever they occur.
        if (c == '\\' || c == '*' || (c == '_' && !inWord) || c == '`' || c == '[' || c == ']' ||
            c == '<' || c == '>' || c == '|') {
            out += '\\';
        }
        out += c;
    }
    // A block that begins with these would be a heading, a list or a quote.
    if (!out.empty() && (out[0] == '#' || out[0] == '+' || out[0] == '-' || out[0] == '=')) {
        // These characters mean something only at the start of a line, so one backslash before the
        // first is enough: "-q leaves only errors" becomes "\-q leaves only errors". "*" and ">"
        // are not in the test since the loop has escaped them already.
        out.insert(0, "\\");
    }
    return out;
}

// A code span that holds `text` whatever it holds (help texts hold no backquotes).
std::string Code(const std::string& text) {
    // Backslashes are literal inside a code span, so text meant for here must not go through
    // Markdown() first.
    return "`" + text + "`";
}

// A heading's anchor as GitHub forms it: lower case, blanks as hyphens, other marks dropped.
std::string Anchor(const std::string& heading) {
    // "rpkg dict check" gives "rpkg-dict-check". The result is right only if it is made from
    // exactly the text of the heading, so a heading and the link to it have to change together.
    std::string out;
    for (char c : heading) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            out += static_cast<char>(std::tolower(u));
        } else if (c == ' ' || c == '-') {
            out += '-';
        } else if (c == '_') {
            out += c;
        }
    }
    return out;
}

// Appends `text` block by block: examples as fenced code, paragraphs and items each joined into
// one long line.
void PutMarkdownBlocks(std::string& out, const std::string& text) {
    const std::vector<Block> blocks = BlocksOf(text);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (block.kind == Block::Kind::kExample) {
            out += "```\n";
            for (const std::string& line : block.lines) {
                // Takes off the two blanks by which help texts indent an example and keeps any
                // deeper indent: "  rpkg keys" becomes "rpkg keys", and four blanks become two. A
                // line with a single blank is left whole, so that no character of the command is
                // lost.
                out += line.substr(line.find_first_not_of(' ') < 2 ? 0 : 2) + "\n";
            }
            out += "```\n";
        } else {
            std::vector<std::string> words;
            for (const std::string& line : block.lines) {
                words.push_back(line.substr(line.find_first_not_of(' ')));
            }
            // Because the wrapped lines are joined first, a "-" or "#" that began a line inside
            // the block ends up in the middle of one, and Markdown() has only the block's start to
            // guard. The item's "- " is added after the escaping, or it would be escaped too.
            out += (block.kind == Block::Kind::kItem ? "- " : "") + Markdown(Join(words)) + "\n";
        }
        // A list keeps together; anything else is parted from what follows by a blank line.
        const bool listGoesOn = block.kind == Block::Kind::kItem && i + 1 < blocks.size() &&
                                blocks[i + 1].kind == Block::Kind::kItem;
        // The blank line also ends a paragraph or a fence before the heading or list that the
        // caller appends next.
        if (!listGoesOn) out += "\n";
    }
}

void PutMarkdownOptions(std::string& out, const CLI::App& app) {
    // The root's options stand directly under the "Global options" heading, so only the commands
    // get this lead line.
    if (app.get_parent() != nullptr) out += "Arguments and options:\n\n";
    for (const CLI::Option* p : Positionals(app)) {
        // The description is escaped as one piece and not split by BlocksOf, so here it makes a
        // single list item, whereas the man page sets it in paragraphs.
        out += "- " + Code(Placeholder(*p)) + ": " + Markdown(p->get_description()) + "\n";
    }
    for (const CLI::Option* o : ListedOptions(app)) {
        // All names and the value go into one code span, such as `-o, --output TEXT`.
        std::string names = Join(NamesOf(*o), ", ");
        if (TakesValue(*o)) names += " " + ValueShown(*o);
        out += "- " + Code(names) + ": " + Markdown(o->get_description()) + "\n";
    }
    // Ends the list, so that the heading after it is not read as part of the last item.
    out += "\n";
}

// The caller puts the result into a fenced block, so neither names nor brackets are escaped.
std::string MarkdownSynopsis(const std::string& path, const CLI::App& app) {
    std::string s = "rpkg " + path;
    for (const CLI::Option* p : Positionals(app)) {
        const bool many = p->get_items_expected_max() > 1;
        const std::string item = Placeholder(*p) + (many ? "..." : "");
        s += " " + (p->get_required() ? item : "[" + item + "]");
    }
    if (!ListedOptions(app).empty()) s += " [OPTIONS]";
    return s;
}

}  // namespace

// Builds the contents of three bash associative arrays and sets them into a fixed function.
// `commands` maps a path to its subcommands, `options` a path to its option names, and `values` a
// path and an option to the words that may follow. Walk is used rather than LeafCommands because
// the script steps through the grouping commands too.
std::string BashCompletion(const CLI::App& app) {
    std::vector<std::pair<std::string, const CLI::App*>> commands;
    Walk(app, "", commands);
    std::string subcommands, options, values;
    for (const auto& [name, command] : commands) {
        // bash takes no empty key, so every path starts with the program's name.
        const std::string path = name.empty() ? "rpkg" : "rpkg " + name;
        std::vector<std::string> names, flags;
        for (const CLI::App* c : ListedCommands(*command)) names.push_back(c->get_name());
        // NamedOptions rather than ListedOptions, so that --help is also completed after each
        // command.
        for (const CLI::Option* o : NamedOptions(*command)) {
            for (const std::string& n : NamesOf(*o)) {
                flags.push_back(n);
                const std::string choices = ChoicesOf(*o);
                if (TakesValue(*o)) {
                    // Each spelling gets an entry of its own, since the script looks up the word
                    // as typed: an option -o,--output of "patch" fills both "rpkg patch|-o" and
                    // "rpkg patch|--output". An option without fixed choices gets the mark @file.
                    values += "    [\"" + path + "|" + n + "\"]=\"" +
                              (choices.empty() ? "@file" : choices) + "\"\n";
                }
            }
        }
        // Commands without listed subcommands get no entry at all. The script tests whether a key
        // is set in order to tell a group, where a subcommand may follow, from a leaf; an empty
        // entry would make a leaf look like a group.
        if (!names.empty()) subcommands += "    [\"" + path + "\"]=\"" + Join(names) + "\"\n";
        // Written for each path, even when the list is empty.
        options += "    [\"" + path + "\"]=\"" + Join(flags) + "\"\n";
    }
    // The script finds its path by walking the words: for "rpkg dict check --" it goes from "rpkg"
    // to "rpkg dict" to "rpkg dict check" and then offers that path's options and the root's. A
    // word that is the value of the option before it is not taken for a subcommand. For @file the
    // reply is left empty, and `complete -o default` then makes bash complete file names itself.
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

// Writes the sections in a fixed order: the root's texts, one subsection for each leaf command,
// the shared conventions, the examples and the files.
std::string ManPage(const CLI::App& app) {
    // RPKG_VERSION must be a macro for a string literal, as it is joined to its neighbours by
    // literal concatenation.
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
    // Grouping commands get no subsection; their names appear as part of the paths, as in "rpkg
    // dict check".
    for (const auto& [path, command] : LeafCommands(app)) {
        out += ".SS \"rpkg " + Roff(path) + "\"\n";
        // The .PP parts the synopsis from the description, as PutParagraphs adds none before a
        // first paragraph.
        out += Synopsis(path, *command) + "\n.PP\n";
        PutParagraphs(out, command->get_description());
        const std::string footer = command->get_footer();
        // A CLI11 subcommand takes over its parent's footer when it is created. One equal to the
        // parent's therefore counts as not set, or the root's examples would be repeated under the
        // commands that have no footer of their own.
        if (!footer.empty() && footer != command->get_parent()->get_footer()) {
            out += ".PP\n";
            PutParagraphs(out, footer);
        }
        // The lead line appears only when an entry will follow it; --help alone does not count.
        if (!Positionals(*command).empty() || !ListedOptions(*command).empty()) {
            out += ".PP\nArguments and options:\n";
            for (const CLI::Option* p : Positionals(*command)) {
                out += ".TP\n\\fI" + Roff(p->get_name(true)) + "\\fR\n";
                PutParagraphs(out, p->get_description());
            }
            PutOptions(out, *command);
        }
    }
    for (const Convention& c : kConventions) {
        out += ".SH " + std::string(c.title) + "\n";
        PutParagraphs(out, c.text);
    }
    out += ".SH EXAMPLES\n";
    // The root's footer holds the examples, so it gets a section of its own instead of following
    // the root's description.
    PutParagraphs(out, app.get_footer());
    out += ".SH FILES\n";
    PutParagraphs(out, kFiles);
    return out;
}

// Builds the same content as ManPage from the same helpers, with a list of links in front. A
// section added to one of the two has to be added to the other as well.
std::string MarkdownReference(const CLI::App& app) {
    // Used twice, for the list of links and for the sections, so both show the same commands in
    // the same order.
    const auto commands = LeafCommands(app);
    std::string out =
        "<!-- Made by `rpkg help --markdown` from the help texts of the commands; edit those\n"
        "     (src/cli/commands/, src/cli/terminal/reference.cpp) and run\n"
        "     build/rpkg help --markdown >docs/reference.md -->\n"
        "# The rpkg command reference\n\n"
        "rpkg " RPKG_VERSION
        ". The same text is the manual page (`rpkg help --man`, `man rpkg` after `make "
        "install`) and, command by command, `rpkg help COMMAND`.\n\n";
    PutMarkdownBlocks(out, app.get_description());
    out += "```\nrpkg [-q|-v] COMMAND [ARGUMENTS...]\n```\n\n";
    for (const auto& [path, command] : commands) {
        const std::string heading = "rpkg " + path;
        // `heading` has to match the text written after "## " in the loop over the sections below,
        // since the anchor is derived from it.
        out += "- [" + Code(heading) + "](#" + Anchor(heading) +
               "): " + Markdown(command->get_description()) + "\n";
    }
    out += "\nAnd what every command shares: ";
    std::vector<std::string> links;
    for (const Convention& c : kConventions) {
        links.push_back("[" + std::string(c.heading) + "](#" + Anchor(c.heading) + ")");
    }
    // The files section is not one of kConventions, so its link is written by hand and must follow
    // the "## Files" heading near the end.
    links.push_back("[Files](#files)");
    out += Join(links, ", ") + ".\n\n## Global options\n\n";
    PutMarkdownOptions(out, app);
    for (const auto& [path, command] : commands) {
        out += "## rpkg " + path + "\n\n```\n" + MarkdownSynopsis(path, *command) + "\n```\n\n";
        PutMarkdownBlocks(out, command->get_description());
        const std::string footer = command->get_footer();
        // Skips a footer taken over from the parent, as in ManPage.
        if (!footer.empty() && footer != command->get_parent()->get_footer()) {
            PutMarkdownBlocks(out, footer);
        }
        if (!Positionals(*command).empty() || !ListedOptions(*command).empty()) {
            PutMarkdownOptions(out, *command);
        }
    }
    for (const Convention& c : kConventions) {
        out += "## " + std::string(c.heading) + "\n\n";
        PutMarkdownBlocks(out, c.text);
    }
    out += "## Examples\n\n";
    PutMarkdownBlocks(out, app.get_footer());
    out += "## Files\n\n";
    PutMarkdownBlocks(out, kFiles);
    // One line end at the end, as a text file has it.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
        out.pop_back();
    }
    return out;
}

namespace {

// The parser writes the argument here through a reference, so the object must stay at one address
// until parsing is over; AddCompletionCommand holds it in a shared_ptr for that reason.
struct CompletionOptions {
    std::string shell;
};

}  // namespace

void AddCompletionCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<CompletionOptions>();
    CLI::App* cmd = app.add_subcommand("completion", "Print the shell completion script (bash)");
    // The indented last line is an example by the rules of BlocksOf, so both references set it as
    // code.
    cmd->footer(
        "Print a completion script for SHELL (bash) on stdout, made from the commands\n"
        "themselves. make install installs it; for this shell only:\n"
        "  source <(rpkg completion bash)\n");
    // A missing or different shell is refused while parsing, so the run function need not look at
    // the value. The set check also gives the type name the braces that ChoicesOf reads, and so
    // the shown choice "bash".
    cmd->add_option("shell", o->shell, "the shell: bash")
        ->required()
        ->check(CLI::IsMember({"bash"}));
    // A plain pointer: the app must still exist when the run function is called.
    const CLI::App* top = &app;
    // The options live as long as the run function that the parser fills them for.
    runs.Add(cmd, [top, o] {
        // The script is made when the command runs, not when it is declared, so commands added to
        // the app after this one are in it too.
        std::fputs(BashCompletion(*top).c_str(), stdout);
        return kExitOk;
    });
}

}  // namespace rpkg::cli
