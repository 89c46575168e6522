// entry_event.cpp: the mapping, in libical's terms.
#include "entry_event.h"

#include <cstdio>
#include <cstring>

#include "calendar_day.h"
#include "event_uid.h"
#include "latin1_text.h"
#include "windows_zones.h"

namespace {

// RFC 5545 text takes no control character but the tab.
std::string icalText(std::string s) {
    for (char& c : s)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = ' ';
    return s;
}

std::string fieldUtf8(const char* field, int size) {
    return latin1ToUtf8(std::string(field, strnlen(field, size_t(size))));
}

std::string shownDate(const myDate& d) {
    char text[48];
    std::snprintf(text, sizeof text, "%d/%d/%04d", int(d.day), int(d.month), int(d.year));
    return text;
}

// The zone a TZID names: the calendar's own definition first, as the one the
// event was written with; nullptr when nothing knows it.
icaltimezone* zoneNamed(icalcomponent* event, const char* tzid) {
    for (icalcomponent* c = icalcomponent_get_parent(event); c; c = icalcomponent_get_parent(c))
        if (icaltimezone* z = icalcomponent_get_timezone(c, tzid)) return z;
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(tzid)) return z;
    if (const char* iana = ianaZoneOfWindows(tzid))
        if (icaltimezone* z = icaltimezone_get_builtin_timezone(iana)) return z;
    // libical's own prefixed names ("/freeassociation.sourceforge.net/...").
    return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

// The start as a local date and, for a timed event, "HH:MM" into *time.
// False with *reason when it cannot be told.
bool localStart(icalcomponent* event, icalproperty* start, myDate* day, std::string* time, std::string* reason) {
    icaltimetype t = icalproperty_get_dtstart(start);
    const myDate given{t.day, t.month, t.year};
    if (!realDate(given)) {
        *reason = "its start " + shownDate(given) + " is no day of the calendar in the years 1 to 9999";
        return false;
    }
    time->clear();
    if (t.is_date) {
        *day = given;
        return true;
    }
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60) {
        *reason = "its start time is no time of day";
        return false;
    }
    // Without a zone or "Z" the time is floating: the same wall time
    // wherever it is read, so it is already local.
    int hour = t.hour, minute = t.minute;
    myDate local = given;
    icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
    icaltimezone* zone = nullptr;
    if (tzid) {
        const char* name = icalparameter_get_tzid(tzid);
        zone = zoneNamed(event, name ? name : "");
        if (!zone) {
            *reason = std::string("its time zone \"") + (name ? name : "") +
                      "\" is not known: the calendar defines no such VTIMEZONE, and this system has no such zone";
            return false;
        }
    } else if (icaltime_is_utc(t)) {
        zone = icaltimezone_get_utc_timezone();
    }
    if (zone) {
        // Our own count of seconds, not icaltime_as_timet: libical's is
        // Julian before 1753 and knows no year past 2037 on every build.
        int daylight = 0;
        const int offset = icaltimezone_get_utc_offset(zone, &t, &daylight);
        const time_t at = time_t(daysSinceEpoch(given) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - offset);
        struct tm tm {};
        if (!localtime_r(&at, &tm)) {
            *reason = "its start cannot be told in local time";
            return false;
        }
        local = myDate{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
        hour = tm.tm_hour;
        minute = tm.tm_min;
        if (!realDate(local)) {
            *reason = "its start falls on " + shownDate(local) + " here, outside the years 1 to 9999";
            return false;
        }
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    *day = local;
    *time = text;
    return true;
}

}  // namespace

icalcomponent* eventOfEntry(const entry& e, int occurrence, time_t stamp) {
    if (!realDate(e.date)) return nullptr;
    icalcomponent* ev = icalcomponent_new_vevent();
    icalcomponent_add_property(ev, icalproperty_new_uid(eventUid(e, occurrence).c_str()));
    icalcomponent_add_property(
        ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(ev, dayProperty(ICAL_DTSTART_PROPERTY, e.date));
    // Our own next day, not icaltime_adjust: libical counts leap years the
    // Julian way before 1753 (29/2/1700 would follow 28/2/1700).
    myDate next;
    if (nextDay(e.date, &next))
        icalcomponent_add_property(ev, dayProperty(ICAL_DTEND_PROPERTY, next));
    else
        icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_string("P1D")));
    icalcomponent_add_property(ev, icalproperty_new_summary(icalText(fieldUtf8(e.name, mx)).c_str()));
    if (e.desc[0] != '\0')
        icalcomponent_add_property(ev, icalproperty_new_description(icalText(fieldUtf8(e.desc, mx2)).c_str()));
    return ev;
}

eventFit entryOfEvent(icalcomponent* component, entry* out, std::string* reason) {
    if (icalcomponent_isa(component) != ICAL_VEVENT_COMPONENT) return eventFit::ignored;
    // A repetition would have to be cut to one day: the diary has no rule.
    if (icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY)) {
        *reason = "it repeats (RRULE), and a diary entry is one day";
        return eventFit::skipped;
    }
    if (icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY)) {
        *reason = "it repeats (RDATE), and a diary entry is one day";
        return eventFit::skipped;
    }
    if (icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY)) {
        *reason = "it is one occurrence of a repeating event (RECURRENCE-ID)";
        return eventFit::skipped;
    }
    if (icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED) {
        *reason = "it was cancelled (STATUS:CANCELLED)";
        return eventFit::skipped;
    }
    icalproperty* start = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
    if (!start) {
        *reason = "it has no start (DTSTART)";
        return eventFit::skipped;
    }
    entry e;
    std::string time;
    if (!localStart(component, start, &e.date, &time, reason)) return eventFit::skipped;
    const char* summary = icalcomponent_get_summary(component);
    const char* description = icalcomponent_get_description(component);
    if (!takeText(summary ? summary : "", "summary", e.name, mx, reason)) return eventFit::skipped;
    if (!takeText(description ? description : "", "description", e.desc, mx2, reason)) return eventFit::skipped;
    if (!time.empty()) {
        // The time goes first where the field has room for it; the
        // description alone is never given up for it.
        const size_t had = strnlen(e.desc, mx2);
        const std::string timed = time + (had ? " " : "") + std::string(e.desc, had);
        if (timed.size() <= size_t(mx2 - 1)) {
            std::memset(e.desc, 0, sizeof e.desc);
            std::memcpy(e.desc, timed.data(), timed.size());
        }
    }
    *out = e;
    return eventFit::fits;
}

bool sameAsEvent(const entry& e, icalcomponent* event) {
    entry mapped;
    std::string reason;
    return entryOfEvent(event, &mapped, &reason) == eventFit::fits && sameEntry(e, mapped);
}
