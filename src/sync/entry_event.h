// entry_event.h: one diary entry as one iCalendar event, and back.
//
// Entry to event: one all-day VEVENT, DTSTART;VALUE=DATE the entry's day and
// DTEND the next (DURATION:P1D for 31/12/9999, which has no next day), no
// time zone; SUMMARY the name, DESCRIPTION the description (none when
// empty), control characters but the tab written as blanks, as RFC 5545
// text takes none; the UID of event_uid.h. An entry whose date is no day
// of the calendar cannot be an event.
//
// Event to entry: an all-day event is an entry of its first day. A timed
// event is an entry of its start's local date (this process's TZ), its start
// time "HH:MM" before the description where both fit in the field. The
// start's zone is the calendar's own VTIMEZONE of that TZID, else a zone of
// this system by that name, else the Windows zone of that name
// (windows_zones.h); a "Z" time is UTC, a time without either is taken as
// local already. Its end, however far, changes nothing.
// What the diary cannot hold is never cut but refused with a reason the
// caller prints after the event's name: a repeating event (RRULE, RDATE, or
// one occurrence of one, RECURRENCE-ID), a cancelled one, no start, a start
// in an unknown zone or outside years 1 to 9999, and texts that latin1_text.h
// refuses ("the summary has 25 characters; the diary holds at most 19").
// To-dos and journals are no events: they are ignored, without a reason.
//
// Nothing here owns a component it is handed; what eventOfEntry returns is
// the caller's to free.
#pragma once

#include <ctime>
#include <string>

#include <libical/ical.h>

#include "diary.h"

// The event of entry `e`, the `occurrence`-th of the entries equal to it in
// diary order (1 for the first), stamped `stamp` (DTSTAMP, in UTC). nullptr
// when the entry's date is no day of the calendar.
icalcomponent* eventOfEntry(const entry& e, int occurrence, time_t stamp);

// What became of a component read from a calendar.
enum class eventFit {
    fits,     // *out holds its entry
    skipped,  // the diary cannot hold it: *reason says why
    ignored   // no event (a to-do, a journal, a time zone): nothing to say
};
// The entry of `component`, a VEVENT inside the VCALENDAR whose VTIMEZONEs
// its times may name. *out is left as it was unless the event fits.
eventFit entryOfEvent(icalcomponent* component, entry* out, std::string* reason);

// Whether `e` and the event are one: the event fits as an entry with the same
// date, name and description (sameEntry).
bool sameAsEvent(const entry& e, icalcomponent* event);
