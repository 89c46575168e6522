// export.h: the diary in the formats other programs read, all in UTF-8 and
// in the diary's order (calendar order).
//
//   iCalendar (RFC 5545), through libical: one all-day VEVENT per entry with
//     a UID that stays the same from export to export for the same entry
//     (its date, name and description, and which of equal entries it is).
//     DTSTART;VALUE=DATE:YYYYMMDD for every day of years 1 to 9999, DTEND
//     the next day, or DURATION:P1D for 31/12/9999, which has none.
//     An entry whose date is no day of the calendar cannot be an event: it
//     is left out, and its number is handed back for the caller to name.
//   CSV (RFC 4180): a header line, CRLF line ends, quotes where needed; a
//     cell that begins with = + - @, a tab or a carriage return gets an
//     apostrophe before it, so that a spreadsheet shows it as text.
//   JSON: an array of objects; day, month and year as numbers, and the day
//     as "date": "YYYY-MM-DD", or null for a date that is no day.
//   Markdown: a heading per year and per month, a line per entry.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "diary.h"

std::string exportCsv(const organiser& o);
std::string exportJson(const organiser& o);
std::string exportMarkdown(const organiser& o);
// `now` is the export's time stamp (DTSTAMP); *skipped gets the numbers of
// the entries left out.
std::string exportIcs(const organiser& o, time_t now, std::vector<int>* skipped);
