// sync_plan.cpp: the tables of sync_plan.h, in three passes: the state's
// items against both sides, then what is new on each side paired by
// content, then what is left added to the side that lacks it.
#include "sync_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>

#include "calendar_day.h"
#include "event_uid.h"

namespace {

// Date, name and description as one key: the equality of sameEntry.
std::string keyOf(const entry& e) {
    char date[48];
    std::snprintf(date, sizeof date, "%d/%d/%d\n", int(e.date.day), int(e.date.month), int(e.date.year));
    return date + std::string(e.name, strnlen(e.name, mx)) + '\n' + std::string(e.desc, strnlen(e.desc, mx2));
}

std::string shownEntry(const entry& e) {
    char date[48];
    std::snprintf(date, sizeof date, "%d/%d/%04d ", int(e.date.day), int(e.date.month), int(e.date.year));
    return date + latin1ToUtf8(std::string(e.name, strnlen(e.name, mx)));
}

std::string shownEvent(const serverEvent& ev) { return ev.shown.empty() ? ev.href : ev.shown; }

// An event on its way to the diary.
struct incoming {
    const serverEvent* ev;
    const pairedItem* was;  // its pair in the state, or null for a new event
    bool replaces;          // was->e is in the diary and goes
};

pairedItem pairOf(const serverEvent& ev, const entry& e, int occurrence) {
    pairedItem it;
    it.e = e;
    it.occurrence = occurrence;
    it.uid = ev.uid;
    it.href = ev.href;
    it.etag = ev.etag;
    it.content = ev.content;
    it.timed = ev.timed;
    return it;
}

void fnv(unsigned long long* h, const char* s) {
    static const unsigned char end = 0xFF;  // an end no text byte makes
    *h = fnvMore(fnvMore(*h, s, s ? std::strlen(s) : 0), &end, 1);
}

}  // namespace

