// The sync plan against a diary and a server kept in memory: one table of
// two-way cases, each applied and planned again to see nothing left to do;
// then random diaries, servers and states, every plan cut after each of its
// actions and finished by the next sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calendar_text.h"
#include "event_uid.h"
#include "sync_plan.h"

namespace {

// The collection path, passed to the plan as planInput.collection; every href the tests build
// starts with it.
const char* const kCollection = "/cal/";

// memcpy of at most mx-1 or mx2-1 bytes into zeroed arrays, so both fields stay NUL-terminated
// even when the input is longer.
entry E(int d, int m, int y, const char* name, const char* desc = "") {
    entry e;
    e.date = myDate{d, m, y};
    std::memset(e.name, 0, sizeof e.name);
    std::memset(e.desc, 0, sizeof e.desc);
    std::memcpy(e.name, name, strnlen(name, mx - 1));
    std::memcpy(e.desc, desc, strnlen(desc, mx2 - 1));
    return e;
}

// The key every multiset and count in this file compares by; "|" and the description are added
// only when there is one.
std::string shown(const entry& e) {
    char date[48];
    std::snprintf(date, sizeof date, "%d/%d/%d ", int(e.date.day), int(e.date.month), int(e.date.year));
    return date + std::string(e.name) + (e.desc[0] ? "|" + std::string(e.desc) : "");
}

// The href a put of the occurrence-th equal entry is expected to use, built from the same eventUid
// the plan uses.
std::string hrefOf(const entry& e, int occurrence = 1) { return kCollection + eventUid(e, occurrence) + ".ics"; }

// One event on the fake server: what it is as an entry when read now.
struct fakeEvent {
    std::string uid, etag;
    eventFit fit = eventFit::fits;
    entry e;
    std::string reason;
    // Filled from entryContentHash when the event is made or edited, so it matches the value
    // synced() records for an unchanged pair.
    unsigned long long content = 0;
    bool timed = false;
};

// A diary, a server and a state, with what the sync took away from each.
struct world {
    std::vector<entry> diary;
    std::map<std::string, fakeEvent> server;
    syncState state;
    // Per href, how many times a conditional DELETE was refused; the plan reads this through
    // planInput.
    std::map<std::string, int> refused;
    std::vector<entry> removedTxt;  // entries the sync removed from the diary
    std::vector<entry> deleted;     // entries of the events the sync deleted
    int tags = 0;
    // When false, a PUT is answered without an ETag, so recordDone gets an empty one.
    bool putAnswersEtag = true;

