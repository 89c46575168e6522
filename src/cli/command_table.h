// command_table.h: the one list of quorb-diary's commands.
//
// Each command is one row: its name, its arguments, its options, the lines
// of its help and the function that runs it. Everything that names the
// commands is made from this table: the usage (`quorb-diary --help` and
// `quorb-diary COMMAND --help`), the parser (command_line.h), and, at build
// time, the launcher's pass-through and the bash completion (generate.cpp).
// A new command is a new row and its function; nothing else lists them.
#pragma once

#include <string>
#include <vector>

struct commandLine;

// What completion offers for an option's value.
enum class valueKind {
    none,    // a switch, which takes no value
    text,    // a date, a number: nothing to offer
    file,    // a file name
    folder   // a folder name
};

struct optionSpec {
    const char* name;    // the long name, without "--"
    const char* value;   // the value's name in the usage ("D/M/Y"), nullptr for a switch
    valueKind kind;      // what completion offers for the value
    const char* help;    // one line for the command's usage
};

// What completion offers for a command's arguments.
enum class argumentKind {
    nothing,         // nothing it can guess (a date, a name, a text)
    words,           // the fixed words in commandSpec::words
    removedNumbers,  // the numbers `removed` lists
    entryNumbers,    // the numbers `list --numbered` gives
    files            // file names
};

constexpr int mostOptions = 4;
constexpr int mostHelpLines = 4;

struct commandSpec {
    const char* name;
    const char* arguments;                 // after the name in the usage: "D/M/Y NAME [DESCRIPTION]"
    int leastArguments, mostArguments;     // how many words besides options
    optionSpec options[mostOptions];       // up to the first with a null name
    const char* help[mostHelpLines];       // lines for the usage, up to the first null
    argumentKind completes;                // what completion offers for an argument
    const char* words;                     // the words for argumentKind::words, blank-separated
    int (*run)(const commandLine& line);   // the command: an exit status (cli.h)
    int writeFailure = 1;                  // its status when standard output cannot be written (statusFailed)
};

// The commands, in the order the usage shows them.
const std::vector<commandSpec>& commandTable();
// The row named `name`, or nullptr.
const commandSpec* findCommand(const std::string& name);

// Options every command takes besides its own, and the program's own.
extern const optionSpec diaryOption;   // --diary FOLDER
extern const optionSpec helpOption;    // -h, --help

// The whole usage (quorb-diary --help) and one command's (COMMAND --help).
std::string programUsage();
std::string commandUsage(const commandSpec& c);
