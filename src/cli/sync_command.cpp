// sync_command.cpp: quorb-diary sync, one two-way sync of the diary with
// the calendar its settings name, and sync --setup, which writes them.
//
// Contents: addresses / set-up / the lock / listing and reading the
// server / performing the plan / the command.
//
// A sync is: the settings read, its own lock taken (one sync per diary and
// calendar), the state of the last sync read, then rounds of: list the
// calendar (by sync token, else every address and ETag), fetch the events
// whose ETag the state does not hold, read the diary, plan (sync_plan.h)
// and perform the plan's actions one by one, saving the state after each
// that succeeded. A 412 ends a round early: the next one lists again and
// the plan, told of the refusal, decides again. The token is saved only
// once a whole plan went through. Nothing is written before the first
// action, so a sync that fails before it changes nothing anywhere.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "caldav.h"
#include "calendar_text.h"
#include "changes.h"
#include "cli.h"
#include "command_line.h"
#include "diary_change.h"
#include "entry_event.h"
#include "output.h"
#include "sync_plan.h"
#include "sync_settings.h"
#include "sync_state.h"
#include "text.h"

namespace {

// How long a second sync waits for the first before it gives up.
constexpr int lockWaitMs = 5000;
// Rounds of list-plan-perform one sync may take: each further round follows
// a 412, and the plan gives up on If-Match after preconditionTries.
constexpr int mostRounds = 4 * preconditionTries;

// ---- Addresses --------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An href's path as the state keys it: without the server's origin and with
// its %XX decoded, since servers quote an '@' that we sent as it is.
std::string pathKey(const std::string& url) {
    const std::string origin = urlOrigin(url);
    std::string path = !origin.empty() && url.compare(0, origin.size(), origin) == 0 ? url.substr(origin.size()) : url;
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            out += char(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// A path as a request sends it: what a path may not hold as it is, %XX.
std::string urlOfPath(const std::string& origin, const std::string& path) {
    static const char keep[] = "-._~!$&'()*+,;=:@/";
    std::string out = origin;
    for (unsigned char c : path) {
        if (std::isalnum(c) || (c && std::strchr(keep, c))) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// An entry as a line shows it: "24/12/2026 Christmas Eve".
std::string shownEntry(const entry& e) {
    return dateText(e.date) + " " + harmless(latin1ToUtf8(std::string(e.name, strnlen(e.name, mx))));
}

// A summary and start, for lines that name an event.
std::string shownEvent(icalcomponent* event) {
    const char* summary = icalcomponent_get_summary(event);
    std::string out = "\"" + harmless(summary ? summary : "") + "\"";
    if (icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
        const char* value = icalproperty_get_value_as_string(start);
        if (value) out += std::string(" (DTSTART ") + value + ")";
    }
    return out;
}

// ---- Credentials and settings ------------------------------------------------------------

// The HTTP settings of `s`, the password taken from its command when it
// names one. False after a line saying why.
bool httpOf(const syncSettings& s, httpSettings* out) {
    out->connectSeconds = s.connectSeconds;
    out->requestSeconds = s.requestSeconds;
    out->caFile = s.caFile;
    out->user = s.user;
    if (!s.passwordCommand.empty()) {
        std::string why;
        if (!runPasswordCommand(s.passwordCommand, &out->password, &why)) {
            complain("cannot take the password for %s: %s", s.url.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

// ---- Set-up ----------------------------------------------------------------------

int setUp(const commandLine& line, const std::string& settingsFile) {
    syncSettings s;
    bool missing = false;
    std::string why;
    if (!readSettings(settingsFile, &s, &missing, &why)) {
        if (!missing) {
            complain("%s; nothing was set up", why.c_str());
            return statusFailed;
        }
        s = syncSettings();
    }
    const std::string url = *line.value("setup");
    if (line.has("user")) s.user = *line.value("user");
    s.url = url;
    httpSettings h;
    if (!httpOf(s, &h)) return statusFailed;
    caldavClient dav(h);
    std::vector<davCalendar> found;
    std::string home;
    davResult r = dav.discover(url, &found, &home);
    if (!r.ok()) {
        complain("%s; nothing was set up", describeFailure(r, url).c_str());
        return statusFailed;
    }
    std::vector<davCalendar> calendars;
    for (const davCalendar& c : found)
        if (c.takesEvents) calendars.push_back(c);
    if (calendars.size() > 1) {
        complain("%s has %zu calendars; run sync --setup again with the address of the one to sync:",
                 url.c_str(), calendars.size());
        for (const davCalendar& c : calendars)
            std::printf("%s%s%s\n", c.url.c_str(), c.displayName.empty() ? "" : "\t",
                        harmless(c.displayName).c_str());
        flushStandardOutput();
        return statusRefused;
    }
    std::string calendar;
    if (calendars.empty()) {
        if (!line.has("create") || home.empty()) {
            complain("%s holds no calendar that takes events%s; nothing was set up", url.c_str(),
                     line.has("create") ? " and names no place to make one" : " (--create makes one)");
            return statusRefused;
        }
        calendar = resolveUrl(home, "quorb-organiser/");
        r = dav.makeCalendar(calendar, "Quorb Organiser");
        if (!r.ok()) {
            complain("%s; nothing was set up", describeFailure(r, calendar).c_str());
            return statusFailed;
        }
        std::printf("Made the calendar %s\n", calendar.c_str());
    } else {
        calendar = calendars[0].url;
        std::vector<davItem> items;
        r = dav.listEvents(calendar, &items);
        if (!r.ok()) {
            complain("%s; nothing was set up", describeFailure(r, calendar).c_str());
            return statusFailed;
        }
        if (items.size() > size_t(diaryCapacity))
            complain("warning: %s holds %zu events and the diary holds at most %d entries; the rest will stay "
                     "on the server",
                     calendar.c_str(), items.size(), diaryCapacity);
    }
    if (calendar.empty() || calendar.back() != '/') calendar += '/';
    s.url = calendar;
    char* real = realpath(diaryFolder.c_str(), nullptr);
    s.diary = real ? real : diaryFolder;
    std::free(real);
    if (!writeSettings(settingsFile, s, &why)) {
        complain("%s; nothing was set up", why.c_str());
        return statusFailed;
    }
    std::printf("The diary %s syncs with %s; quorb-diary sync syncs it now\n", diaryFolder.c_str(), calendar.c_str());
    return flushStandardOutput();
}

// ---- The lock ----------------------------------------------------------------------

// Holds the lock beside the state file for the process's life: flock, so a
// killed sync lets it go. The holder writes its PID into it, for the line
// a second sync prints. -1 after a line saying why.
int takeSyncLock(const std::string& statePath, const std::string& server) {
    const std::string path = statePath + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        complain("cannot open the sync's lock %s: %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 100) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            complain("cannot lock %s: %s", path.c_str(), std::strerror(errno));
            close(fd);
            return -1;
        }
        if (waited >= lockWaitMs) {
            char holder[32] = "";
            const ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
            holder[n > 0 ? n : 0] = '\0';
            const long pid = std::strtol(holder, nullptr, 10);
            if (pid > 0)
                complain("another sync of this diary with %s is running (process %ld); nothing was synced",
                         server.c_str(), pid);
            else
                complain("another sync of this diary with %s is running (it holds %s); nothing was synced",
                         server.c_str(), path.c_str());
            close(fd);
            return -1;
        }
        const timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // Where this fails, only a second sync's message loses the PID.
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", long(getpid()));
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid, size_t(n), 0) == n;
    (void)written;
    return fd;
}

// ---- Listing and reading the server ------------------------------------------------------------

struct serverNow {
    std::vector<serverEvent> events;
    std::string token;   // the token to save once this round's plan went through
};

// The calendar's events now: by the state's token where the server still
// takes it, else every address and ETag; then those whose ETag the state
// lacks fetched and read. False with *failure set.
bool readServer(caldavClient& dav, const std::string& calendar, const syncState& state, serverNow* out,
                davResult* failure) {
    out->events.clear();
    out->token.clear();
    std::map<std::string, std::string> etags;  // path -> ETag, every event now
    bool listed = false;
    if (!state.token.empty()) {
        davChanges ch = dav.changesSince(calendar, state.token);
        if (ch.result.ok() && !ch.tokenRefused) {
            for (const pairedItem& it : state.items) etags[it.href] = it.etag;
            for (const std::string& gone : ch.removed) etags.erase(pathKey(gone));
            for (const davItem& d : ch.changed) etags[pathKey(d.url)] = d.etag;
            out->token = ch.token;
            listed = true;
        } else if (!ch.tokenRefused) {
            *failure = ch.result;
            return false;
        }
    }
    if (!listed) {
        davChanges all = dav.changesSince(calendar, "");
        if (all.result.ok()) {
            for (const davItem& d : all.changed) etags[pathKey(d.url)] = d.etag;
            out->token = all.token;
        } else {
            // A server without sync-collection: every event, and no token.
            std::vector<davItem> items;
            davResult r = dav.listEvents(calendar, &items);
            if (!r.ok()) {
                *failure = r;
                return false;
            }
            for (const davItem& d : items) etags[pathKey(d.url)] = d.etag;
        }
    }
    std::map<std::string, const pairedItem*> known;
    for (const pairedItem& it : state.items) known[it.href] = &it;
    const std::string origin = urlOrigin(calendar);
    std::vector<std::string> wanted;
    for (const auto& e : etags) {
        const auto k = known.find(e.first);
        if (k == known.end() || e.second.empty() || k->second->etag != e.second)
            wanted.push_back(urlOfPath(origin, e.first));
    }
    std::map<std::string, davItem> fetched;
    if (!wanted.empty()) {
        std::vector<davItem> items;
        davResult r = dav.fetch(calendar, wanted, &items);
        if (!r.ok()) {
            *failure = r;
            return false;
        }
        for (davItem& d : items) fetched[pathKey(d.url)] = d;
    }
    for (const auto& e : etags) {
        serverEvent ev;
        ev.href = e.first;
        ev.etag = e.second;
        const auto f = fetched.find(e.first);
        if (f == fetched.end()) {
            const auto k = known.find(e.first);
            // Listed but not given by the multiget: gone meanwhile.
            if (k == known.end() || k->second->etag != e.second || e.second.empty()) continue;
            ev.uid = k->second->uid;
            out->events.push_back(ev);
            continue;
        }
        if (!f->second.etag.empty()) ev.etag = f->second.etag;
        ev.fetched = true;
        std::string why;
        icalcomponent* root = parseCalendar(f->second.data, &why);
        icalcomponent* event = nullptr;
        if (root)
            for (icalcomponent* c : calendarComponents(root))
                if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) {
                    event = c;
                    break;
                }
        if (event) {
            const char* uid = icalcomponent_get_uid(event);
            ev.uid = uid ? uid : "";
            ev.fit = entryOfEvent(event, &ev.mapped, &ev.reason);
            ev.shown = shownEvent(event);
            ev.content = eventContentHash(event);
            icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
            ev.timed = start && !icalproperty_get_dtstart(start).is_date;
        }
        if (root) icalcomponent_free(root);
        out->events.push_back(ev);
    }
    return true;
}

// ---- Performing the plan ----------------------------------------------------------------

struct tally {
    int sent = 0, deleted = 0, added = 0, changed = 0, removed = 0;
};

// The diary now, read in the writers' turn. False after a line.
bool readDiary(std::vector<entry>* out) {
    const int status = changeDiaryInTurn(
        [&](organiser& diary) {
            out->assign(diary.entries + 1, diary.entries + 1 + diary.eNum);
            return nothingToSave;
        },
        "nothing was synced");
    return status == statusDone;
}

// Performs the diary's side of `a` through the one door. False after a line.
bool changeDiary(const syncAction& a) {
    const int status = changeDiaryInTurn(
        [&](organiser& diary) {
            bool changed = false;
            if (a.kind != actionKind::addEntry) {
                for (int n = 1; n <= diary.eNum; ++n)
                    if (sameEntry(diary.entries[n], a.old)) {
                        entry gone;
                        if (!removeChange(diary, n, &gone)) {
                            complain("cannot remove %s: too many removals wait to be recorded",
                                     shownEntry(a.old).c_str());
                            return statusFailed;
                        }
                        changed = true;
                        break;
                    }
            }
            if (a.kind != actionKind::removeEntry) {
                addChange(diary, a.item.e);
                changed = true;
            }
            return changed ? statusDone : nothingToSave;
        },
        "the sync stopped there; the next one goes on from it");
    return status == statusDone;
}

enum class performed { done, refused, failed };

// Performs `a` on its side and, once done, takes it into the state and
// saves that, then prints its line. *refusedAt names the address a 412
// refused; failed after one line saying why.
performed perform(caldavClient& dav, const std::string& origin, const std::string& server, const syncAction& a,
                  syncState* state, const std::string& statePath, bool quiet, tally* t, std::string* refusedAt) {
    std::string etag;
    std::string shown;
    switch (a.kind) {
    case actionKind::putEvent: {
        icalcomponent* ev = eventOfEntry(a.item.e, a.item.occurrence, std::time(nullptr));
        if (!ev) return performed::done;  // no day: the plan never sends one
        icalcomponent* cal = icalcomponent_new_vcalendar();
        icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
        icalcomponent_add_property(cal, icalproperty_new_prodid("-//Quorb Organiser//quorb-diary " QUORB_VERSION "//EN"));
        icalcomponent_add_component(cal, ev);
        char* text = icalcomponent_as_ical_string_r(cal);
        const std::string data = text ? text : "";
        icalmemory_free_buffer(text);
        icalcomponent_free(cal);
        const std::string url = urlOfPath(origin, a.item.href);
        davResult r = dav.put(url, data, "", &etag);
        if (r.status == 412) {
            *refusedAt = a.item.href;
            return performed::refused;
        }
        if (!r.ok()) {
            complain("%s", describeFailure(r, server).c_str());
            return performed::failed;
        }
        if (etag.empty()) {
            // No strong ETag: ask for it; none again, and content decides next time.
            davItem item;
            if (dav.get(url, &item).ok() && item.etag.compare(0, 2, "W/") != 0) etag = item.etag;
        }
        shown = "+ " + shownEntry(a.item.e) + " -> server";
        ++t->sent;
        break;
    }
    case actionKind::deleteEvent: {
        for (const pairedItem& it : state->items)
            if (it.href == a.href) shown = "- " + shownEntry(it.e) + " -> server";
        davResult r = dav.remove(urlOfPath(origin, a.href), a.etag);
        if (r.status == 412) {
            *refusedAt = a.href;
            return performed::refused;
        }
        if (!r.ok() && r.status != 404) {  // gone already is what was asked
            complain("%s", describeFailure(r, server).c_str());
            return performed::failed;
        }
        ++t->deleted;
        break;
    }
    case actionKind::addEntry:
    case actionKind::removeEntry:
    case actionKind::replaceEntry:
        if (!changeDiary(a)) return performed::failed;
        if (a.kind == actionKind::addEntry) {
            shown = "+ " + shownEntry(a.item.e) + " <- server";
            ++t->added;
        } else if (a.kind == actionKind::removeEntry) {
            shown = "- " + shownEntry(a.old) + " <- server";
            ++t->removed;
        } else {
            shown = "~ " + shownEntry(a.old) + " -> " + shownEntry(a.item.e) + " <- server";
            ++t->changed;
        }
        break;
    case actionKind::record: break;
    }
    recordDone(state, a, etag);
    if (int err = saveSyncState(statePath, *state)) {
        complain("cannot write the sync's state %s: %s; the next sync will pair what this one did", statePath.c_str(),
                 std::strerror(err));
        return performed::failed;
    }
    if (!shown.empty() && !quiet) std::printf("%s\n", shown.c_str());
    return performed::done;
}

// The sync itself, with the settings read and the lock held.
int syncOnce(const syncSettings& s, const std::string& statePath, bool quiet) {
    const std::string& server = s.url;
    httpSettings h;
    if (!httpOf(s, &h)) return statusFailed;
    caldavClient dav(h);
    syncState state;
    std::string why;
    if (loadSyncState(statePath, &state, &why) == stateRead::unreadable)
        complain("the sync's state %s cannot be read (%s); entries and events are paired by their content",
                 statePath.c_str(), why.c_str());
    const std::string origin = urlOrigin(s.url);
    std::string collection = pathKey(s.url);
    if (collection.empty() || collection.back() != '/') collection += '/';

    tally t;
    std::map<std::string, int> refused;
    std::set<std::string> named;
    for (int round = 0; round < mostRounds; ++round) {
        serverNow now;
        davResult failure;
        if (!readServer(dav, s.url, state, &now, &failure)) {
            complain("%s", describeFailure(failure, server).c_str());
            return statusFailed;
        }
        planInput in;
        if (!readDiary(&in.diary)) return statusFailed;
        in.server = now.events;
        in.state = state;
        in.collection = collection;
        in.refused = refused;
        const syncPlan plan = planSync(in);
        for (const std::string& n : plan.notices)
            if (named.insert(n).second) complain("%s", n.c_str());
        std::string refusedAt;
        bool again = false;
        for (const syncAction& a : plan.actions) {
            const performed p = perform(dav, origin, server, a, &state, statePath, quiet, &t, &refusedAt);
            if (p == performed::failed) return statusFailed;
            if (p == performed::refused) {
                ++refused[refusedAt];
                again = true;
                break;
            }
        }
        if (flushStandardOutput() != statusDone) return statusFailed;
        if (again) continue;
        if (!plan.waitsForRoom && state.token != now.token) {
            state.token = now.token;
            if (int err = saveSyncState(statePath, state)) {
                complain("cannot write the sync's state %s: %s", statePath.c_str(), std::strerror(err));
                return statusFailed;
            }
        }
        if (!quiet) {
            if (t.sent + t.deleted + t.added + t.changed + t.removed == 0)
                std::printf("Synced with %s: nothing changed\n", server.c_str());
            else
                std::printf("Synced with %s: on the server %d added and %d removed; in the diary %d added, "
                            "%d changed and %d removed\n",
                            server.c_str(), t.sent, t.deleted, t.added, t.changed, t.removed);
        }
        return flushStandardOutput();
    }
    complain("%s: events kept changing on the server while this sync wrote them; run sync again", server.c_str());
    return statusFailed;
}

}  // namespace

// ---- The command ------------------------------------------------------------------

int syncCommand(const commandLine& line) {
    const bool setup = line.has("setup");
    if (!setup && (line.has("user") || line.has("create"))) {
        complain("--user and --create go with --setup URL");
        return statusRefused;
    }
    bool missing = false;
    if (int status = enterDiaryFolder(setup, &missing)) return status;
    const char* howTo = "sync is not set up for this diary: run quorb-diary sync --setup URL (the calendar's or "
                        "the server's address)";
    if (missing) {
        complain("%s", howTo);
        return statusRefused;
    }
    std::string why;
    const std::string settingsFile = settingsPath(diaryFolder, &why);
    if (settingsFile.empty()) {
        complain("cannot find where the sync's settings go: %s", why.c_str());
        return statusFailed;
    }
    if (setup) return setUp(line, settingsFile);

    syncSettings s;
    bool noFile = false;
    if (!readSettings(settingsFile, &s, &noFile, &why)) {
        if (noFile) {
            complain("%s", howTo);
            return statusRefused;
        }
        complain("%s; nothing was synced", why.c_str());
        return statusFailed;
    }
    if (s.url.empty()) {
        complain("%s", howTo);
        return statusRefused;
    }
    char* real = realpath(".", nullptr);
    const std::string folder = real ? real : diaryFolder;
    std::free(real);
    std::string statePath;
    if (int err = syncStatePath(folder, s.url, &statePath)) {
        complain("cannot make the folder of the sync's state: %s", std::strerror(err));
        return statusFailed;
    }
    const int lock = takeSyncLock(statePath, s.url);
    if (lock < 0) return statusFailed;
    const int status = syncOnce(s, statePath, line.has("quiet"));
    close(lock);
    return status;
}
