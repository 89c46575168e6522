// export.cpp: iCalendar through libical and the entries' events
// (entry_event.h); CSV, JSON and Markdown by hand, being a few lines each.
#include "export.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstring>

#include "entry_event.h"
#include "event_uid.h"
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
    // Equal entries are told apart by their turn, counted in diary order.
    uidCounter turns;
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        icalcomponent* ev = realDate(e.date) ? eventOfEntry(e, turns.next(e), now) : nullptr;
        if (ev)
            icalcomponent_add_component(cal, ev);
        else
            skipped->push_back(i);
    }
    char* text = icalcomponent_as_ical_string_r(cal);
    std::string out = text ? text : "";
    icalmemory_free_buffer(text);
    icalcomponent_free(cal);
    return out;
}
