// text.h: the command line's texts and dates, between UTF-8 and the diary.
//
// The diary file holds Latin-1, one byte per character; the command line
// speaks UTF-8 both ways. Whatever the file cannot hold is refused with a
// reason, never cut or changed: a character outside Latin-1, a control
// character (a line break or a tab would put the file's lines or the
// listing's columns out of step), a text longer than its field, a date that
// is malformed or not in the calendar.
#pragma once

#include <string>

#include "diary.h"

// UTF-8 as Latin-1 bytes into *out. False, with *problem, for text that is
// no valid UTF-8, holds a character outside Latin-1 or a control character.
bool utf8ToLatin1(const std::string& utf8, std::string* out, std::string* problem);

// Checks a name or description typed on the command line and puts it into
// `field` (size bytes, NUL-filled). False, with *problem naming `what`.
bool takeText(const std::string& utf8, const char* what, char* field, int size, std::string* problem);

// "D/M/Y": three whole numbers in decimal (leading zeros allowed), the year
// at most four digits. False for anything else.
bool parseDate(const std::string& text, myDate* d);
// "YYYY-MM-DD": exactly four, two and two digits, a day of the calendar
// (realDate). False for anything else.
bool parseIsoDay(const std::string& text, myDate* d);
// A day of the Gregorian calendar, in years 1 to 9999.
bool realDate(const myDate& d);
// "D/M/Y" without zero padding, as listed.
std::string dateText(const myDate& d);
// A field's text as UTF-8, up to its NUL.
std::string fieldText(const char* field, int size);
