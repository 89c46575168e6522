// sync_settings.cpp: see sync_settings.h. Contents: where / the text /
// the file / the password command.
#include "sync_settings.h"


#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diary.h"  // fnvMore

namespace {

// The system's text for the current errno; each caller takes it right after the call that failed,
// before anything else can change errno.
std::string systemReason() { return std::strerror(errno); }

// Strips spaces, tabs and carriage returns from both ends, so a file saved with CRLF line ends
// reads the same; a line of blanks alone gives "".
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Takes only 1 to 9 ASCII digits, so atol cannot overflow and no sign or blank passes; leading
// zeros are allowed ("0090" is 90), and *out is set only inside [low, high].
bool readNumber(const std::string& text, long low, long high, long* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = std::atol(text.c_str());
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

// ---- Where -------------------------------------------------------------------

std::string settingsPath(const std::string& folder, std::string* why) {
    // realpath resolves links and relative parts, so a folder reached through a link gives the
    // same path and therefore the same file; its malloc'd result is freed once copied.
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) {
        *why = folder + ": " + systemReason();
        return "";
    }
    std::string path = real;
    free(real);
    const unsigned long long h = fnvMore(fnvStart, path.data(), path.size());
    std::string base;
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
    if (config && config[0] == '/')
        base = config;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.config";
    else {
        *why = "neither XDG_CONFIG_HOME nor HOME names a folder for the sync settings";
        return "";
    }
    // "/quorb-organiser/sync-", 16 hex digits and ".conf" make 43 characters, within the 64 of
    // name; %016llx pads a small hash with zeros, so every name has the same length.
    char name[64];
    snprintf(name, sizeof name, "/quorb-organiser/sync-%016llx.conf", h);
    return base + name;
}

// ---- The text ----------------------------------------------------------------

bool parseSettings(const std::string& bytes, syncSettings* out, std::string* why) {
    // Works on a copy of *out, so keys the text does not name keep their earlier values, and *out
    // changes only when every line is accepted.
    syncSettings s = *out;
    size_t at = 0;
    // Blank and comment lines are counted too, so the number in *why is the file's own; a last
    // line without '\n' is still read, ending at the text's end.
    for (int line = 1; at < bytes.size(); line++) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string text = trim(bytes.substr(at, end - at));
        at = end + 1;
        if (text.empty() || text[0] == '#') continue;
        auto bad = [&](const std::string& what) {
            *why = "line " + std::to_string(line) + ": " + what;
            return false;
        };
        if (text.find('\0') != std::string::npos) return bad("holds a NUL byte");
        size_t eq = text.find('=');
        if (eq == std::string::npos) return bad("is no \"key = value\"");
        // Both halves are trimmed; an empty value is accepted and sets a text field to "", and a
        // key given twice takes its last line's value.
        std::string key = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
        if (key == "url")
            s.url = value;
        else if (key == "user")
            s.user = value;
        else if (key == "password-command")
            s.passwordCommand = value;
        else if (key == "ca-file")
            s.caFile = value;
        else if (key == "diary")
            s.diary = value;
        else if (key == "connect-timeout") {
            if (!readNumber(value, 1, 3600, &s.connectSeconds)) return bad("connect-timeout is 1 to 3600 seconds");
        } else if (key == "request-timeout") {
            if (!readNumber(value, 1, 3600, &s.requestSeconds)) return bad("request-timeout is 1 to 3600 seconds");
        } else if (key == "sync-minutes") {
            // 0 is allowed here only; 10080 is the minutes of one week.
            if (!readNumber(value, 0, 10080, &s.syncMinutes)) return bad("sync-minutes is 0 to 10080");
        } else
            return bad("\"" + key + "\" is no setting");
    }
    *out = s;
    return true;
}

// Empty texts are left out, so reading the result over the defaults gives "" for them again; the
// three numbers are always written, since to_string never gives "".
std::string formatSettings(const syncSettings& s) {
    std::string out = "# quorb-diary sync: the calendar this diary is kept in step with.\n";
    auto line = [&](const char* key, const std::string& value) {
        if (!value.empty()) out += std::string(key) + " = " + value + "\n";
    };
    line("diary", s.diary);
    line("url", s.url);
    line("user", s.user);
    line("password-command", s.passwordCommand);
    line("ca-file", s.caFile);
    line("connect-timeout", std::to_string(s.connectSeconds));
    line("request-timeout", std::to_string(s.requestSeconds));
    line("sync-minutes", std::to_string(s.syncMinutes));
    return out;
}

// ---- The file ----------------------------------------------------------------

bool readSettings(const std::string& path, syncSettings* out, bool* missing, std::string* why) {
    *missing = false;
    // O_NONBLOCK keeps the open from hanging on a FIFO placed at the path; the fstat below then
    // refuses anything but a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *why = path + ": " + systemReason();
        return false;
    }
    // Every check is on the opened descriptor, so the file checked for owner and mode is the very
    // one read, even if the path changes meanwhile.
    struct stat st;
    std::string refused;
    if (fstat(fd, &st) != 0)
        refused = systemReason();
    else if (!S_ISREG(st.st_mode))
        refused = "is no regular file";
    else if (st.st_uid != geteuid())
        refused = "belongs to another user, and the command it names would run as you: refused";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        refused = "may be written by others, and the command it names would run as you: refused "
                  "(chmod go-w fixes it)";
    else if ((size_t)st.st_size > maxSettingsBytes)
        refused = "is larger than " + std::to_string(maxSettingsBytes) + " bytes";
    std::string bytes;
    if (refused.empty()) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                refused = systemReason();
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, (size_t)n);
            // Checked again while reading: the file may have grown since fstat, and reading stops
            // at the first chunk that passes the limit.
            if (bytes.size() > maxSettingsBytes) {
                refused = "is larger than " + std::to_string(maxSettingsBytes) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (!refused.empty()) {
        *why = path + ": " + refused;
        return false;
    }
    std::string lineWhy;
    // parseSettings leaves *out as it was on failure, so a refused file changes none of the
    // caller's settings.
    if (!parseSettings(bytes, out, &lineWhy)) {
        *why = path + ", " + lineWhy;
        return false;
    }
    return true;
}

