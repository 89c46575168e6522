// text.h: the command line's texts and dates, between UTF-8 and the diary.
//
// The diary file holds Latin-1, one byte per character; the command line
// speaks UTF-8 both ways. Whatever the file cannot hold is refused with a
// reason, never cut or changed (latin1_text.h, in the sync library, which
// the calendar import shares): a date that is malformed or not in the
// calendar likewise. A search folds both sides through one table of
// our own over the 256 Latin-1 bytes, the same under every locale.
#pragma once

#include <string>

#include "calendar_day.h"  // realDate
#include "diary.h"
#include "latin1_text.h"   // utf8ToLatin1, takeText, shared with the calendar import

// "D/M/YYYY": day and month one or two digits, the year exactly four
// ("0026" for the year 26). False for anything else, with *hint set when the
// text is such a date but for the year's length ("7/3/26"), else emptied.
bool parseDate(const std::string& text, myDate* d, std::string* hint);
// "YYYY-MM-DD": exactly four, two and two digits, a day of the calendar
// (realDate). False for anything else.
bool parseIsoDay(const std::string& text, myDate* d);
// "D/M/YYYY" as listed: day and month unpadded, a year of 0 to 9999 with
// four digits ("7/3/0026"), any other year as it is.
std::string dateText(const myDate& d);
// A field's text as UTF-8, up to its NUL.
std::string fieldText(const char* field, int size);

// The Latin-1 text folded for a search: ASCII letters to lower case, accented
// letters to their base letters, Æ æ to "ae", ß to "ss", Þ þ to "th", Ð ð to
// "d"; every other byte as it is. The result may be longer than the text.
std::string foldForSearch(const std::string& latin1);
// Whether the folded field holds the already folded needle; an empty needle
// is found in every field.
bool holdsText(const std::string& latin1Field, const std::string& foldedNeedle);
