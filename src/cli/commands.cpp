// commands.cpp: what each command of quorb-diary does with the diary.
//
// The diary is read by the window's own code (organiser::Load) and changed
// through the same door (changes.h), so a command meets the same file rules:
// the same format, the same atomic save, the same records of what was
// removed. A command that writes waits for the writers' turn (diary_turn.h)
// up to turnWaitMs, then names whoever holds it and writes nothing; an open
// window takes the change in at its next look at the file.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include "atomic_file.h"
#include "changes.h"
#include "cli.h"
#include "diary.h"
#include "diary_turn.h"
#include "export.h"
#include "notify.h"
#include "output.h"
#include "removed.h"
#include "text.h"

namespace {

organiser diary;  // the one diary a command works on; ~12 KB, not for the stack

// The longest look ahead of `upcoming`, in days: a hundred years.
constexpr long upcomingMostDays = 36500;
constexpr long upcomingDefaultDays = 7;

std::string pathInFolder(const char* name) { return diaryFolder + "/" + name; }

// removed.txt as the user can find it: removedPath() is relative to the
// diary folder the command entered, not to where the user is.
std::string removedShown() {
    const std::string path = removedPath();
    if (!path.empty() && path[0] == '/') return path;
    return diaryFolder + "/" + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

// Makes the folder and any missing parents; the folder itself private, as
// the launcher makes it. Returns 0 or an errno.
int makeFolder(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string parent = path.substr(0, at);
        if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

// Enters the diary folder, made first when `make` is true. *missing says
// that it does not exist (and was not made): the diary is then empty.
// statusDone, or statusFailed after a line saying why.
int enterFolder(bool make, bool* missing) {
    *missing = false;
    struct stat st;
    if (stat(diaryFolder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        complain("cannot use %s as the diary folder: it is a file, not a folder", diaryFolder.c_str());
        return statusFailed;
    }
    if (make) {
        if (int err = makeFolder(diaryFolder)) {
            complain("cannot make the diary folder %s: %s", diaryFolder.c_str(), std::strerror(err));
            return statusFailed;
        }
    }
    if (chdir(diaryFolder.c_str()) != 0) {
        if (errno == ENOENT && !make) {
            *missing = true;
            return statusDone;
        }
        complain("cannot enter the diary folder %s: %s", diaryFolder.c_str(), std::strerror(errno));
        return statusFailed;
    }
    return statusDone;
}

// Reads the diary in calendar order; a missing folder is an empty diary.
int loadDiary(bool make) {
    bool missing = false;
    if (int status = enterFolder(make, &missing)) return status;
    if (missing) return statusDone;
    // Load names the file and the reason when it cannot read it.
    if (!diary.Load()) return statusFailed;
    diary.bubbleSort();
    return statusDone;
}

// A test parks a writer inside its turn: it stops itself there until a
// SIGCONT, as a user's Ctrl+Z would.
void parkInTurn() {
    const char* park = std::getenv("QUORB_TEST_STOP_IN_TURN");
    if (park && *park) raise(SIGSTOP);
}

// Waits for the writers' turn; statusDone, or statusFailed after a line
// naming who holds it and what state it is in. Nothing is written without it.
int takeTurn(diaryTurn* turn, int waitMs, const char* nothing) {
    insideTurnHook = parkInTurn;
    const int err = turn->take(waitMs);
    if (err == 0) return statusDone;
    if (err == EWOULDBLOCK)
        complain("%s is being changed by %s; waited %d seconds for it, %s", pathInFolder(diaryFile).c_str(),
                 describeHolder(turn->holder()).c_str(), turnWaitMs / 1000, nothing);
    else
        complain("cannot take the turn to change %s: %s; %s", pathInFolder(diaryFile).c_str(), std::strerror(err),
                 nothing);
    return statusFailed;
}

// What a change returns when it is done and leaves nothing to save.
constexpr int nothingToSave = -1;

// Runs `change` on the diary in the writers' turn and saves it: the whole
// change, from reading the file to its rename, in one turn. A version of
// the file that another writer is still writing is waited for, with the
// turn let go meanwhile. `change` returns statusDone to save, nothingToSave,
// or a status to end with, nothing written.
template <typename Change>
int changeInTurn(Change change, const char* nothing) {
    long waitedMs = 0;
    for (;;) {
        diaryTurn turn;
        if (int status = takeTurn(&turn, turnWaitMs - int(waitedMs), nothing)) return status;
        static organiser probe;  // when a version being written was first seen
        saveResult r = saveResult::waiting;
        if (!versionStillWritten(probe)) {
            diary = organiser();
            if (int status = loadDiary(false)) return status;
            if (int status = change()) return status == nothingToSave ? statusDone : status;
            r = saveChanges(diary, saveFor::user);
        }
        if (r == saveResult::saved) return statusDone;
        // Save named the file and the reason.
        if (r == saveResult::failed) return statusFailed;
        turn.release();
        if (waitedMs >= turnWaitMs) {
            complain("%s is being written by another program and did not settle in %d seconds; %s",
                     pathInFolder(diaryFile).c_str(), turnWaitMs / 1000, nothing);
            return statusFailed;
        }
        const timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        waitedMs += 100;
    }
}

// A field as listed: UTF-8, with a tab inside it shown as a blank, since
// tabs part the columns.
std::string column(const char* field, int size) {
    std::string s = fieldText(field, size);
    for (char& c : s)
        if (c == '\t') c = ' ';
    return s;
}

std::string listLine(const entry& e) {
    return dateText(e.date) + "\t" + column(e.name, mx) + "\t" + column(e.desc, mx2) + "\n";
}

// Standard output is the result: a failure to write it is the command's.
int finishOutput() { return flushStandardOutput(); }

bool takeDate(const std::string& text, const char* what, myDate* d) {
    if (!parseDate(text, d)) {
        complain("%s \"%s\" is not a date: write it as D/M/Y, for example 7/3/2026", what, text.c_str());
        return false;
    }
    if (!realDate(*d)) {
        complain("%s %s is not in the calendar", what, dateText(*d).c_str());
        return false;
    }
    return true;
}

// Where `e` went, as the window shows it: "Added 7/3/2026 Dentist to
// FOLDER/data.txt: entry 3 of 12".
void tellWhere(const entry& e, const char* verb) {
    int at = diary.eNum;
    while (at > 1 && !sameEntry(diary.entries[at], e)) --at;
    std::printf("%s %s %s to %s: entry %d of %d\n", verb, dateText(e.date).c_str(), fieldText(e.name, mx).c_str(),
                pathInFolder(diaryFile).c_str(), at, diary.eNum);
}

int fullDiary(const char* nothing) {
    complain("the diary is full: it holds %d entries, the most it can; %s", diaryCapacity, nothing);
    return statusRefused;
}

// A whole number from `least` to `most`, in decimal digits only.
bool wholeNumber(const std::string& text, long least, long most, long* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtol(text.c_str(), nullptr, 10);
    return *out >= least && *out <= most;
}

myDate dateOf(const struct tm& t) { return myDate{t.tm_mday, t.tm_mon + 1, t.tm_year + 1900}; }

// Today at noon (away from a change of summer time), from the clock, or
// from QUORB_TODAY=YYYY-MM-DD, which lets a test fix the day without
// touching the clock; empty is as unset. statusDone, or statusRefused after
// a line naming a value that is no day.
int today(struct tm* out) {
    const char* fixed = std::getenv("QUORB_TODAY");
    if (!fixed || !*fixed) {
        const time_t now = time(nullptr);
        localtime_r(&now, out);
    } else {
        myDate d{};
        if (!parseIsoDay(fixed, &d)) {
            complain("QUORB_TODAY=\"%s\" is no day: it takes YYYY-MM-DD, a day of the calendar", fixed);
            return statusRefused;
        }
        *out = tm{};
        out->tm_year = d.year - 1900;
        out->tm_mon = d.month - 1;
        out->tm_mday = d.day;
    }
    out->tm_hour = 12;
    out->tm_min = out->tm_sec = 0;
    out->tm_isdst = -1;
    mktime(out);
    return statusDone;
}

}  // namespace

int listCommand(const words& args) {
    myDate from{INT_MIN, INT_MIN, INT_MIN}, to{INT_MAX, INT_MAX, INT_MAX};
    for (size_t i = 0; i < args.size(); i += 2) {
        const bool isFrom = args[i] == "--from", isTo = args[i] == "--to";
        if (!(isFrom || isTo) || i + 1 >= args.size()) {
            complain("list takes --from D/M/Y and --to D/M/Y; try quorb-diary --help");
            return statusRefused;
        }
        if (!takeDate(args[i + 1], isFrom ? "--from" : "--to", isFrom ? &from : &to)) return statusRefused;
    }
    if (int status = loadDiary(false)) return status;
    for (int i = 1; i <= diary.eNum; ++i) {
        const entry& e = diary.entries[i];
        if (compareDates(e.date, from) >= 0 && compareDates(e.date, to) <= 0) std::fputs(listLine(e).c_str(), stdout);
    }
    return finishOutput();
}

int addCommand(const words& args) {
    if (args.size() < 2 || args.size() > 3) {
        complain("add takes D/M/Y NAME [DESCRIPTION]; try quorb-diary --help");
        return statusRefused;
    }
    // Everything is checked before the diary is touched.
    myDate date;
    entry e;
    std::string problem;
    if (!takeDate(args[0], "the date", &date)) return statusRefused;
    e.date = date;
    if (!takeText(args[1], "name", e.name, mx, &problem) ||
        !takeText(args.size() > 2 ? args[2] : "", "description", e.desc, mx2, &problem)) {
        complain("%s; nothing was added", problem.c_str());
        return statusRefused;
    }
    bool missing = false;
    if (int status = enterFolder(true, &missing)) return status;
    const char* nothing = "nothing was added";
    int status = changeInTurn(
        [&] {
            if (diary.eNum >= diaryCapacity) return fullDiary(nothing);
            addChange(diary, e);
            return statusDone;
        },
        nothing);
    if (status == statusDone) tellWhere(e, "Added");
    return status;
}

int exportCommand(const words& args) {
    std::string format, output;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--output" && i + 1 < args.size() && output.empty()) {
            output = args[++i];
        } else if (format.empty() && args[i][0] != '-') {
            format = args[i];
        } else {
            complain("export takes ics, csv, json or md, and --output FILE; try quorb-diary --help");
            return statusRefused;
        }
    }
    if (format != "ics" && format != "csv" && format != "json" && format != "md") {
        complain("export takes ics, csv, json or md%s%s", format.empty() ? "" : ", not ", format.c_str());
        return statusRefused;
    }
    // The file is named from where the command was started.
    if (!output.empty() && output != "-" && output[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) {
            complain("cannot tell the current folder for %s: %s", output.c_str(), std::strerror(errno));
            return statusFailed;
        }
        output = std::string(here) + "/" + output;
    }
    if (int status = loadDiary(false)) return status;

    std::string data;
    if (format == "ics") {
        std::vector<int> skipped;
        data = exportIcs(diary, time(nullptr), &skipped);
        for (int n : skipped) {
            const entry& e = diary.entries[n];
            complain("left out of the calendar: entry %d, %s %s, whose date is not in the calendar", n,
                     dateText(e.date).c_str(), fieldText(e.name, mx).c_str());
        }
    } else {
        data = format == "csv" ? exportCsv(diary) : format == "json" ? exportJson(diary) : exportMarkdown(diary);
    }
    // The diary's files, wherever its links lead, are no place for an export.
    const std::string diaryTarget = finalTarget(pathInFolder(diaryFile));
    const std::vector<std::string> ownFiles = {pathInFolder(diaryFile),
                                               diaryTarget,
                                               diaryTarget + ".lock",
                                               diaryTarget + turnSuffix,
                                               diaryTarget + turnSuffix + "-2",
                                               directoryOf(diaryTarget) + "/" + removedName};
    return writeOutput(output.empty() ? "-" : output, data, ownFiles);
}

int upcomingCommand(const words& args) {
    long days = upcomingDefaultDays;
    bool notify = false, counted = false;
    for (const std::string& a : args) {
        if (a == "--notify" && !notify) {
            notify = true;
        } else if (!counted && wholeNumber(a, 0, upcomingMostDays, &days)) {
            counted = true;
        } else {
            complain("upcoming takes a number of days from 0 to %ld, and --notify; try quorb-diary --help",
                     upcomingMostDays);
            return statusRefused;
        }
    }
    struct tm first {};
    if (int status = today(&first)) return status;
    struct tm last = first;
    last.tm_mday += int(days);
    last.tm_isdst = -1;
    mktime(&last);
    const myDate from = dateOf(first), to = dateOf(last);

    if (int status = loadDiary(false)) return status;
    std::string body;
    int found = 0;
    for (int i = 1; i <= diary.eNum; ++i) {
        const entry& e = diary.entries[i];
        if (compareDates(e.date, from) < 0 || compareDates(e.date, to) > 0) continue;
        std::fputs(listLine(e).c_str(), stdout);
        body += (found ? "\n" : "") + dateText(e.date) + " " + fieldText(e.name, mx);
        if (e.desc[0] != '\0') body += ": " + fieldText(e.desc, mx2);
        ++found;
    }
    int status = finishOutput();
    if (!notify || found == 0) return status;
    char summary[128];
    if (days == 0)
        std::snprintf(summary, sizeof summary, "%d diary %s today", found, found == 1 ? "entry" : "entries");
    else
        std::snprintf(summary, sizeof summary, "%d diary %s from today to %s", found,
                      found == 1 ? "entry" : "entries", dateText(to).c_str());
    std::string why;
    if (!sendNotification(summary, body, &why)) {
        complain("no notification sent: %s", why.c_str());
        return statusFailed;
    }
    return status;
}

int removedCommand(const words& args) {
    if (!args.empty()) {
        complain("removed takes nothing more; try quorb-diary --help");
        return statusRefused;
    }
    bool missing = false;
    if (int status = enterFolder(false, &missing)) return status;
    if (missing) return statusDone;
    static removedList list;
    bool whole = true;
    if (int err = loadRemoved(&list, &whole)) {
        complain("cannot read %s: %s", removedShown().c_str(), removedReason(err));
        return statusFailed;
    }
    if (!whole)
        complain("%s could not be read whole: only its first %d entries are listed", removedShown().c_str(), list.count);
    for (int i = 0; i < list.count; ++i) std::printf("%d\t%s", i + 1, listLine(list.entries[i]).c_str());
    return finishOutput();
}

int restoreCommand(const words& args) {
    long n = 0;
    if (args.size() != 1 || !wholeNumber(args[0], 1, removedCapacity, &n)) {
        complain("restore takes the number of a removed entry, from 1 to %d, as quorb-diary removed lists them",
                 removedCapacity);
        return statusRefused;
    }
    bool missing = false;
    if (int status = enterFolder(false, &missing)) return status;
    static removedList list;
    bool whole = true;
    if (!missing) {
        if (int err = loadRemoved(&list, &whole)) {
            complain("cannot read %s: %s", removedShown().c_str(), removedReason(err));
            return statusFailed;
        }
    }
    if (n > list.count) {
        complain("there is no removed entry %ld: %d %s kept", n, list.count, list.count == 1 ? "is" : "are");
        return statusRefused;
    }
    // The entry as listed now; in the turn it must still be among the
    // removed, or another restore took it back first.
    const entry back = list.entries[n - 1];
    const char* nothing = "nothing was restored";
    bool alreadyBack = false;
    int status = changeInTurn(
        [&] {
            if (!isRecorded(back)) {
                complain("removed entry %ld, %s %s, is no longer among the removed: it was restored meanwhile; %s", n,
                         dateText(back.date).c_str(), fieldText(back.name, mx).c_str(), nothing);
                return statusFailed;
            }
            // A restore cut off between its two steps left the entry in
            // both files: it is back already, and only its record goes.
            for (int i = 1; i <= diary.eNum; ++i) {
                if (!sameEntry(diary.entries[i], back)) continue;
                std::string why;
                if (forgetRemoved(back, &why) != 0) {
                    complain("%s", why.c_str());
                    return statusFailed;
                }
                alreadyBack = true;
                return nothingToSave;
            }
            if (diary.eNum >= diaryCapacity) return fullDiary(nothing);
            restoreChange(diary, back);
            return statusDone;
        },
        nothing);
    if (alreadyBack) {
        std::printf("%s %s is in %s already: its record among the removed is forgotten\n", dateText(back.date).c_str(),
                    fieldText(back.name, mx).c_str(), pathInFolder(diaryFile).c_str());
        return statusDone;
    }
    if (status == statusDone) tellWhere(back, "Restored");
    return status;
}
