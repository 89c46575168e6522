// export.cpp: iCalendar through libical; CSV, JSON and Markdown by hand,
// being a few lines each.
#include "export.h"

#include <libical/ical.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "text.h"

namespace {

std::string nameOf(const entry& e) { return fieldText(e.name, mx); }
std::string descOf(const entry& e) { return fieldText(e.desc, mx2); }

const char* const monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

std::string csvField(std::string s) {
    // A spreadsheet takes a cell that begins like a formula for one (and a
    // tab or carriage return can hide such a start): an apostrophe before it
    // makes it text, numbers too, as OWASP advises against CSV injection.
    if (!s.empty() && std::strchr("=+-@\t\r", s[0])) s.insert(0, 1, '\'');
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The day in ISO 8601 ("2026-12-24"), or null for a date that is no day.
std::string jsonDate(const myDate& d) {
    if (!realDate(d)) return "null";
    char text[16];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02d\"", int(d.year), int(d.month), int(d.day));
    return text;
}

// Backslashes before the characters Markdown would take as markup.
std::string markdownText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != '\0' && std::strchr("\\`*_[]<>|~&#", c)) out += '\\';
        out += c;
    }
    return out;
}

// RFC 5545 text takes no control character but the tab.
std::string icalText(std::string s) {
    for (char& c : s)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = ' ';
    return s;
}

// FNV-1a, 64 bits, of the entry's date and texts.
unsigned long long entryHash(const entry& e) {
    unsigned long long h = 14695981039346656037ULL;
    auto more = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ULL;
    };
    const int32_t date[3] = {e.date.day, e.date.month, e.date.year};
    more(date, sizeof date);
    more(e.name, strnlen(e.name, mx) + 1);
    more(e.desc, strnlen(e.desc, mx2));
    return h;
}

// The day after `d`, a day of the calendar; false after 31/12/9999.
bool nextDay(const myDate& d, myDate* next) {
    myDate n{d.day + 1, d.month, d.year};
    if (!realDate(n)) n = myDate{1, d.month + 1, d.year};
    if (!realDate(n)) n = myDate{1, 1, d.year + 1};
    if (!realDate(n)) return false;
    *next = n;
    return true;
}

// A DATE property (DTSTART, DTEND) for a day of years 1 to 9999. libical
// 3.0 cannot be handed such a day as an icaltimetype: it refuses years past
// 3000 (icaltime_is_valid_time), leaving DTSTART:00000000T000000, and takes
// 1/1/1 made from icaltime_null_date for its null time (whose hour, minute
// and second are -1) and drops VALUE=DATE. A value parsed from the date's
// own text has neither limit, and libical writes and reads it back as is.
icalproperty* dayProperty(icalproperty_kind kind, const myDate& d) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", int(d.year), int(d.month), int(d.day));
    icalvalue* value = icalvalue_new_from_string(ICAL_DATE_VALUE, digits);
    assert(value && "a day of years 1 to 9999 is a DATE value");
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, value);
    return p;
}

}  // namespace

std::string exportCsv(const organiser& o) {
    std::string out = "day,month,year,name,description\r\n";
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        out += csvField(std::to_string(e.date.day)) + "," + csvField(std::to_string(e.date.month)) + "," +
               csvField(std::to_string(e.date.year)) + "," + csvField(nameOf(e)) + "," + csvField(descOf(e)) + "\r\n";
    }
    return out;
}

std::string exportJson(const organiser& o) {
    if (o.eNum == 0) return "[]\n";
    std::string out = "[\n";
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        out += "  {\"day\": " + std::to_string(e.date.day) + ", \"month\": " + std::to_string(e.date.month) +
               ", \"year\": " + std::to_string(e.date.year) + ", \"date\": " + jsonDate(e.date) +
               ", \"name\": " + jsonString(nameOf(e)) + ", \"description\": " + jsonString(descOf(e)) + "}" + (i < o.eNum ? ",\n" : "\n");
    }
    return out + "]\n";
}

// The year as dates write it: four digits from 0 to 9999.
std::string yearText(int32_t year) {
    char text[16];
    std::snprintf(text, sizeof text, year >= 0 && year <= 9999 ? "%04d" : "%d", int(year));
    return text;
}

std::string exportMarkdown(const organiser& o) {
    std::string out = "# Quorb Organiser diary\n";
    bool first = true;
    int32_t year = 0, month = 0;
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        const bool newYear = first || e.date.year != year;
        if (newYear) out += "\n## " + yearText(e.date.year) + "\n";
        if (newYear || e.date.month != month) {
            const std::string m = e.date.month >= 1 && e.date.month <= 12 ? monthNames[e.date.month - 1]
                                                                           : "Month " + std::to_string(e.date.month);
            out += "\n### " + m + " " + yearText(e.date.year) + "\n\n";
        }
        first = false;
        year = e.date.year;
        month = e.date.month;
        out += "- " + dateText(e.date);
        if (e.name[0] != '\0') out += " **" + markdownText(nameOf(e)) + "**";
        if (e.desc[0] != '\0') out += ": " + markdownText(descOf(e));
        out += "\n";
    }
    return out;
}

std::string exportIcs(const organiser& o, time_t now, std::vector<int>* skipped) {
    icalcomponent* cal = icalcomponent_new_vcalendar();
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Quorb Organiser//quorb-diary " QUORB_VERSION "//EN"));
    icalcomponent_add_property(cal, icalproperty_new_calscale("GREGORIAN"));
    const icaltimetype stamp = icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone());
    // Equal entries are told apart by their turn, counted in diary order.
    std::map<unsigned long long, int> seen;
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        if (!realDate(e.date)) {
            skipped->push_back(i);
            continue;
        }
        const unsigned long long h = entryHash(e);
        char uid[64];
        std::snprintf(uid, sizeof uid, "%016llx-%d@quorb-organiser", h, ++seen[h]);
        icalcomponent* ev = icalcomponent_new_vevent();
        icalcomponent_add_property(ev, icalproperty_new_uid(uid));
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(ev, dayProperty(ICAL_DTSTART_PROPERTY, e.date));
        // Our own next day, not icaltime_adjust: libical counts leap years
        // the Julian way before 1753 (29/2/1700 would follow 28/2/1700).
        // 31/12/9999 has no next day to end on: a duration of one day.
        myDate next;
        if (nextDay(e.date, &next))
            icalcomponent_add_property(ev, dayProperty(ICAL_DTEND_PROPERTY, next));
        else
            icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_string("P1D")));
        icalcomponent_add_property(ev, icalproperty_new_summary(icalText(nameOf(e)).c_str()));
        if (e.desc[0] != '\0')
            icalcomponent_add_property(ev, icalproperty_new_description(icalText(descOf(e)).c_str()));
        icalcomponent_add_component(cal, ev);
    }
    char* text = icalcomponent_as_ical_string_r(cal);
    std::string out = text ? text : "";
    icalmemory_free_buffer(text);
    icalcomponent_free(cal);
    return out;
}
