// cli.h: the commands of quorb-diary and what they share.
//
// Each command takes its parsed command line (command_line.h) and returns the
// exit status:
// statusDone, statusFailed (the diary or a file could not be read or
// written, or the notification service did not answer) or statusRefused (a
// wrong command line, or input the diary cannot hold; nothing was written);
// `search` answers as grep does (searchFound, searchNone, searchError).
// Standard output carries the command's result in UTF-8; every message goes
// to standard error, naming the file and the system's reason.
#pragma once

#include <string>
#include <vector>

constexpr int statusDone = 0;
constexpr int statusFailed = 1;
constexpr int statusRefused = 2;
constexpr int searchFound = 0;
constexpr int searchNone = 1;
constexpr int searchError = 2;

struct commandLine;

// The diary folder chosen as the launcher chooses it (main.cpp): --diary,
// else QUORB_DIARY, else $XDG_DATA_HOME/quorb-organiser, else
// ~/.local/share/quorb-organiser. Absolute.
extern std::string diaryFolder;

// One line on standard error: "quorb-diary: " and the text, whole, with any
// control character but the tab shown as "?" (it may come from a file or
// the command line, and must not drive the terminal).
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` (UTF-8) with its control characters as complain shows them.
std::string harmless(const std::string& text);

int listCommand(const commandLine& line);
int searchCommand(const commandLine& line);
int addCommand(const commandLine& line);
int removeCommand(const commandLine& line);
int exportCommand(const commandLine& line);
int upcomingCommand(const commandLine& line);
int removedCommand(const commandLine& line);
int restoreCommand(const commandLine& line);
// import.cpp; its own statuses: statusDone when every event is in the diary
// (added or there already), 1 when some were skipped (or a file could not
// be read or written), statusRefused when the file is no iCalendar.
int importCommand(const commandLine& line);
// sync_command.cpp: one two-way sync with the calendar the diary's sync
// settings name, or --setup of those settings; statusRefused when sync is
// not set up (or the set-up found no single calendar to use), statusFailed
// with one line naming the server and the reason when a sync failed.
int syncCommand(const commandLine& line);
