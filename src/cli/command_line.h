// command_line.h: quorb-diary's words as getopt_long reads them, against the
// command table (command_table.h).
//
//   quorb-diary [--diary FOLDER] [-h|--help] [-V|--version] COMMAND [OPTIONS, ARGUMENTS]
//
// Before the command only the program's own options; after it the
// command's options and arguments in any order (--diary and --help among
// them), in the same way whether or not POSIXLY_CORRECT is set. `--option
// value` and `--option=value` alike; `--` ends the options, so an argument
// may begin with "-". Long options are matched whole: `--out` is no
// `--output`. A spaced value that begins with "-" is taken for a forgotten
// value (`--diary --help`), which the `=` form or "./" still reaches. Given
// twice, an option's last value counts, as with GNU tools. Each word that
// is wrong is named in the program's own message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "command_table.h"

struct commandLine {
    const commandSpec* command = nullptr;        // the command to run
    std::vector<std::string> arguments;          // its words besides options, in order
    std::map<std::string, std::string> options;  // given options by long name; "" for a switch
    std::string diary;                           // --diary's value, "" when not given

    bool has(const char* name) const { return options.count(name) != 0; }
    // The option's value, or nullptr when it was not given.
    const std::string* value(const char* name) const;
};

enum class parsed {
    run,       // *line holds a command to run
    answered,  // help or the version went to standard output: done
    refused    // a line on standard error named what was wrong
};

parsed parseCommandLine(int argc, char** argv, commandLine* line);