syncPlan planSync(const planInput& in) {
    syncPlan plan;
    std::vector<syncAction> later;  // after every removal: additions may need their room
    const std::vector<pairedItem>& items = in.state.items;

    std::map<std::string, const serverEvent*> byHref;
    for (const serverEvent& ev : in.server) byHref[ev.href] = &ev;

    // The diary against the state: equal entries pair with the state's items
    // of that entry, the first occurrences first; the rest of either is new
    // in the diary or gone from it.
    std::map<std::string, std::vector<size_t>> itemsOfKey;
    for (size_t i = 0; i < items.size(); ++i) itemsOfKey[keyOf(items[i].e)].push_back(i);
    for (auto& k : itemsOfKey)
        std::stable_sort(k.second.begin(), k.second.end(), [&](size_t a, size_t b) {
            return items[a].occurrence < items[b].occurrence;
        });
    std::map<std::string, int> diaryCount;
    std::vector<int> occurrence(in.diary.size());
    for (size_t i = 0; i < in.diary.size(); ++i) occurrence[i] = ++diaryCount[keyOf(in.diary[i])];
    std::vector<bool> inDiary(items.size(), false);
    std::map<std::string, int> pairedCount;
    for (const auto& k : itemsOfKey) {
        const size_t n = std::min(k.second.size(), size_t(diaryCount[k.first]));
        for (size_t j = 0; j < n; ++j) inDiary[k.second[j]] = true;
        pairedCount[k.first] = int(n);
    }
    std::map<std::string, std::deque<size_t>> newInDiary;  // key -> diary indices, in diary order
    std::vector<size_t> newOrder;
    for (size_t i = 0; i < in.diary.size(); ++i) {
        const std::string key = keyOf(in.diary[i]);
        if (occurrence[i] > pairedCount[key]) {
            newInDiary[key].push_back(i);
            newOrder.push_back(i);
        }
    }

    int diarySize = int(in.diary.size());
    std::vector<incoming> arriving;
    std::set<std::string> known;  // addresses in the state
    const auto removeFromDiary = [&](const pairedItem& it) {
        syncAction a;
        a.kind = actionKind::removeEntry;
        a.change = stateChange::dropItem;
        a.href = it.href;
        a.old = it.e;
        plan.actions.push_back(a);
        --diarySize;
    };
    const auto forget = [&](const std::string& href) {
        syncAction a;
        a.kind = actionKind::record;
        a.change = stateChange::dropItem;
        a.href = href;
        plan.actions.push_back(a);
    };

    // Pass 1: the state's items, by the first table.
    for (size_t i = 0; i < items.size(); ++i) {
        const pairedItem& it = items[i];
        known.insert(it.href);
        const auto found = byHref.find(it.href);
        const serverEvent* ev = found == byHref.end() ? nullptr : found->second;
        if (!ev) {
            if (inDiary[i])
                removeFromDiary(it);
            else
                forget(it.href);
            continue;
        }
        const bool sameTag = !ev->etag.empty() && ev->etag == it.etag;
        const bool sameContent = ev->fetched && ev->content == it.content;
        // Unread, the caller took it as the state's; changed only in ways
        // that give the same entry, it is the same to the diary.
        const bool same = sameTag || sameContent || !ev->fetched ||
                          (ev->fit == eventFit::fits && sameEntry(ev->mapped, it.e));
        if (same) {
            const bool noted = ev->etag == it.etag && (!ev->fetched || ev->content == it.content);
            if (inDiary[i]) {
                if (!noted) {
                    syncAction a;
                    a.kind = actionKind::record;
                    a.item = it;
                    a.item.etag = ev->etag;
                    if (ev->fetched) a.item.content = ev->content;
                    later.push_back(a);
                }
            } else {
                syncAction a;
                a.kind = actionKind::deleteEvent;
                a.change = stateChange::dropItem;
                a.href = it.href;
                a.etag = ev->etag;
                const auto tries = in.refused.find(it.href);
                if (tries != in.refused.end() && tries->second >= preconditionTries && sameContent) a.etag.clear();
                plan.actions.push_back(a);
            }
            continue;
        }
        if (ev->fit == eventFit::fits) {
            arriving.push_back(incoming{ev, &it, inDiary[i]});
            continue;
        }
        const std::string why = ev->fit == eventFit::skipped ? ev->reason : "it is no event";
        if (inDiary[i]) {
            removeFromDiary(it);
            plan.notices.push_back(shownEvent(*ev) + " changed on the server, and the diary cannot hold it: " + why +
                                   "; " + shownEntry(it.e) + " went to removed.txt");
        } else {
            forget(it.href);
            plan.notices.push_back(shownEvent(*ev) + " stays on the server: " + why);
        }
    }
    // ...and the server's events the state does not know.
    for (const serverEvent& ev : in.server) {
        if (known.count(ev.href) || !ev.fetched || ev.fit == eventFit::ignored) continue;
        if (ev.fit == eventFit::skipped)
            plan.notices.push_back(shownEvent(ev) + " stays on the server: " + ev.reason);
        else
            arriving.push_back(incoming{&ev, nullptr, false});
    }
    std::stable_sort(arriving.begin(), arriving.end(),
                     [](const incoming& a, const incoming& b) { return a.ev->href < b.ev->href; });

    // Pass 2: what arrives meets what is new in the diary; equal ones are
    // one. Pass 3: the rest is added, while the diary has room.
    for (const incoming& a : arriving) {
        const entry& e = a.ev->mapped;
        std::deque<size_t>& same = newInDiary[keyOf(e)];
        syncAction act;
        if (!same.empty()) {
            const size_t d = same.front();
            same.pop_front();
            act.kind = a.replaces ? actionKind::removeEntry : actionKind::record;
            if (a.replaces) {
                act.old = a.was->e;
                --diarySize;
            }
            act.item = pairOf(*a.ev, e, occurrence[d]);
            later.push_back(act);
            continue;
        }
        if (a.replaces) {
            act.kind = actionKind::replaceEntry;
            act.old = a.was->e;
        } else if (diarySize < diaryCapacity) {
            act.kind = actionKind::addEntry;
            ++diarySize;
        } else {
            plan.notices.push_back(shownEvent(*a.ev) + " stays on the server: the diary holds " +
                                   std::to_string(diaryCapacity) + " entries, and it is full");
            plan.waitsForRoom = true;
            if (a.was) forget(a.was->href);
            continue;
        }
        act.item = pairOf(*a.ev, e, ++diaryCount[keyOf(e)]);
        later.push_back(act);
    }
    // Entries new in the diary, not met by an event, go up under a UID and
    // address that nothing holds yet.
    std::set<std::string> uids, hrefs;
    for (const serverEvent& ev : in.server) {
        uids.insert(ev.uid);
        hrefs.insert(ev.href);
    }
    for (const pairedItem& it : items) {
        uids.insert(it.uid);
        hrefs.insert(it.href);
    }
    for (const size_t d : newOrder) {
        const entry& e = in.diary[d];
        std::deque<size_t>& left = newInDiary[keyOf(e)];
        if (std::find(left.begin(), left.end(), d) == left.end()) continue;  // met by an event
        if (!realDate(e.date)) {
            plan.notices.push_back(shownEntry(e) + " stays in the diary only: its date is no day of the calendar");
            continue;
        }
        syncAction act;
        act.kind = actionKind::putEvent;
        act.item.e = e;
        act.item.occurrence = occurrence[d];
        for (int k = occurrence[d];; ++k) {
            act.item.uid = eventUid(e, k);
            act.item.href = in.collection + act.item.uid + ".ics";
            if (!uids.count(act.item.uid) && !hrefs.count(act.item.href)) break;
        }
        uids.insert(act.item.uid);
        hrefs.insert(act.item.href);
        act.item.content = entryContentHash(e);
        later.push_back(act);
    }
    plan.actions.insert(plan.actions.end(), later.begin(), later.end());
    return plan;
}

void recordDone(syncState* s, const syncAction& a, const std::string& etag) {
    std::vector<pairedItem>& items = s->items;
    if (a.change == stateChange::dropItem) {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const pairedItem& it) { return it.href == a.href; }),
                    items.end());
        return;
    }
    pairedItem it = a.item;
    if (a.kind == actionKind::putEvent) it.etag = etag;
    for (pairedItem& have : items)
        if (have.href == it.href) {
            have = it;
            return;
        }
    items.push_back(it);
}

unsigned long long eventContentHash(icalcomponent* event) {
    unsigned long long h = fnvStart;
    fnv(&h, icalcomponent_kind_to_string(icalcomponent_isa(event)));
    static const icalproperty_kind kinds[] = {ICAL_DTSTART_PROPERTY,     ICAL_SUMMARY_PROPERTY, ICAL_DESCRIPTION_PROPERTY,
                                              ICAL_RRULE_PROPERTY,       ICAL_RDATE_PROPERTY,   ICAL_RECURRENCEID_PROPERTY,
                                              ICAL_STATUS_PROPERTY};
    for (const icalproperty_kind kind : kinds) {
        for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
             p = icalcomponent_get_next_property(event, kind)) {
            fnv(&h, icalproperty_kind_to_string(kind));
            fnv(&h, icalproperty_get_value_as_string(p));
            icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
            fnv(&h, tzid ? icalparameter_get_tzid(tzid) : "");
        }
    }
    return h;
}

unsigned long long entryContentHash(const entry& e) {
    icalcomponent* ev = eventOfEntry(e, 1, 0);
    if (!ev) return 0;
    const unsigned long long h = eventContentHash(ev);
    icalcomponent_free(ev);
    return h;
}
