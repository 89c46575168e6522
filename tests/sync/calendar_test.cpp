// Calendars as bytes: what is no calendar is refused with a reason, several
// calendars in one file are read as one; Windows zone names to the zones
// this system and libical know.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "calendar_text.h"
#include "windows_zones.h"

namespace {

const std::string oneEvent = "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20260307\r\nSUMMARY:x\r\nEND:VEVENT\r\n";
const std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + oneEvent + "END:VCALENDAR\r\n";

// The reason every case but the NUL one must give, compared whole with EXPECT_EQ, so parseCalendar
// has to produce exactly this text and nothing around it.
const char* const noCalendar = "holds no whole calendar (BEGIN:VCALENDAR to END:VCALENDAR)";

TEST(Calendar, BytesThatHoldNoCalendarAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    };
    // The cut case drops the last 15 bytes, which are exactly the closing "END:VCALENDAR\r\n" (13
    // characters plus CR LF), so all but the end is present; the NUL case puts the byte at offset
    // 40, inside the event, so a parser that stopped at the NUL would see a calendar cut short.
    const std::vector<Case> cases = {
        {"nothing", "", noCalendar},
        {"plain text", "Dentist on Tuesday\n", noCalendar},
        {"a diary file", "1\n7 3 2026\nDentist\n\n", noCalendar},
        {"a bare event", oneEvent, noCalendar},
        {"a vCard", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n", noCalendar},
        {"a calendar cut before its end", calendar.substr(0, calendar.size() - 15), noCalendar},
        {"a NUL before the calendar's end", calendar.substr(0, 40) + std::string(1, '\0') + calendar.substr(40),
         "holds a NUL byte, which no iCalendar text has"},
    };
    for (const Case& c : cases) {
        std::string why;
        icalcomponent* root = parseCalendar(c.bytes, &why);
        EXPECT_EQ(root, nullptr) << c.what;
        // Freed when a case wrongly parses, so that a failure does not leak before the reason is
        // compared.
        if (root) icalcomponent_free(root);
        EXPECT_EQ(why, c.why) << c.what;
    }
}

TEST(Calendar, EveryCalendarOfAFileIsRead) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t components;
    };
    // calendarComponents counts what sits under the calendars and not the calendars themselves:
    // the empty calendar gives 0, and two calendars of one event each give 2, so both are merged
    // under one root.
    const std::vector<Case> cases = {
        {"one calendar", calendar, 1},
        {"an empty calendar", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n", 0},
        {"two calendars", calendar + calendar, 2},
        {"bare line ends", "BEGIN:VCALENDAR\nVERSION:2.0\n" + oneEvent + "END:VCALENDAR\n", 1},
    };
    for (const Case& c : cases) {
        std::string why;
        icalcomponent* root = parseCalendar(c.bytes, &why);
        // ASSERT ends the test here, because a null root would go on into calendarComponents.
        ASSERT_NE(root, nullptr) << c.what << ": " << why;
        EXPECT_EQ(calendarComponents(root).size(), c.components) << c.what;
        icalcomponent_free(root);
    }
}

TEST(WindowsZones, CommonNamesAreZonesThisSystemKnows) {
    struct Case {
        const char* windows;
        const char* iana;
    };
    // The lowercase row shows the lookup ignores case; a cut-off Windows name, an IANA name given
    // as if it were a Windows name, and the empty string all map to null.
    const std::vector<Case> cases = {
        {"W. Europe Standard Time", "Europe/Berlin"},
        {"w. europe standard time", "Europe/Berlin"},
        {"Pacific Standard Time", "America/Los_Angeles"},
        {"Line Islands Standard Time", "Pacific/Kiritimati"},
        {"Tokyo Standard Time", "Asia/Tokyo"},
        {"UTC", "UTC"},
        {"W. Europe Standard", nullptr},
        {"Europe/Berlin", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = ianaZoneOfWindows(c.windows);
        if (c.iana)
            EXPECT_STREQ(got, c.iana) << c.windows;
        else
            EXPECT_EQ(got, nullptr) << c.windows;
    }
    EXPECT_EQ(ianaZoneOfWindows(nullptr), nullptr);
    // Berlin's zone file is taken as the sign that tzdata is installed; the name checks above
    // still run, and GTEST_SKIP returns from the test before the table is checked.
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no time zone data (tzdata)";
    // Every row of the table names a zone libical can load here.
    for (size_t i = 0; i < windowsZoneCount; ++i) {
        const windowsZone& z = windowsZoneTable[i];
        EXPECT_STREQ(ianaZoneOfWindows(z.windows), z.iana) << z.windows;
        // Every IANA name in the table must be one libical's built-in zone lookup can load.
        EXPECT_NE(icaltimezone_get_builtin_timezone(z.iana), nullptr) << z.windows << " as " << z.iana;
    }
}

}  // namespace