    // ETags are quoted, increasing numbers, so synced({A, B}) gives A "1" and B "2", the tags the
    // delete rows expect.
    std::string newTag() { return "\"" + std::to_string(++tags) + "\""; }
    void event(const std::string& href, const std::string& uid, const entry& e) {
        server[href] = fakeEvent{uid, newTag(), eventFit::fits, e, "", entryContentHash(e), false};
    }
    void phoneEvent(const char* uid, const entry& e) { event(kCollection + std::string(uid) + ".ics", uid, e); }
    void editOnServer(const std::string& href, const entry& e) {
        fakeEvent& ev = server.at(href);
        ev.e = e;
        ev.content = entryContentHash(e);
        ev.etag = newTag();
    }
    // Removes the last equal entry, scanning from the back, and fails the test when there is none.
    void removeFromDiary(const entry& e) {
        for (size_t i = diary.size(); i-- > 0;)
            if (sameEntry(diary[i], e)) {
                diary.erase(diary.begin() + long(i));
                return;
            }
        ADD_FAILURE() << "no " << shown(e) << " to remove";
    }
};

// The diary and the server holding `entries`, as a finished sync leaves them.
world synced(const std::vector<entry>& entries) {
    world w;
    // Equal entries are numbered 1, 2, ... by uidCounter, so each gets its own UID and href, as
    // the export gives them.
    uidCounter count;
    for (const entry& e : entries) {
        const int k = count.next(e);
        w.diary.push_back(e);
        w.event(hrefOf(e, k), eventUid(e, k), e);
        const fakeEvent& ev = w.server[hrefOf(e, k)];
        // Each pair records the entry, its occurrence, UID, href, ETag and content hash; the last
        // field marks the event as not timed.
        w.state.items.push_back(pairedItem{e, k, ev.uid, hrefOf(e, k), ev.etag, ev.content, false});
    }
    return w;
}

planInput inputOf(const world& w) {
    planInput in;
    in.diary = w.diary;
    in.state = w.state;
    in.collection = kCollection;
    in.refused = w.refused;
    for (const auto& s : w.server) {
        serverEvent ev;
        ev.href = s.first;
        ev.etag = s.second.etag;
        ev.uid = s.second.uid;
        // Every server event is given to the plan as already fetched, with how it maps now.
        ev.fetched = true;
        ev.fit = s.second.fit;
        ev.mapped = s.second.e;
        ev.reason = s.second.reason;
        ev.content = s.second.content;
        ev.timed = s.second.timed;
        in.server.push_back(ev);
    }
    return in;
}

std::string describe(const syncAction& a) {
    switch (a.kind) {
    case actionKind::putEvent: return "put " + shown(a.item.e) + " as " + a.item.uid;
    // An empty ETag means the DELETE is sent with no condition.
    case actionKind::deleteEvent: return "delete " + a.href + (a.etag.empty() ? " always" : " if " + a.etag);
    case actionKind::addEntry: return "add " + shown(a.item.e);
    case actionKind::removeEntry: return "remove " + shown(a.old);
    case actionKind::replaceEntry: return "replace " + shown(a.old) + " by " + shown(a.item.e);
    case actionKind::record:
        return a.change == stateChange::dropItem ? "forget " + a.href : "record " + a.item.href + " " + shown(a.item.e);
    }
    return "?";
}

// Performs `a` on the fake world as the caller would; with `record`, takes
// it into the state after, as the caller saves it after each success.
// False for a 412.
bool perform(world* w, const syncAction& a, bool record = true) {
    std::string etag;
    switch (a.kind) {
    case actionKind::putEvent: {
        // A put to an href that already exists, or a delete whose ETag differs, returns false; a
        // delete of an href that is gone counts as done.
        if (w->server.count(a.item.href)) return false;
        w->event(a.item.href, a.item.uid, a.item.e);
        if (w->putAnswersEtag) etag = w->server[a.item.href].etag;
        break;
    }
    case actionKind::deleteEvent: {
        const auto it = w->server.find(a.href);
        if (it != w->server.end()) {
            if (!a.etag.empty() && a.etag != it->second.etag) return false;
            w->deleted.push_back(it->second.e);
            w->server.erase(it);
        }
        break;
    }
    case actionKind::addEntry:
        if (w->diary.size() >= size_t(diaryCapacity)) {
            ADD_FAILURE() << "added past a full diary";
            return false;
        }
        w->diary.push_back(a.item.e);
        break;
    case actionKind::replaceEntry:
        // The new entry is appended first, then the old one is removed from the back, so an old
        // entry equal to the new one removes that same value once.
        w->diary.push_back(a.item.e);
        [[fallthrough]];  // and the old one goes
    case actionKind::removeEntry:
        for (size_t i = w->diary.size(); i-- > 0;)
            if (sameEntry(w->diary[i], a.old)) {
                w->removedTxt.push_back(a.old);
                w->diary.erase(w->diary.begin() + long(i));
                break;
            }
        break;
    case actionKind::record: break;
    }
    // Called with record false, this leaves the state without this action, as when work is done
    // but not yet saved; the ETag passed on only comes from a put.
    if (record) recordDone(&w->state, a, etag);
    return true;
}

// The entry each event is to the diary: the state's where it holds the
// event as it is (a timed event's fixed date), else its mapping now.
std::multiset<std::string> serverEntries(const world& w) {
    std::multiset<std::string> out;
    for (const auto& s : w.server) {
        if (s.second.fit != eventFit::fits) continue;
        std::string as = shown(s.second.e);
        for (const pairedItem& it : w.state.items)
            if (it.href == s.first && it.content == s.second.content) as = shown(it.e);
        out.insert(as);
    }
    return out;
}

std::multiset<std::string> diaryEntries(const world& w) {
    std::multiset<std::string> out;
    for (const entry& e : w.diary)
        if (e.date.month != 2 || e.date.day < 29 || e.date.year % 4 == 0) out.insert(shown(e));  // days only
    return out;
}

std::vector<std::string> describeAll(const syncPlan& p) {
    std::vector<std::string> out;
    for (const syncAction& a : p.actions) out.push_back(describe(a));
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += "\n  " + s;
    return out;
}

const entry A = E(1, 3, 2026, "Dentist", "10:00 Dr Who");
// A2 is A on another day, A3 is A with another description, and X is a date that is no day.
const entry A2 = E(2, 3, 2026, "Dentist", "10:00 Dr Who");
const entry A3 = E(1, 3, 2026, "Dentist", "11:30 Dr Who");
const entry B = E(24, 12, 2026, "Christmas Eve");
const entry C = E(14, 2, 2027, "Valentine");
const entry P = E(5, 5, 2026, "Phone call", "from the phone");
const entry X = E(30, 2, 2026, "Leap?");
// A timed event at 23:30 in one zone, and the same read under another.
const entry T1 = E(10, 6, 2026, "Flight", "23:30 to Kiritimati");
const entry T2 = E(11, 6, 2026, "Flight", "19:30 to Kiritimati");

std::string put(const entry& e, int occurrence = 1) { return "put " + shown(e) + " as " + eventUid(e, occurrence); }
std::string record(const std::string& href, const entry& e) { return "record " + href + " " + shown(e); }

// 28 entries per month in 2030, so entry i falls on day 1 + i % 28 of month 1 + i / 28; entry 5 is
// 6/1/2030, and its event got the sixth tag, "6".
std::vector<entry> fullDiary() {
    std::vector<entry> out;
    for (int i = 0; i < diaryCapacity; ++i) {
        char name[mx];
        std::snprintf(name, sizeof name, "Entry %d", i);
        out.push_back(E(1 + i % 28, 1 + i / 28, 2030, name));
    }
    return out;
}

// A timed event paired at T1; `tag` and `content` are the server's now.
world timed(const std::string& tag, unsigned long long content, const entry& mappedNow) {
    world w;
    w.diary = {T1};
    w.server["/cal/t.ics"] = fakeEvent{"t", tag, eventFit::fits, mappedNow, "", content, true};
    w.state.items.push_back(pairedItem{T1, 1, "t", "/cal/t.ics", "\"t1\"", 555, true});
    return w;
}

struct planRow {
    const char* name;
    std::function<world()> before;
    std::vector<std::string> actions;
    // How many notices the plan must give, for things it leaves where they are.
    size_t notices;
};

TEST(SyncPlan, TwoWayCases) {
    // In the last row, B's own UID and href are already taken by an event holding C, so C is added
    // to the diary and B goes up as occurrence 2.
    const planRow rows[] = {
        {"nothing changed", [] { return synced({A, B}); }, {}, 0},
        {"added in the diary", [] { world w = synced({A}); w.diary.push_back(B); return w; }, {put(B)}, 0},
        {"added on the phone", [] { world w = synced({A}); w.phoneEvent("p", P); return w; }, {"add " + shown(P)}, 0},
        {"removed in the diary", [] { world w = synced({A, B}); w.removeFromDiary(B); return w; },
         {"delete " + hrefOf(B) + " if \"2\""}, 0},
        {"removed on the phone", [] { world w = synced({A, B}); w.server.erase(hrefOf(B)); return w; },
         {"remove " + shown(B)}, 0},
        {"edited in the diary", [] { world w = synced({A}); w.removeFromDiary(A); w.diary.push_back(A2); return w; },
         {"delete " + hrefOf(A) + " if \"1\"", put(A2)}, 0},
        {"edited on the phone", [] { world w = synced({A}); w.editOnServer(hrefOf(A), A2); return w; },
         {"replace " + shown(A) + " by " + shown(A2)}, 0},
        {"edited on the phone, removed in the diary",
         [] { world w = synced({A}); w.editOnServer(hrefOf(A), A2); w.removeFromDiary(A); return w; },
         {"add " + shown(A2)}, 0},
        {"edited in the diary, removed on the phone",
         [] { world w = synced({A}); w.server.erase(hrefOf(A)); w.removeFromDiary(A); w.diary.push_back(A2); return w; },
         {"forget " + hrefOf(A), put(A2)}, 0},
        {"edited on both sides: both kept",
         [] { world w = synced({A}); w.editOnServer(hrefOf(A), A3); w.removeFromDiary(A); w.diary.push_back(A2); return w; },
         {"add " + shown(A3), put(A2)}, 0},
        {"the same edit on both sides",
         [] { world w = synced({A}); w.editOnServer(hrefOf(A), A2); w.removeFromDiary(A); w.diary.push_back(A2); return w; },
         {record(hrefOf(A), A2)}, 0},
        {"edited on the phone into an entry the diary gained too",
         [] { world w = synced({A}); w.editOnServer(hrefOf(A), A2); w.diary.push_back(A2); return w; },
         {"remove " + shown(A)}, 0},
        {"removed on both sides", [] { world w = synced({A}); w.server.erase(hrefOf(A)); w.removeFromDiary(A); return w; },
         {"forget " + hrefOf(A)}, 0},
        {"an identical entry added in the diary", [] { world w = synced({A}); w.diary.push_back(A); return w; },
         {put(A, 2)}, 0},
        {"one of two identical events removed on the phone",
         [] { world w = synced({A, A}); w.server.erase(hrefOf(A, 2)); return w; }, {"remove " + shown(A)}, 0},
        {"one of two identical entries removed in the diary",
         [] { world w = synced({A, A}); w.removeFromDiary(A); return w; }, {"delete " + hrefOf(A, 2) + " if \"2\""}, 0},
        {"first sync with a calendar that holds the entries",
         [] { world w; w.diary = {A, B}; w.phoneEvent("p-a", A); w.phoneEvent("p-b", B); return w; },
         {record("/cal/p-a.ics", A), record("/cal/p-b.ics", B)}, 0},
        {"lost state: two identical entries and one event",
         [] { world w = synced({A}); w.state = syncState(); w.diary.push_back(A); return w; },
         {record(hrefOf(A), A), put(A, 2)}, 0},
        {"a repeating event on the phone stays there",
         [] {
             world w = synced({A});
             w.server["/cal/r.ics"] = fakeEvent{"r", "\"r\"", eventFit::skipped, entry(), "it repeats (RRULE)", 9, false};
             return w;
         },
         {}, 1},
        {"a paired event made to repeat on the phone",
         [] {
             world w = synced({A});
             fakeEvent& ev = w.server[hrefOf(A)];
             ev.fit = eventFit::skipped;
             ev.reason = "it repeats (RRULE)";
             ev.content = 9;
             ev.etag = w.newTag();
             return w;
         },
         {"remove " + shown(A)}, 1},
        {"a timed event keeps its date in another zone", [] { return timed("\"t1\"", 555, T2); }, {}, 0},
        {"a timed event the server rewrote keeps its date", [] { return timed("\"t2\"", 555, T2); },
         {record("/cal/t.ics", T1)}, 0},
        {"a timed event moved on the phone takes its new date", [] { return timed("\"t2\"", 556, T2); },
         {"replace " + shown(T1) + " by " + shown(T2)}, 0},
        {"our event rewritten by the server", [] { world w = synced({A}); w.server[hrefOf(A)].etag = "\"new\""; return w; },
         {record(hrefOf(A), A)}, 0},
        {"a PUT answered without an ETag", [] { world w = synced({A}); w.state.items[0].etag.clear(); return w; },
         {record(hrefOf(A), A)}, 0},
        {"a date that is no day stays in the diary", [] { world w = synced({A}); w.diary.push_back(X); return w; }, {}, 1},
        {"a full diary leaves the 100th on the server",
         [] { world w = synced(fullDiary()); w.phoneEvent("p", P); return w; }, {}, 1},
        {"a full diary that lost one takes one",
         [] { world w = synced(fullDiary()); w.removeFromDiary(fullDiary()[5]); w.phoneEvent("p", P); return w; },
         {"delete " + hrefOf(fullDiary()[5]) + " if \"6\"", "add " + shown(P)}, 0},
        {"a DELETE refused once: the ETag fetched again",
         [] {
             world w = synced({A});
             w.removeFromDiary(A);
             w.server[hrefOf(A)].etag = "W/\"weak\"";
             w.refused[hrefOf(A)] = 1;
             return w;
         },
         {"delete " + hrefOf(A) + " if W/\"weak\""}, 0},
        {"a DELETE refused three times: the content decides",
         [] {
             world w = synced({A});
             w.removeFromDiary(A);
             w.server[hrefOf(A)].etag = "W/\"weak\"";
             // At preconditionTries refusals the ETag is no longer trusted, and the delete goes
             // out with no condition.
             w.refused[hrefOf(A)] = preconditionTries;
             return w;
         },
         {"delete " + hrefOf(A) + " always"}, 0},
        {"the UID an entry would take is another event's",
         [] { world w; w.diary = {B}; w.event(hrefOf(B), eventUid(B, 1), C); return w; },
         {"add " + shown(C), put(B, 2)}, 0},
    };
    for (const planRow& row : rows) {
        SCOPED_TRACE(row.name);
        world w = row.before();
        const syncPlan plan = planSync(inputOf(w));
        EXPECT_EQ(describeAll(plan), row.actions) << "planned:" << joined(describeAll(plan));
        EXPECT_EQ(plan.notices.size(), row.notices) << joined(plan.notices);
        // Each planned action is applied and recorded as a successful sync would; a second plan
        // must then be empty, and unless the plan waits for room, both sides must hold the same
        // entries.
        for (const syncAction& a : plan.actions) EXPECT_TRUE(perform(&w, a)) << describe(a);
        const syncPlan again = planSync(inputOf(w));
        EXPECT_TRUE(again.actions.empty()) << "a second sync would still:" << joined(describeAll(again));
        if (!plan.waitsForRoom) {
            EXPECT_EQ(diaryEntries(w), serverEntries(w));
        }
        // The state saved and read back plans the same.
        syncState back;
        std::string why;
        // The state must survive formatSyncState and parseSyncState and still plan nothing.
        ASSERT_TRUE(parseSyncState(formatSyncState(w.state), &back, &why)) << why;
        w.state = back;
        EXPECT_TRUE(planSync(inputOf(w)).actions.empty());
    }
}

// The first VEVENT of a calendar's text; the caller frees *root.
icalcomponent* eventIn(const std::string& body, icalcomponent** root) {
    std::string why;
    *root = parseCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n", &why);
    // Null when the text fails to parse or holds no VEVENT; *root is set either way, so the caller
    // frees it only when it is non-null.
    if (!*root) return nullptr;
    for (icalcomponent* c : calendarComponents(*root))
        if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) return c;
    return nullptr;
}

