// import.cpp: quorb-diary import FILE.ics|-, a calendar's events into the
// diary.
//
// Three steps, each apart: the file is read (bounded), its bytes parsed and
// every event mapped to an entry (calendar_text.h, entry_event.h), and only
// then the entries that fit are added through the one door, all of them in
// one writer's turn. An event the diary holds already (the same date, name
// and description, counted: two equal events and one equal entry add one)
// is not added again, so that a second import of the same file adds
// nothing. What the diary cannot hold is named, one line each, and left out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "calendar_text.h"
#include "changes.h"
#include "cli.h"
#include "command_line.h"
#include "diary_change.h"
#include "entry_event.h"
#include "output.h"
#include "text.h"

namespace {

// A calendar is read whole into memory: a year of a busy calendar is under a
// megabyte, and no diary of 99 entries needs more than this.
constexpr size_t importMostBytes = 16 * 1024 * 1024;

// Reads at most `most` bytes of `fd`, and one more to tell a larger file.
// Returns 0 or an errno; *tooBig when there was more.
int readBounded(int fd, size_t most, std::string* out, bool* tooBig) {
    out->clear();
    *tooBig = false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (out->size() + size_t(n) > most) {
            *tooBig = true;
            return 0;
        }
        out->append(chunk, size_t(n));
    }
}

// A summary as one line of a message: control characters as blanks, cut
// after 60 characters (UTF-8 continuation bytes are not counted).
std::string shownSummary(const char* summary) {
    std::string out;
    int characters = 0;
    for (const char* p = summary ? summary : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c & 0xC0) != 0x80 && ++characters > 60) return "\"" + out + "...\"";
        out += c < 0x20 || c == 0x7F ? ' ' : char(c);
    }
    return "\"" + out + "\"";
}

// An event as the lines name it: its summary and where it starts, as the
// file writes it ("\"Dentist\" (DTSTART 20260307T093000)").
std::string shownEvent(icalcomponent* event) {
    std::string out = shownSummary(icalcomponent_get_summary(event));
    if (icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
        const char* value = icalproperty_get_value_as_string(start);
        if (value) out += std::string(" (DTSTART ") + value + ")";
    }
    return out;
}

struct importedEvent {
    entry e;
    std::string shown;  // the event, for a line that names it
    int turn = 0;       // which of the equal events in the file it is: 1, 2...
};

// The entry's date and texts as one key, for counting equal ones.
std::string entryKey(const entry& e) {
    char date[48];
    std::snprintf(date, sizeof date, "%d/%d/%d", int(e.date.day), int(e.date.month), int(e.date.year));
    return std::string(date) + '\n' + std::string(e.name, strnlen(e.name, mx)) + '\n' +
           std::string(e.desc, strnlen(e.desc, mx2));
}

// How many entries of the diary are the same as `e` (sameEntry).
int countEqual(const organiser& o, const entry& e) {
    int n = 0;
    for (int i = 1; i <= o.eNum; ++i)
        if (sameEntry(o.entries[i], e)) ++n;
    return n;
}

}  // namespace

int importCommand(const commandLine& line) {
    const std::string& name = line.arguments[0];
    const bool standardInput = name == "-";
    const std::string shown = standardInput ? "standard input" : name;
    const char* nothing = "nothing was imported";

    // Read before the diary folder is entered: the name is the user's, from
    // where the command was started.
    const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        complain("cannot read %s: %s; %s", shown.c_str(), std::strerror(errno), nothing);
        return statusFailed;
    }
    std::string bytes;
    bool tooBig = false;
    const int err = readBounded(fd, importMostBytes, &bytes, &tooBig);
    if (!standardInput) close(fd);
    if (err) {
        complain("cannot read %s: %s; %s", shown.c_str(), std::strerror(err), nothing);
        return statusFailed;
    }
    if (tooBig) {
        complain("%s is larger than %zu MiB, more than any calendar for a diary of %d entries; %s", shown.c_str(),
                 importMostBytes >> 20, diaryCapacity, nothing);
        return statusRefused;
    }
    std::string why;
    icalcomponent* calendar = parseCalendar(bytes, &why);
    if (!calendar) {
        complain("%s is not an iCalendar file: it %s; %s", shown.c_str(), why.c_str(), nothing);
        return statusRefused;
    }

    std::vector<importedEvent> events;
    std::map<std::string, int> seen;
    int skipped = 0;
    for (icalcomponent* c : calendarComponents(calendar)) {
        importedEvent item;
        std::string reason;
        const eventFit fit = entryOfEvent(c, &item.e, &reason);
        if (fit == eventFit::ignored) continue;
        if (fit == eventFit::skipped) {
            complain("skipped %s: %s", shownEvent(c).c_str(), reason.c_str());
            ++skipped;
            continue;
        }
        item.shown = shownSummary(icalcomponent_get_summary(c)) + " on " + dateText(item.e.date);
        item.turn = ++seen[entryKey(item.e)];
        events.push_back(item);
    }
    icalcomponent_free(calendar);

    // The n-th of equal events is in the diary already when the diary holds
    // n equal entries; those this import adds count too.
    int added = 0, already = 0;
    std::vector<size_t> noRoom;
    if (!events.empty()) {
        bool missing = false;
        if (int status = enterDiaryFolder(true, &missing)) return status;
        const int status = changeDiaryInTurn(
            [&](organiser& diary) {
                added = already = 0;
                noRoom.clear();
                for (size_t i = 0; i < events.size(); ++i) {
                    if (countEqual(diary, events[i].e) >= events[i].turn) {
                        ++already;
                    } else if (diary.eNum >= diaryCapacity) {
                        noRoom.push_back(i);
                    } else {
                        addChange(diary, events[i].e);
                        ++added;
                    }
                }
                return added ? statusDone : nothingToSave;
            },
            nothing);
        if (status != statusDone) return status;
    }
    for (size_t i : noRoom)
        complain("skipped %s: the diary is full, holding %d entries, the most it can", events[i].shown.c_str(),
                 diaryCapacity);
    skipped += int(noRoom.size());
    std::printf("Imported %d %s into %s/%s; %d %s there already; %d skipped\n", added, added == 1 ? "entry" : "entries",
                diaryFolder.c_str(), diaryFile, already, already == 1 ? "was" : "were", skipped);
    if (int status = flushStandardOutput()) return status;
    return skipped ? statusFailed : statusDone;
}