bool writeSettings(const std::string& path, const syncSettings& s, std::string* why) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // The folder and the ones above it, as mkdir -p would.
    for (size_t at = 1; at <= folder.size(); at++) {
        // mkdir is tried at each '/' after the first character and at the folder's end: "/a/b/c"
        // tries "/a", "/a/b", "/a/b/c"; EEXIST is fine.
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = part + ": " + systemReason();
            return false;
        }
    }
    // The temporary file is beside the target, in its folder, so the rename below replaces the old
    // file in one step and a reader sees the old text or the new.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *why = folder + ": " + systemReason();
        return false;
    }
    std::string text = formatSettings(s);
    // fchmod makes the mode 0600 whatever mkstemp and the umask gave, before any byte is written.
    bool ok = fchmod(fd, 0600) == 0;
    // Loops over short writes; a write of 0 bytes counts as failure, so the loop cannot spin.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += (size_t)n;
    }
    // fsync before the rename, so the name never points at a file whose bytes are not yet on disk.
    ok = ok && fsync(fd) == 0;
    // The reason is taken now, before close can change errno; a failing close is reported only
    // when nothing failed earlier.
    std::string reason = ok ? "" : systemReason();
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = systemReason();
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        reason = systemReason();
    }
    // On any failure the temporary file is removed and the file at path, if any, is left as it
    // was.
    if (!ok) {
        unlink(name.data());
        *why = path + ": " + reason;
        return false;
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself outlives a power cut
        close(dir);
    }
    return true;
}

// ---- The password command --------------------------------------------------------

bool splitCommand(const std::string& command, std::vector<std::string>* words) {
    // "pass show 'my mail'" gives pass, show and my mail. Inside '...' every character is itself;
    // inside "..." a backslash takes the next one; '' alone makes an empty word.
    words->clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < command.size(); i++) {
        char c = command[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < command.size())
                word += command[++i];
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) return false;
    if (inWord) words->push_back(word);
    return !words->empty();
}

bool runPasswordCommand(const std::string& command, std::string* password, std::string* why) {
    password->clear();
    std::vector<std::string> words;
    if (!splitCommand(command, &words)) {
        *why = "the password command is empty or has an unclosed quote";
        return false;
    }
    const std::string name = "the password command " + words[0];
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // Both pipes are close-on-exec: a successful exec closes report's write end, so the parent
    // reads 0 bytes there, while dup2 gives stdout a copy without that flag.
    int out[2];
    int report[2];  // the child's exec error, closed unread when exec works
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        *why = name + ": " + systemReason();
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *why = name + ": " + systemReason();
        close(out[0]), close(out[1]), close(report[0]), close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Standard input is /dev/null, so a command that would prompt reads end of file instead of
        // waiting; standard error stays the parent's.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(out[1]);
    close(report[1]);

    std::string bytes;
    bool timedOut = false;
    // One deadline for the whole read, in whole seconds; each turn polls for what is left, e.g. 59
    // seconds left waits 59000 ms.
    time_t until = time(nullptr) + passwordCommandSeconds;
    for (;;) {
        long left = (long)(until - time(nullptr));
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p = {out[0], POLLIN, 0};
        int ready = poll(&p, 1, (int)(left * 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[512];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Read to the end, within the time, so that the command's status
        // says whether it worked; only the first bytes are kept.
        size_t room = maxPasswordBytes - bytes.size();
        // Once maxPasswordBytes are kept, room is 0 and the rest is read but dropped.
        bytes.append(buffer, (size_t)n < room ? (size_t)n : room);
    }
    close(out[0]);
    if (timedOut) kill(pid, SIGKILL);
    int execError = 0;
    // A full int from report means exec failed; 0 bytes means exec succeeded and closed that pipe.
    bool execFailed = read(report[0], &execError, sizeof execError) == (ssize_t)sizeof execError;
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Only the first line counts: "abc\r\nrest" gives "abc"; with no '\n' the whole output is the
    // line.
    size_t end = bytes.find('\n');
    std::string first = bytes.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // Exec failure and timeout are checked before the exit status, so a killed command reports the
    // timeout, not signal 9.
    if (execFailed) {
        *why = name + " could not be run: " + std::strerror(execError);
    } else if (timedOut) {
        *why = name + " gave no password within " + std::to_string(passwordCommandSeconds) + " seconds";
    } else if (WIFSIGNALED(status)) {
        *why = name + " was ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        *why = name + " failed with status " + std::to_string(WEXITSTATUS(status));
    } else if (first.empty()) {
        *why = name + " printed no password";
    } else {
        *password = first;
        return true;
    }
    return false;
}