// A server may rewrite the event we sent: our hash of it must see the same
// event through its new bytes, and a change that moves the entry.
TEST(SyncPlan, ContentHashSeesThroughARewrite) {
    const entry e = E(24, 12, 2026, "Christmas Eve", "at Ann's, bring the cake; and wine");
    icalcomponent* ours = eventOfEntry(e, 1, 0);
    ASSERT_NE(ours, nullptr);
    char* text = icalcomponent_as_ical_string_r(ours);
    icalcomponent* root = nullptr;
    icalcomponent* back = eventIn(text, &root);
    icalmemory_free_buffer(text);
    ASSERT_NE(back, nullptr);
    // A round trip through our own text must give the hash of the entry itself.
    EXPECT_EQ(eventContentHash(back), entryContentHash(e)) << "the same event through its text";
    icalcomponent_free(root);
    icalcomponent_free(ours);

    const std::string start = "DTSTART;VALUE=DATE:20261224\r\n";
    const std::string texts = "SUMMARY:Christmas Eve\r\nDESCRIPTION:at Ann's\\, bring the cake\\; and wine\r\n";
    // The first row changes only property order, DTSTAMP, line folding, an X- property, an alarm,
    // and DURATION in place of DTEND, and must hash the same; each other row changes something
    // that changes the entry or how it fits.
    const struct {
        const char* name;
        std::string body;
        bool same;
    } rows[] = {
        {"other order, stamp, folding and X- properties",
         "BEGIN:VEVENT\r\nX-SERVER:1\r\nDTSTAMP:20300101T000000Z\r\nDESCRIPTION:at Ann's\\, bring the\r\n  cake\\; and wine\r\n"
         "UID:x\r\nSUMMARY:Christmas Eve\r\n" + start + "DURATION:P1D\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
         "TRIGGER:-PT15M\r\nDESCRIPTION:r\r\nEND:VALARM\r\nEND:VEVENT\r\n",
         true},
        {"another summary", "BEGIN:VEVENT\r\nUID:x\r\n" + start + "SUMMARY:Christmas\r\nDESCRIPTION:at Ann's\\, bring the cake\\; and wine\r\nEND:VEVENT\r\n", false},
        {"another day", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20261225\r\n" + texts + "END:VEVENT\r\n", false},
        {"a time of day", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20261224T000000\r\n" + texts + "END:VEVENT\r\n", false},
        {"made to repeat", "BEGIN:VEVENT\r\nUID:x\r\n" + start + texts + "RRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n", false},
        {"cancelled", "BEGIN:VEVENT\r\nUID:x\r\n" + start + texts + "STATUS:CANCELLED\r\nEND:VEVENT\r\n", false},
    };
    for (const auto& row : rows) {
        icalcomponent* r = nullptr;
        icalcomponent* ev = eventIn(row.body, &r);
        ASSERT_NE(ev, nullptr) << row.name;
        EXPECT_EQ(eventContentHash(ev) == entryContentHash(e), row.same) << row.name;
        icalcomponent_free(r);
    }
    // Two zones at the same wall time are two starts.
    icalcomponent *r1 = nullptr, *r2 = nullptr;
    icalcomponent* inParis = eventIn("BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Europe/Paris:20261224T233000\r\n" + texts + "END:VEVENT\r\n", &r1);
    icalcomponent* inLima = eventIn("BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=America/Lima:20261224T233000\r\n" + texts + "END:VEVENT\r\n", &r2);
    ASSERT_TRUE(inParis && inLima);
    // The same wall time in Paris and in Lima is two different instants, so the hashes must
    // differ.
    EXPECT_NE(eventContentHash(inParis), eventContentHash(inLima));
    icalcomponent_free(r1);
    icalcomponent_free(r2);
}

unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback; text that is not a number reads as 0.
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

const unsigned long kDefaultSeed = 20261218;

std::map<std::string, int> counts(const std::multiset<std::string>& s) {
    std::map<std::string, int> out;
    for (const std::string& v : s) ++out[v];
    return out;
}
std::map<std::string, int> counts(const std::vector<entry>& v) {
    std::map<std::string, int> out;
    for (const entry& e : v) ++out[shown(e)];
    return out;
}
// Zero for a value that is absent, so the bounds below compare counts without inserting keys.
int at(const std::map<std::string, int>& m, const std::string& k) {
    const auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
}

// A random last sync, then changes on both sides: removals, edits, ETags
// rewritten, additions from a small pool so that equal entries meet, an
// event that does not fit and a date that is no day. *added collects the
// entries added or edited in on either side.
world randomWorld(std::mt19937& rng, std::set<std::string>* added, bool* lost) {
    // Few values, so that equal entries and the same edit on both sides meet.
    static const char* const names[] = {"Dentist", "Gym", "Call Ann"};
    // Day 1 or 2 of March 2026, one of three names, with or without a note: 12 possible entries,
    // so equal entries and equal edits happen often.
    const auto pick = [&rng]() { return E(1 + int(rng() % 2), 3, 2026, names[rng() % 3], rng() % 2 ? "" : "note"); };
    std::vector<entry> base;
    // Between 0 and 8 entries are synced before the changes.
    for (int n = int(rng() % 9); n > 0; --n) base.push_back(pick());
    world w = synced(base);
    w.putAnswersEtag = rng() % 3 != 0;
    for (pairedItem& it : w.state.items)
        if (rng() % 6 == 0) it.etag.clear();  // a PUT that gave none
    const std::vector<pairedItem> items = w.state.items;
    for (const pairedItem& it : items) {
        // Each paired item has a 1 in 8 chance each of being removed in the diary, deleted on the
        // server, edited in the diary, edited on the server, or having its tag rewritten; three in
        // eight stay as they were.
        switch (rng() % 8) {
        case 0: w.removeFromDiary(it.e); break;
        case 1: w.server.erase(it.href); break;
        case 2: {
            const entry e = pick();
            w.removeFromDiary(it.e);
            w.diary.push_back(e);
            added->insert(shown(e));
            break;
        }
        case 3: {
            const entry e = pick();
            w.editOnServer(it.href, e);
            added->insert(shown(e));
            break;
        }
        case 4: w.server[it.href].etag = w.newTag(); break;
        default: break;
        }
    }
    for (int n = int(rng() % 3); n > 0; --n) {
        const entry e = pick();
        w.diary.push_back(e);
        added->insert(shown(e));
    }
    for (int n = int(rng() % 3); n > 0; --n) {
        const entry e = pick();
        // The UID is built from the tag count before phoneEvent takes a new tag, so successive
        // phone events never share a name.
        w.phoneEvent(("phone-" + std::to_string(w.tags)).c_str(), e);
        added->insert(shown(e));
    }
    if (rng() % 4 == 0) w.server["/cal/rep.ics"] = fakeEvent{"rep", "\"rep\"", eventFit::skipped, entry(), "repeats", 7, false};
    if (rng() % 4 == 0) w.diary.push_back(X);
    // Shuffled so that the diary's order no longer matches the state's.
    std::shuffle(w.diary.begin(), w.diary.end(), rng);
    *lost = rng() % 6 == 0;
    // In one world in six the state is wiped, as if the sync had never run.
    if (*lost) w.state = syncState();
    return w;
}

// Syncs until nothing is left to do; false when that takes more than a few.
bool finish(world* w) {
    // At most four rounds; false as soon as an action is refused, or if work is still planned
    // after the fourth round.
    for (int round = 0; round < 4; ++round) {
        const syncPlan p = planSync(inputOf(*w));
        if (p.actions.empty()) return true;
        for (const syncAction& a : p.actions)
            if (!perform(w, a)) return false;
    }
    return false;
}

TEST(SyncPlan, CutAnywhereTheNextSyncFinishesTheWork) {
    const unsigned long seed = envNumber("QUORB_SEED", kDefaultSeed);
    // Each world is cut after every action of its plan: a few dozen worlds
    // meet every row of the tables many times over.
    const unsigned long worlds = envNumber("QUORB_SYNC_WORLDS", 80);
    // The seed is printed, so that a failure can be run again with QUORB_SEED.
    std::printf("sync plan seed %lu (QUORB_SEED=N tries another), %lu worlds (QUORB_SYNC_WORLDS)\n", seed, worlds);
    std::fflush(stdout);
    std::mt19937 rng(seed);
    for (unsigned long round = 0; round < worlds; ++round) {
        std::set<std::string> added;
        bool lost = false;
        const world start = randomWorld(rng, &added, &lost);
        const auto before = counts(start.diary);
        const auto beforeServer = counts(serverEntries(start));
        const syncPlan plan = planSync(inputOf(start));
        const std::string planned = joined(describeAll(plan));
        // Cut after k actions: the k-th done and saved, or done and not yet saved.
        for (size_t k = 0; k <= plan.actions.size(); ++k) {
            for (const bool savedLast : {true, false}) {
                // With every action done, there is no next action that could be left unsaved.
                if (!savedLast && k == plan.actions.size()) continue;
                SCOPED_TRACE("seed " + std::to_string(seed) + ", world " + std::to_string(round) + ", cut after " +
                             std::to_string(k) + (savedLast ? "" : " and one more unsaved") + ", plan:" + planned);
                world w = start;
                // The first k actions are done and saved; when savedLast is false, action k is
                // also done but kept out of the state.
                for (size_t i = 0; i < k; ++i) ASSERT_TRUE(perform(&w, plan.actions[i]));
                if (!savedLast) {
                    ASSERT_TRUE(perform(&w, plan.actions[k], false));
                }
                // The saved state, as the next sync reads it.
                std::string why;
                // The state is read back from its saved text in place, so the next sync sees only
                // what the text holds.
                ASSERT_TRUE(parseSyncState(formatSyncState(w.state), &w.state, &why)) << why;
                ASSERT_TRUE(finish(&w)) << "no end to the syncs";

                const auto diaryNow = counts(diaryEntries(w));
                const auto serverNow = counts(serverEntries(w));
                EXPECT_EQ(diaryNow, serverNow) << "the sides differ";
                const auto removed = counts(w.removedTxt);
                const auto deleted = counts(w.deleted);
                std::set<std::string> values;
                // Every value seen on either side before, or in the diary now, is checked.
                for (const auto& m : {before, beforeServer, diaryNow}) for (const auto& v : m) values.insert(v.first);
                for (const std::string& v : values) {
                    const int d = at(before, v), s = at(beforeServer, v), now = at(diaryNow, v);
                    // Nothing doubled: no side holds it more often than either held it.
                    EXPECT_LE(now, std::max(d, s)) << v;
                    // Nothing lost: what leaves a side is recorded as removed, or deleted.
                    if (v != shown(X)) {
                        EXPECT_GE(now + at(removed, v), d) << v;
                        EXPECT_GE(at(serverNow, v) + at(deleted, v), s) << v;
                    }
                    // Nothing removed comes back: an entry no one added is
                    // where both sides still hold it, at most.
                    if (!lost && !added.count(v)) {
                        EXPECT_LE(now, std::min(d, s)) << v;
                    }
                }
                // What does not fit is never touched.
                if (start.server.count("/cal/rep.ics")) {
                    EXPECT_EQ(w.server.count("/cal/rep.ics"), 1u);
                }
            }
        }
        // Stops at the first failing world, so the output holds one seed and one plan to follow.
        if (HasFailure()) return;
    }
}

}  // namespace
