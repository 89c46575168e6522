// calendar_text.cpp: icalparser, and the calendars it found.
#include "calendar_text.h"

#include <cstring>

// libical reads a C string, so the NUL test must come before any parsing; otherwise everything
// after the first NUL would be silently ignored.
icalcomponent* parseCalendar(const std::string& bytes, std::string* why) {
    // libical reads a C string: a NUL would end the file early, unseen.
    if (std::memchr(bytes.data(), '\0', bytes.size())) {
        *why = "holds a NUL byte, which no iCalendar text has";
        return nullptr;
    }
    icalcomponent* root = icalparser_parse_string(bytes.c_str());
    // Several calendars come in libical's XROOT.
    if (root && (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT ||
                 icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT)))
        return root;
    // A file that parsed but holds no VCALENDAR, such as a bare VEVENT, is freed here, because the
    // caller gets nullptr and has nothing to free.
    if (root) icalcomponent_free(root);
    *why = "holds no whole calendar (BEGIN:VCALENDAR to END:VCALENDAR)";
    return nullptr;
}

std::vector<icalcomponent*> calendarComponents(icalcomponent* root) {
    std::vector<icalcomponent*> calendars, out;
    // `root` has one of the two shapes parseCalendar accepts: a lone VCALENDAR, or a wrapper
    // holding several.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root);
    } else {
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    // Only direct children of each calendar are gathered, so a VALARM inside a VEVENT is not
    // listed separately.
    for (icalcomponent* cal : calendars)
        for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT))
            out.push_back(c);
    return out;
}
