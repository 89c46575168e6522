// sync_settings.h: the settings of a diary's sync with one calendar, the
// file that keeps them, and the password command they may name.
//
// One file per diary folder, $XDG_CONFIG_HOME/quorb-organiser/ (else
// ~/.config/quorb-organiser/) "sync-<hash>.conf", the hash being FNV-1a of
// the folder's real path, so a folder reached through a link shares its
// settings. Lines of "key = value"; blank lines and lines starting with #
// are skipped; keys are those of syncSettings below, in the file's words
// (url, user, password-command, ca-file, connect-timeout, request-timeout,
// sync-minutes, diary). A line that is none of these is refused with its
// number, so a typing mistake is never silently a default.
//
// The file names a command that runs as the user, so one that someone else
// could have written is refused: owned by another user, or writable by its
// group or by all. It is read up to maxSettingsBytes and written whole,
// beside itself and renamed over (mode 0600), never half.
//
// No password is ever in the file: it comes from ~/.netrc (libcurl) or from
// the password command's first line of output. The command is split into
// words here and run without a shell, so a ; or $ in it is only a character.
#pragma once

#include <string>
#include <vector>

// The largest settings file read.
constexpr size_t maxSettingsBytes = 16 * 1024;
// The most bytes taken from a password command's output.
constexpr size_t maxPasswordBytes = 4096;
// How long a password command may take (a keyring that asks to be unlocked).
constexpr int passwordCommandSeconds = 60;

struct syncSettings {
    std::string url;               // the calendar's address; "" when sync is not set up
    std::string user;              // "" to take the user from ~/.netrc
    std::string passwordCommand;   // "" to take the password from ~/.netrc
    std::string caFile;            // PEM file of a self-signed server's certificate; "" none
    long connectSeconds = 10;      // per request
    long requestSeconds = 30;      // per request
    long syncMinutes = 15;         // between the window's syncs; 0 never
    std::string diary;             // the diary folder's real path, for whoever reads the file
};

// Where the settings of the diary in `folder` live; "" with *why when the
// folder's real path or the user's home cannot be found.
std::string settingsPath(const std::string& folder, std::string* why);

// `bytes` as settings over the defaults. False with *why naming the line.
bool parseSettings(const std::string& bytes, syncSettings* out, std::string* why);
// The file's text for `s`.
std::string formatSettings(const syncSettings& s);
// Reads the file at `path` (see above for what is refused). False with *why
// naming the file and the reason; *missing is set when it simply is not there.
bool readSettings(const std::string& path, syncSettings* out, bool* missing, std::string* why);
// Writes `s` to `path` atomically, mode 0600, making its folder (0700) when
// needed. False with *why naming the file and the system's reason.
bool writeSettings(const std::string& path, const syncSettings& s, std::string* why);

// `command` split into words: blanks separate, '...' and "..." quote,
// a backslash takes the next character as it is. False for an unclosed
// quote or no words.
bool splitCommand(const std::string& command, std::vector<std::string>* words);
// Runs `command` (no shell) and takes its first line of output, without its
// line end, as *password. False with *why when it cannot be run, fails,
// prints nothing or takes longer than passwordCommandSeconds; the password
// is never part of *why.
bool runPasswordCommand(const std::string& command, std::string* password, std::string* why);
