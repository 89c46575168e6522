// calendar_day.cpp: days of the calendar, our own arithmetic.
#include "calendar_day.h"

#include <cassert>
#include <cstdio>

bool realDate(const myDate& d) {
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

bool nextDay(const myDate& d, myDate* next) {
    myDate n{d.day + 1, d.month, d.year};
    if (!realDate(n)) n = myDate{1, d.month + 1, d.year};
    if (!realDate(n)) n = myDate{1, 1, d.year + 1};
    if (!realDate(n)) return false;
    *next = n;
    return true;
}

int64_t daysSinceEpoch(const myDate& d) {
    // Counted in 400-year eras from 1 March of the year 0, so that the leap
    // day falls last in its year (Howard Hinnant's days_from_civil).
    const int64_t y = int64_t(d.year) - (d.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (d.month > 2 ? d.month - 3 : d.month + 9) + 2) / 5 + d.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// libical 3.0 cannot be handed a day past 3000 as an icaltimetype: it refuses
// them (icaltime_is_valid_time), leaving DTSTART:00000000T000000, and takes
// 1/1/1 made from icaltime_null_date for its null time (whose hour, minute
// and second are -1) and drops VALUE=DATE. A value parsed from the date's own
// text has neither limit, and libical writes and reads it back as is.
icalproperty* dayProperty(icalproperty_kind kind, const myDate& d) {
    assert(realDate(d) && "only a day of the calendar is written as a DATE");
    char digits[48];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", int(d.year), int(d.month), int(d.day));
    icalvalue* value = icalvalue_new_from_string(ICAL_DATE_VALUE, digits);
    assert(value && "a day of years 1 to 9999 is a DATE value");
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, value);
    return p;
}
