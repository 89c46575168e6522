// calendar_text.h: the bytes of an iCalendar file (RFC 5545) as libical's
// components, apart from reading the file, so that a test or a fuzzer can
// hand it bytes.
//
// One VCALENDAR, or several one after another, in UTF-8. Bytes that hold
// none (another format, a bare VEVENT, a NUL byte, nothing) are refused with
// a reason; libical's own leniency decides the rest: a line it cannot read
// is dropped from its component, never the whole file.
#pragma once

#include <string>
#include <vector>

#include <libical/ical.h>

// The calendars in `bytes`, nullptr with *why ("holds no VCALENDAR") when
// there are none. The caller frees the result with icalcomponent_free.
icalcomponent* parseCalendar(const std::string& bytes, std::string* why);
// The components inside every VCALENDAR of `root`, as parseCalendar gave
// it, in the file's order; VTIMEZONEs and to-dos among them. Owned by root.
std::vector<icalcomponent*> calendarComponents(icalcomponent* root);
