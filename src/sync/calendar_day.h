// calendar_day.h: days of the Gregorian calendar, and how iCalendar writes
// them, for the export and the mapping between entries and events.
//
// A day is a myDate (diary.h) of years 1 to 9999 that the calendar has. The
// arithmetic here is our own and proleptic Gregorian throughout: libical 3.0
// counts leap years the Julian way before 1753 and cannot be handed a year
// past 3000 as an icaltimetype, and the diary has days on both sides. A date
// that is no day gets false or -1, never a crash.
#pragma once

#include <cstdint>

#include <libical/ical.h>

#include "diary.h"

// A day of the Gregorian calendar, in years 1 to 9999.
bool realDate(const myDate& d);
// The day after `d`, a day of the calendar, into *next; false after
// 31/12/9999, which has none.
bool nextDay(const myDate& d, myDate* next);
// Days from 1/1/1970 to `d` (negative before), for any year; `d` must be a
// day (realDate), else the count is of no use.
int64_t daysSinceEpoch(const myDate& d);
// A DATE property (DTSTART, DTEND) for a day of years 1 to 9999, written as
// YYYYMMDD with VALUE=DATE; the caller owns it. Asserts that `d` is a day.
icalproperty* dayProperty(icalproperty_kind kind, const myDate& d);
