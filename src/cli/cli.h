// cli.h: the commands of quorb-diary and what they share.
//
// Each command takes the words after its name and returns the exit status:
// statusDone, statusFailed (the diary or a file could not be read or
// written, or the notification service did not answer) or statusRefused (a
// wrong command line, or input the diary cannot hold; nothing was written).
// Standard output carries the command's result in UTF-8; every message goes
// to standard error, naming the file and the system's reason.
#pragma once

#include <string>
#include <vector>

constexpr int statusDone = 0;
constexpr int statusFailed = 1;
constexpr int statusRefused = 2;

using words = std::vector<std::string>;

// The diary folder chosen as the launcher chooses it (main.cpp): --diary,
// else QUORB_DIARY, else $XDG_DATA_HOME/quorb-organiser, else
// ~/.local/share/quorb-organiser. Absolute.
extern std::string diaryFolder;

// One line on standard error: "quorb-diary: " and the text, formatted into a
// bounded buffer.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

int listCommand(const words& args);
int addCommand(const words& args);
int exportCommand(const words& args);
int upcomingCommand(const words& args);
int removedCommand(const words& args);
int restoreCommand(const words& args);
