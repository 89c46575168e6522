// command_table.cpp: the commands' rows and the usage made from them.
#include "command_table.h"

#include "cli.h"

// The commands' rows and the usage text built from them. findCommand matches a row by its whole
// name. programUsage lays out each row's head and help lines with commandLines. commandUsage
// builds one command's usage from the same row, joining its help lines into one sentence and
// listing its options, then --diary and --help, with optionLine. Options are read up to the first
// null name and help lines up to the first null pointer. diaryOption and helpOption are also what
// the parser adds to every command's options.
const optionSpec diaryOption = {"diary", "FOLDER", valueKind::folder, "the diary in FOLDER (or set QUORB_DIARY)"};
const optionSpec helpOption = {"help", nullptr, valueKind::none, "this help"};

namespace {

const optionSpec fromOption = {"from", "D/M/Y", valueKind::text, "from this day on"};
const optionSpec toOption = {"to", "D/M/Y", valueKind::text, "up to this day"};
const optionSpec numberedOption = {"numbered", nullptr, valueKind::none,
                                   "each entry's number first, as remove takes it"};

// Rows are kept in the order the usage lists them. A row that gives fewer than mostOptions options
// or mostHelpLines help lines has the rest zero-initialised, which leaves the null name or null
// line that ends each loop. Only search sets writeFailure, to searchError; every other row keeps
// the default 1.
const std::vector<commandSpec> table = {
    {"list", "", 0, 0, {fromOption, toOption, numberedOption},
     {"the entries in calendar order, one a line:", "D/M/Y<tab>name<tab>description"},
     argumentKind::nothing, nullptr, listCommand},
    {"search", "TEXT", 1, 1, {fromOption, toOption, numberedOption},
     {"the entries whose name or description holds TEXT,", "whatever the case and the accents; status 1",
      "when none does"},
     argumentKind::nothing, nullptr, searchCommand, searchError},
    {"add", "D/M/Y NAME [DESCRIPTION]", 2, 3, {},
     {"add an entry (a name of up to 19 characters,", "a description of up to 99, in Latin-1)"},
     argumentKind::nothing, nullptr, addCommand},
    {"remove", "N | D/M/Y NAME", 1, 2, {},
     {"remove entry N (list --numbered), or the entry", "of that day and name; restore brings it back"},
     argumentKind::entryNumbers, nullptr, removeCommand},
    {"export", "ics|csv|json|md", 1, 1,
     {{"output", "FILE", valueKind::file, "write to FILE (- for standard output)"}},
     {"the diary as iCalendar, CSV, JSON or Markdown"}, argumentKind::words, "ics csv json md", exportCommand},
    {"upcoming", "[DAYS]", 0, 1,
     {{"notify", nullptr, valueKind::none, "also show them in a notification"}},
     {"the entries from today to DAYS ahead (7)"}, argumentKind::nothing, nullptr, upcomingCommand},
    {"removed", "", 0, 0, {}, {"the removed entries, newest first, numbered"}, argumentKind::nothing, nullptr,
     removedCommand},
    {"restore", "N", 1, 1, {}, {"put removed entry N back into the diary"}, argumentKind::removedNumbers, nullptr,
     restoreCommand},
    {"import", "FILE.ics|-", 1, 1, {},
     {"add the events of an iCalendar file (- for standard", "input) that are not in the diary yet; status 1",
      "when some cannot be entries"},
     argumentKind::files, nullptr, importCommand},
    {"sync", "", 0, 0,
     {{"setup", "URL", valueKind::text, "set up the sync with the calendar at URL (or the server's)"},
      {"user", "NAME", valueKind::text, "with --setup: the server's user name"},
      {"create", nullptr, valueKind::none, "with --setup: make a calendar where there is none"},
      {"quiet", nullptr, valueKind::none, "print only problems"}},
     {"sync the diary both ways with the calendar set up", "by --setup (the password from ~/.netrc or",
      "a password-command setting); status 2 when sync", "is not set up"},
     argumentKind::nothing, nullptr, syncCommand},
};

// Help text starts at this column. A head must end at least two columns before it to share its
// line with the first help line.
constexpr size_t helpColumn = 37;

std::string optionText(const optionSpec& o) {
    return std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
}

// "  name ARGS [--opt V]" and the help lines beside it, from helpColumn.
std::string commandLines(const commandSpec& c) {
    std::string head = std::string("  ") + c.name;
    if (*c.arguments) head += std::string(" ") + c.arguments;
    for (const optionSpec& o : c.options)
        if (o.name) head += " [" + optionText(o) + "]";
    std::string out;
    bool first = true;
    for (const char* h : c.help) {
        if (!h) break;
        // For example, "  removed" (9 characters) is padded with 28 blanks, so its help starts at
        // column 37. "  list [--from D/M/Y] [--to D/M/Y] [--numbered]" (47 characters) is too
        // long, so it gets a line of its own, and every help line is then indented by 37 blanks.
        if (first && head.size() + 1 < helpColumn) {
            out += head + std::string(helpColumn - head.size(), ' ') + h + "\n";
        } else {
            if (first) out += head + "\n";
            out += std::string(helpColumn, ' ') + h + "\n";
        }
        first = false;
    }
    return out;
}

std::string optionLine(const optionSpec& o) {
    // The name pointers are compared here, so only the helpOption row itself is shown with "-h, ".
    std::string head = std::string("  ") + (o.name == helpOption.name ? "-h, " : "") + optionText(o);
    // Pads the head to 20 columns, where the option's help begins. A longer head gets a single
    // blank instead: "  --diary FOLDER" is 16 characters and is padded, and so is "  --output
    // FILE".
    head.resize(head.size() < 20 ? 20 : head.size() + 1, ' ');
    return head + o.help + "\n";
}

}  // namespace

