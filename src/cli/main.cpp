// quorb-diary: the diary of Quorb Organiser outside its window.
//
// Lists, adds, exports and restores entries on the same diary file and with
// the same code as the window, in the folder the launcher `quorb` uses. It
// opens no window and needs no display (SDL is not linked).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "command_line.h"
#include "output.h"
#include "say.h"

namespace {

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
    // "--diary ." is the folder itself, not FOLDER/. in every message.
    for (;;) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.size() < 3 || folder.compare(folder.size() - 2, 2, "/.") != 0) break;
        folder.resize(folder.size() - 2);
    }
    if (folder.empty()) folder = "/";
    return folder;
}

int runCommandLine(int argc, char** argv, const commandSpec** ran) {
    sayThrough(toStandardError);
    commandLine line;
    const parsed how = parseCommandLine(argc, argv, &line);
    if (how != parsed::run) return how == parsed::answered ? statusDone : statusRefused;
    const char* chosen = line.diary.empty() ? std::getenv("QUORB_DIARY") : line.diary.c_str();
    diaryFolder = chooseFolder(chosen);
    if (diaryFolder.empty()) return statusFailed;
    folderKnown = true;
    *ran = line.command;
    return line.command->run(line);
}

}  // namespace

// Standard output is closed and checked last, so that no command's result,
// --help included, is lost without a word and a failing status.
int main(int argc, char** argv) {
    const commandSpec* ran = nullptr;
    const int status = runCommandLine(argc, argv, &ran);
    if (closeStandardOutput() == statusDone || status != statusDone) return status;
    return ran ? ran->writeFailure : statusFailed;
}
