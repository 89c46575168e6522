// quorb-diary: the diary of Quorb Organiser outside its window.
//
// Lists, adds, exports and restores entries on the same diary file and with
// the same code as the window, in the folder the launcher `quorb` uses. It
// opens no window and needs no display (SDL is not linked).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "output.h"
#include "say.h"

std::string diaryFolder;

namespace {

const char* const usageText =
    "Usage: quorb-diary [--diary FOLDER] COMMAND [ARGUMENTS]\n"
    "\n"
    "The diary of Quorb Organiser from the command line, in UTF-8.\n"
    "\n"
    "Commands:\n"
    "  list [--from D/M/Y] [--to D/M/Y]   the entries in calendar order, one a line:\n"
    "                                     D/M/Y<tab>name<tab>description\n"
    "  add D/M/Y NAME [DESCRIPTION]       add an entry (a name of up to 19 characters,\n"
    "                                     a description of up to 99, in Latin-1)\n"
    "  export ics|csv|json|md [--output FILE]\n"
    "                                     the diary as iCalendar, CSV, JSON or Markdown\n"
    "  upcoming [DAYS] [--notify]         the entries from today to DAYS ahead (7);\n"
    "                                     --notify also shows them in a notification\n"
    "  removed                            the removed entries, newest first, numbered\n"
    "  restore N                          put removed entry N back into the diary\n"
    "\n"
    "Options:\n"
    "  --diary FOLDER    the diary in FOLDER (or set QUORB_DIARY); by default\n"
    "                    $XDG_DATA_HOME/quorb-organiser (~/.local/share/quorb-organiser)\n"
    "  -h, --help        this help;  -V, --version  the version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written (or no notification\n"
    "was taken), 2 a wrong command line or input the diary cannot hold (nothing written).\n"
    "See quorb-diary(1).\n";

// Set once the diary folder is known, so that a message from the diary's own
// code ("Cannot save data.txt: ...") says which folder it means.
bool folderKnown = false;

// The diary code's own lines go to standard error, naming the folder; its
// diagnostics ("inserted at: 2") are not the command's business.
void toStandardError(bool own, const char* text) {
    if (!own) return;
    const size_t len = std::strlen(text);
    const int shown = int(len > 0 && text[len - 1] == '\n' ? len - 1 : len);
    if (folderKnown)
        std::fprintf(stderr, "quorb-diary: %.*s (in %s)\n", shown, text, diaryFolder.c_str());
    else
        std::fprintf(stderr, "quorb-diary: %.*s\n", shown, text);
}

// The folder as the launcher chooses it; "" with a line when none can be.
std::string chooseFolder(const char* chosen) {
    std::string folder;
    if (chosen && *chosen) {
        folder = chosen;
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // A relative XDG_DATA_HOME is to be ignored, like an unset one.
        if (xdg && xdg[0] == '/') {
            folder = std::string(xdg) + "/quorb-organiser";
        } else if (home && *home) {
            folder = std::string(home) + "/.local/share/quorb-organiser";
        } else {
            complain("HOME is not set: cannot tell where the diary is");
            return "";
        }
    }
    if (folder[0] != '/') {
        char here[4096];
        if (!getcwd(here, sizeof here)) {
            complain("cannot tell the current folder for %s", folder.c_str());
            return "";
        }
        folder = std::string(here) + "/" + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

void complain(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "quorb-diary: %s\n", text);
}

namespace {

int runCommandLine(int argc, char** argv) {
    sayThrough(toStandardError);
    words args(argv + 1, argv + argc);
    const char* chosen = std::getenv("QUORB_DIARY");
    size_t at = 0;
    for (; at < args.size() && !args[at].empty() && args[at][0] == '-'; ++at) {
        const std::string& a = args[at];
        if (a == "-h" || a == "--help") {
            std::fputs(usageText, stdout);
            return statusDone;
        }
        if (a == "-V" || a == "--version") {
            std::printf("quorb-diary (Quorb Organiser) %s\n", QUORB_VERSION);
            return statusDone;
        }
        // A folder named like an option is more likely a forgotten folder.
        if (a == "--diary" && at + 1 < args.size() && !args[at + 1].empty() && args[at + 1][0] != '-') {
            chosen = args[++at].c_str();
        } else if (a.compare(0, 8, "--diary=") == 0 && a.size() > 8) {
            chosen = a.c_str() + 8;
        } else {
            complain("%s \"%s\"; try quorb-diary --help",
                     a.compare(0, 7, "--diary") == 0 ? "--diary needs a folder, not" : "unknown option", a.c_str());
            return statusRefused;
        }
    }
    if (at == args.size()) {
        complain("which command? try quorb-diary --help");
        return statusRefused;
    }
    const std::string command = args[at];
    const words rest(args.begin() + long(at) + 1, args.end());
    if (!rest.empty() && (rest[0] == "-h" || rest[0] == "--help")) {
        std::fputs(usageText, stdout);
        return statusDone;
    }

    struct Command {
        const char* name;
        int (*run)(const words&);
    };
    const Command commands[] = {{"list", listCommand},         {"add", addCommand},
                                {"export", exportCommand},     {"upcoming", upcomingCommand},
                                {"removed", removedCommand},   {"restore", restoreCommand}};
    for (const Command& c : commands) {
        if (command != c.name) continue;
        diaryFolder = chooseFolder(chosen);
        if (diaryFolder.empty()) return statusFailed;
        folderKnown = true;
        return c.run(rest);
    }
    complain("unknown command \"%s\"; try quorb-diary --help", command.c_str());
    return statusRefused;
}

}  // namespace

// Standard output is closed and checked last, so that no command's result,
// --help included, is lost without a word and a failing status.
int main(int argc, char** argv) {
    const int status = runCommandLine(argc, argv);
    const int closed = closeStandardOutput();
    return status != statusDone ? status : closed;
}
