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
#include "command_line.h"
#include "diary.h"
#include "diary_change.h"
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

// Runs `change` on the diary in the writers' turn and saves it: the whole
// change, from reading the file to its rename, in one turn. A version of
// the file that another writer is still writing is waited for, with the
// turn let go meanwhile. `change` returns statusDone to save, nothingToSave,
// or a status to end with, nothing written.
template <typename Change, typename Undo>
int changeInTurn(Change change, const char* nothing, Undo undoAfterFailedSave) {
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
        if (r == saveResult::failed) {
            undoAfterFailedSave();
            return statusFailed;
        }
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

template <typename Change>
int changeInTurn(Change change, const char* nothing) {
    return changeInTurn(change, nothing, [] {});
}

// A field as listed: UTF-8, with a tab inside it shown as a blank, since
// tabs part the columns, and any other control character a file brought in
// as "?", so that listing a diary never drives the terminal.
std::string column(const char* field, int size) {
    std::string s = harmless(fieldText(field, size));
    for (char& c : s)
        if (c == '\t') c = ' ';
    return s;
}

std::string listLine(const entry& e) {
    return dateText(e.date) + "\t" + column(e.name, mx) + "\t" + column(e.desc, mx2) + "\n";
}

// A listed line; with its number in the whole diary first when `number` is
// not 0, as `list --numbered` shows it and `remove` takes it.
void putLine(const entry& e, int number) {
    if (number > 0) std::printf("%d\t", number);
    std::fputs(listLine(e).c_str(), stdout);
}

// Standard output is the result: a failure to write it is the command's.
int finishOutput() { return flushStandardOutput(); }

// A date as typed; one the calendar lacks is refused unless `anyDay`, for
// finding what the window let in.
bool takeDate(const std::string& text, const char* what, myDate* d, bool anyDay = false) {
    std::string hint;
    if (!parseDate(text, d, &hint)) {
        complain("%s \"%s\" is not a date: %s", what, text.c_str(),
                 hint.empty() ? "write it as D/M/Y, for example 7/3/2026" : hint.c_str());
        return false;
    }
    if (!anyDay && !realDate(*d)) {
        complain("%s %s is not in the calendar", what, dateText(*d).c_str());
        return false;
    }
    return true;
}

// --from and --to, both ends included; the whole calendar when not given.
bool takeRange(const commandLine& line, myDate* from, myDate* to) {
    *from = myDate{INT_MIN, INT_MIN, INT_MIN};
    *to = myDate{INT_MAX, INT_MAX, INT_MAX};
    if (const std::string* v = line.value("from"))
        if (!takeDate(*v, "--from", from)) return false;
    if (const std::string* v = line.value("to"))
        if (!takeDate(*v, "--to", to)) return false;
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

int enterDiaryFolder(bool make, bool* missing) { return enterFolder(make, missing); }

int changeDiaryInTurn(const std::function<int(organiser& diary)>& change, const char* nothing) {
    return changeInTurn([&] { return change(diary); }, nothing);
}

int listCommand(const commandLine& line) {
    myDate from, to;
    if (!takeRange(line, &from, &to)) return statusRefused;
    if (int status = loadDiary(false)) return status;
    const bool numbered = line.has("numbered");
    for (int i = 1; i <= diary.eNum; ++i) {
        const entry& e = diary.entries[i];
        if (compareDates(e.date, from) >= 0 && compareDates(e.date, to) <= 0) putLine(e, numbered ? i : 0);
    }
    return finishOutput();
}

int searchCommand(const commandLine& line) {
    myDate from, to;
    if (!takeRange(line, &from, &to)) return searchError;
    std::string latin1, problem;
    if (!searchTextToLatin1(line.arguments[0], &latin1, &problem)) {
        complain("cannot search for \"%s\": it %s", line.arguments[0].c_str(), problem.c_str());
        return searchError;
    }
    if (loadDiary(false) != statusDone) return searchError;
    const std::string needle = foldForSearch(latin1);
    const bool numbered = line.has("numbered");
    bool found = false;
    for (int i = 1; i <= diary.eNum; ++i) {
        const entry& e = diary.entries[i];
        if (compareDates(e.date, from) < 0 || compareDates(e.date, to) > 0) continue;
        if (!holdsText(std::string(e.name, strnlen(e.name, mx)), needle) &&
            !holdsText(std::string(e.desc, strnlen(e.desc, mx2)), needle))
            continue;
        putLine(e, numbered ? i : 0);
        found = true;
    }
    if (finishOutput() != statusDone) return searchError;
    return found ? searchFound : searchNone;
}

int addCommand(const commandLine& line) {
    const std::vector<std::string>& args = line.arguments;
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

int removeCommand(const commandLine& line) {
    const std::vector<std::string>& args = line.arguments;
    // By number (list --numbered), or by the day and the name.
    long number = 0;
    myDate date{};
    entry named;
    if (args.size() == 1) {
        if (!wholeNumber(args[0], 1, diaryCapacity, &number)) {
            complain("remove takes the number of an entry, from 1 to %d, as quorb-diary list --numbered gives it, "
                     "or D/M/Y NAME; not \"%s\"",
                     diaryCapacity, args[0].c_str());
            return statusRefused;
        }
    } else {
        std::string problem;
        // A day the window let in that is not in the calendar can still go.
        if (!takeDate(args[0], "the date", &date, true)) return statusRefused;
        if (!takeText(args[1], "name", named.name, mx, &problem)) {
            complain("%s; nothing was removed", problem.c_str());
            return statusRefused;
        }
    }
    bool missing = false;
    if (int status = enterFolder(false, &missing)) return status;
    if (missing) {
        complain("there is nothing to remove: %s has no diary", diaryFolder.c_str());
        return statusRefused;
    }
    const char* nothing = "nothing was removed";
    entry gone;
    int at = 0;
    int status = changeInTurn(
        [&] {
            if (number > diary.eNum) {
                complain("there is no entry %ld: the diary holds %d; %s", number, diary.eNum, nothing);
                return statusRefused;
            }
            at = int(number);
            if (at == 0) {
                std::vector<int> found;
                for (int i = 1; i <= diary.eNum; ++i)
                    if (compareDates(diary.entries[i].date, date) == 0 &&
                        strncmp(diary.entries[i].name, named.name, mx) == 0)
                        found.push_back(i);
                if (found.empty()) {
                    complain("no entry of %s is named \"%s\"; %s", dateText(date).c_str(), args[1].c_str(), nothing);
                    return statusRefused;
                }
                // Equal entries are one and the same to the user: the first goes.
                for (int i : found) {
                    if (strncmp(diary.entries[i].desc, diary.entries[found[0]].desc, mx2) == 0) continue;
                    complain("%zu entries of %s are named \"%s\", and their descriptions differ; %s: remove one "
                             "by its number",
                             found.size(), dateText(date).c_str(), args[1].c_str(), nothing);
                    for (int k : found) {
                        std::string shown = listLine(diary.entries[k]);
                        shown.pop_back();
                        complain("  %d\t%s", k, shown.c_str());
                    }
                    return statusRefused;
                }
                at = found[0];
            }
            if (!removeChange(diary, at, &gone)) {
                complain("cannot remove entry %d: too many removals wait to be recorded; %s", at, nothing);
                return statusFailed;
            }
            return statusDone;
        },
        nothing,
        [&] {
            // The record went to removed.txt before data.txt failed to lose
            // the entry: it is still in the diary, so it is no removal.
            if (diary.news.kind == newsKind::notRemoved) return;
            std::string why;
            if (forgetRemoved(gone, &why) != 0) complain("%s", why.c_str());
        });
    if (status != statusDone) return status;
    // The save said why no record could be kept; without one nothing goes.
    if (diary.news.kind == newsKind::notRemoved) return statusFailed;
    // Where removed.txt could not take it, the save named the rescue file.
    const bool rescued = diary.news.kind == newsKind::recordRescued;
    std::printf("Removed %s %s from %s (it was entry %d of %d); %s\n", dateText(gone.date).c_str(),
                fieldText(gone.name, mx).c_str(), pathInFolder(diaryFile).c_str(), at, diary.eNum + 1,
                rescued ? "its record is kept in the file named above" : "quorb-diary restore 1 brings it back");
    return finishOutput();
}

int exportCommand(const commandLine& line) {
    const std::string& format = line.arguments[0];
    std::string output = line.value("output") ? *line.value("output") : "";
    if (format != "ics" && format != "csv" && format != "json" && format != "md") {
        complain("export takes ics, csv, json or md, not \"%s\"", format.c_str());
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
                                               directoryOf(diaryTarget) + "/" + removedName,
                                               pathInFolder(removedName)};
    return writeOutput(output.empty() ? "-" : output, data, ownFiles);
}

int upcomingCommand(const commandLine& line) {
    long days = upcomingDefaultDays;
    const bool notify = line.has("notify");
    if (!line.arguments.empty() && !wholeNumber(line.arguments[0], 0, upcomingMostDays, &days)) {
        complain("upcoming takes a number of days from 0 to %ld, not \"%s\"", upcomingMostDays,
                 line.arguments[0].c_str());
        return statusRefused;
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

int removedCommand(const commandLine&) {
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

int restoreCommand(const commandLine& line) {
    long n = 0;
    if (!wholeNumber(line.arguments[0], 1, removedCapacity, &n)) {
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