// The reference is to the one static table, so the pointers findCommand returns stay valid for the
// whole run.
const std::vector<commandSpec>& commandTable() { return table; }

// Only an exact, case-sensitive match counts: "lis" finds no row.
const commandSpec* findCommand(const std::string& name) {
    for (const commandSpec& c : table)
        if (name == c.name) return &c;
    return nullptr;
}

std::string programUsage() {
    std::string out =
        "Usage: quorb-diary [--diary FOLDER] COMMAND [ARGUMENTS]\n"
        "\n"
        "The diary of Quorb Organiser from the command line, in UTF-8. Dates are\n"
        "D/M/Y with a four-digit year: 7/3/2026.\n"
        "\n"
        "Commands:\n";
    for (const commandSpec& c : table) out += commandLines(c);
    // These option lines are fixed text rather than built with optionLine, so they must be kept in
    // step with diaryOption and helpOption by hand.
    out +=
        "\n"
        "Options:\n"
        "  --diary FOLDER    the diary in FOLDER (or set QUORB_DIARY); by default\n"
        "                    $XDG_DATA_HOME/quorb-organiser (~/.local/share/quorb-organiser)\n"
        "  -h, --help        this help (after a command: that command's);  -V, --version\n"
        "\n"
        "Exit status: 0 done, 1 a file could not be read or written (or no notification\n"
        "was taken), 2 a wrong command line or input the diary cannot hold (nothing written);\n"
        "search: 0 found, 1 none found, 2 any error; import: 1 also when events were skipped.\n"
        "See quorb-diary(1).\n";
    return out;
}

std::string commandUsage(const commandSpec& c) {
    std::string out = std::string("Usage: quorb-diary [--diary FOLDER] ") + c.name;
    if (*c.arguments) out += std::string(" ") + c.arguments;
    for (const optionSpec& o : c.options)
        if (o.name) out += " [" + optionText(o) + "]";
    out += "\n\n";
    std::string about;
    for (const char* h : c.help) {
        if (!h) break;
        // The help lines become one sentence, joined by single blanks, and a full stop is added
        // after it.
        about += (about.empty() ? "" : " ") + std::string(h);
    }
    // Every row's first help line starts with a lowercase letter ("the entries...", "add an
    // entry..."), and this shift makes it uppercase. It works only on a lowercase ASCII letter.
    about[0] = char(about[0] - 'a' + 'A');
    out += about + ".\n\nOptions:\n";
    for (const optionSpec& o : c.options)
        if (o.name) out += optionLine(o);
    // The shared options are listed after the command's own, in the same order the parser adds
    // them.
    out += optionLine(diaryOption) + optionLine(helpOption);
    return out;
}
