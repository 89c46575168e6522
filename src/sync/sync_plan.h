// sync_plan.h: one two-way sync of the diary with a calendar, decided
// before anything is done: a pure function from the diary now, the server's
// events now and the state of the last sync (sync_state.h) to a list of
// actions, which the caller performs one by one. Nothing here touches the
// network or a file.
//
// Each item is looked at through three facts, as vdirsyncer's status-based
// sync does: is it in the diary, on the server, in the state, and has the
// server's side changed since the state. The server's side changed when
// neither its ETag nor its content (eventContentHash, so a server that
// rewrote our event's bytes changes nothing) is what the state holds. The
// diary's side has no "changed": an entry has no identity beyond its bytes,
// so an edit there is a removal and an addition. For an item in the state:
//
//   diary    server                  action
//   -----    ------                  ------
//   there    same                    none (a new ETag or content is recorded)
//   there    changed, fits           replace the entry (the old one to removed.txt)
//   there    changed, does not fit   remove the entry (to removed.txt); the event is named, untouched
//   there    gone                    remove the entry (to removed.txt)
//   gone     same                    DELETE, If-Match the ETag known
//   gone     changed, fits           add the event's entry: an edit beats a removal
//   gone     changed, does not fit   forget the pair; the event is named, untouched
//   gone     gone                    forget the pair
//
// and for what is in no state:
//
//   in the diary only                PUT a new event (If-None-Match: *)
//   on the server only, fits         add its entry
//   on the server only, does not fit name it; never touched, never deleted
//
// Before anything is added to either side, every entry about to go to the
// server is paired with an event about to come to the diary that holds the
// same date, name and description (one to one, so two equal entries are two
// events): such a pair is only recorded. That is what keeps a first sync, a
// lost state, the same edit made on both sides, and a sync cut off anywhere
// from doubling anything. Both sides changed keeps both: the diary's new
// entry goes up and the server's comes down.
//
// The diary takes the server's entries while it has room (diaryCapacity):
// one more is named and stays on the server, in no state, to come in once
// there is room. An entry whose date is no day of the calendar is named and
// stays in the diary. A timed event's entry keeps the date the state fixed
// for it as long as the event's content does not change, whatever the time
// zone is now.
//
// A sync cut off anywhere. The caller saves the state after each action
// that succeeds (recordDone), and only then; an action carries the state's
// change with it. So a cut leaves at most one action done on one side but
// not in the state, and the next plan sees that as a change on that side:
//   - a PUT done, not recorded: the entry and the new event are one by
//     content, so they are paired, not sent again;
//   - an entry added or replaced, not recorded: likewise, paired by content;
//   - a DELETE done, not recorded: gone from both sides, the pair forgotten;
//   - an entry removed, not recorded: gone from both, forgotten; or, for a
//     replacement cut between its two halves, a server edit against a
//     removal, which adds the edited entry: the replacement finished;
//   - a pair, a forgotten pair, a new ETag: changes of the state alone,
//     the same when done twice.
// Nothing done is done again, nothing half done is lost, and a removal is
// never undone: what was removed on one side and recorded is removed from
// the other by the next plan, whichever action the cut fell after. (Only a
// lost state cannot tell a removal from an addition on the other side:
// then the removed item comes back, once, and nothing is doubled.)
//
// A write refused by 412 (Precondition Failed): the caller fetches that
// event again, counts the refusal in `refused` and plans again; after
// preconditionTries refusals of one address whose content is still what the
// state holds (a compressing proxy's weak ETags never match), its DELETE
// goes without If-Match. A PUT answered without a strong ETag is fetched for
// its ETag; where none comes, the state keeps "" and the next plan compares
// content. A PUT of a new event whose address is taken is refused by
// If-None-Match; the event there is then fetched and paired or not by
// content, and the entry goes to a free UID.
//
// The sync token is the caller's: saved only once every action of a plan
// succeeded, and not while an event waits for room (waitsForRoom), since a
// listing of changes since it would not name events the state lacks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "diary.h"
#include "entry_event.h"
#include "sync_state.h"

// Refusals (412) of one address after which the content alone decides.
constexpr int preconditionTries = 3;

// One event of the calendar as the caller read it.
struct serverEvent {
    std::string href;          // its address (path), as the state keeps it
    std::string etag;          // as the server gave it; "" none
    std::string uid;           // its UID; "" none
    bool fetched = false;      // its content was read: the fields below hold
    eventFit fit = eventFit::ignored;  // what it is as an entry (entryOfEvent)
    entry mapped;              // its entry, when it fits
    std::string reason;        // why it does not fit, when skipped
    std::string shown;         // the event as a line names it ("\"Dentist\" (DTSTART 20260307)")
    unsigned long long content = 0;  // eventContentHash
    bool timed = false;        // its start has a time of day
};

struct planInput {
    std::vector<entry> diary;          // the diary now, in its order
    std::vector<serverEvent> server;   // every event of the collection now (an event whose ETag is
                                       // the state's need not be fetched)
    syncState state;                   // the last sync's; empty when none or lost
    std::string collection;            // the collection's path, ending in '/': new events go there
    std::map<std::string, int> refused;  // address -> 412s met in this sync
};

enum class actionKind {
    putEvent,     // PUT `item`'s entry as a new event at item.href, If-None-Match: *
    deleteEvent,  // DELETE `href`, If-Match `etag` (none when "")
    addEntry,     // add item.e to the diary: the event at item.href
    removeEntry,  // remove `old` from the diary, to removed.txt
    replaceEntry, // remove `old` (to removed.txt) and add item.e, in one change
    record        // nothing to do on either side: the state alone changes
};

// How the state changes once an action succeeded.
enum class stateChange {
    setItem,    // `item` is the pair of item.href, new or replacing the one there
    dropItem    // the pair of `href` is forgotten
};

struct syncAction {
    actionKind kind = actionKind::record;
    stateChange change = stateChange::setItem;
    pairedItem item;       // setItem: the pair as it will be (item.etag "" for a PUT: the answer's)
    std::string href;      // deleteEvent, dropItem: the address
    std::string etag;      // deleteEvent: If-Match ("" for none)
    entry old;             // removeEntry, replaceEntry: the entry that goes
};

struct syncPlan {
    std::vector<syncAction> actions;   // in the order to perform them: removals first
    std::vector<std::string> notices;  // one line each for what stays where it is, and why
    bool waitsForRoom = false;         // an event stays on the server for want of room
};

// The plan of one sync; see the tables above. Pure: the same input gives
// the same plan.
syncPlan planSync(const planInput& in);

// Takes action `a`, just performed, into the state. `etag`: for a PUT, the
// ETag the server answered with or gave when fetched after ("" when none).
void recordDone(syncState* s, const syncAction& a, const std::string& etag = "");

// A hash of what makes an event an entry: its start (value and zone), its
// texts, and whatever makes it repeat or cancelled; not its DTSTAMP, its
// order of properties nor their folding, which servers rewrite freely.
unsigned long long eventContentHash(icalcomponent* event);
// eventContentHash of the event eventOfEntry makes of `e`; 0 when the
// entry's date is no day.
unsigned long long entryContentHash(const entry& e);
