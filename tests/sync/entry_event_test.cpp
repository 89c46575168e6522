// Entries as events and back: days from the year 1 to 31/12/9999 through
// libical's own text, the UIDs the export gives, every reason an event is
// refused, and timed events read under TZ=Pacific/Kiritimati (UTC+14) and
// TZ=America/Los_Angeles, far enough apart to put one start on two dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "calendar_day.h"
#include "calendar_text.h"
#include "entry_event.h"
#include "event_uid.h"
#include "export.h"

namespace {

// Both arrays are zeroed first and strncpy copies at most mx-1 or mx2-1 bytes, so the last byte
// stays NUL and an over-long name or description is cut and still terminated.
entry makeEntry(myDate d, const char* name, const char* desc) {
    entry e;
    e.date = d;
    std::memset(e.name, 0, sizeof e.name);
    std::memset(e.desc, 0, sizeof e.desc);
    std::strncpy(e.name, name, mx - 1);
    std::strncpy(e.desc, desc, mx2 - 1);
    return e;
}

// A calendar around `body` (VEVENTs, VTIMEZONEs), parsed as an import would.
icalcomponent* calendarOf(const std::string& body) {
    std::string why;
    icalcomponent* cal = parseCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body +
                                           "END:VCALENDAR\r\n",
                                       &why);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; callers ASSERT on the returned pointer.
    EXPECT_NE(cal, nullptr) << why;
    return cal;
}

// The first VEVENT of a parsed calendar.
icalcomponent* firstEvent(icalcomponent* cal) {
    // Only VEVENTs count, so a VTIMEZONE placed before the event is passed over.
    for (icalcomponent* c : calendarComponents(cal))
        if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) return c;
    return nullptr;
}

std::string asText(icalcomponent* c) {
    // The _r variant hands the caller a buffer that must be freed with icalmemory_free_buffer; a
    // null result becomes an empty string.
    char* text = icalcomponent_as_ical_string_r(c);
    std::string out = text ? text : "";
    icalmemory_free_buffer(text);
    return out;
}

// TZ set for the life of the object, and put back after.
class LocalZone {
public:
    // TZ's old value is copied into was_ because the pointer getenv returns may not survive
    // setenv; tzset makes localtime and mktime pick up the new zone at once.
    explicit LocalZone(const char* tz) {
        const char* was = std::getenv("TZ");
        hadTz_ = was != nullptr;
        if (was) was_ = was;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts TZ back, or removes it when it was unset before, so a zone set in one test does not
    // reach the next.
    ~LocalZone() {
        if (hadTz_)
            setenv("TZ", was_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string was_;
};

bool zoneInstalled(const char* name) { return access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0; }

TEST(EntryEvent, DaysGoThroughLibicalTextAndComeBackTheSame) {
    struct Case {
        const char* what;
        entry e;
        const char* start;  // DTSTART's line
        const char* end;    // DTEND's or DURATION's line
    };
    // Each day goes out with eventOfEntry and comes back through entryOfEvent. 28/2/1700 must end
    // on 1/3/1700, which shows the Gregorian count with no 29 February. 31/12/9999 has no next day
    // that four digits can write, so it is closed with DURATION:P1D instead of a DTEND.
    const std::vector<Case> cases = {
        {"the year 1", makeEntry({1, 1, 1}, "first", "day one"), "DTSTART;VALUE=DATE:00010101",
         "DTEND;VALUE=DATE:00010102"},
        {"the year 26", makeEntry({7, 3, 26}, "early", ""), "DTSTART;VALUE=DATE:00260307", "DTEND;VALUE=DATE:00260308"},
        // Gregorian: 1700 has no leap day, though libical's Julian count would.
        {"28/2/1700", makeEntry({28, 2, 1700}, "no leap", "x"), "DTSTART;VALUE=DATE:17000228",
         "DTEND;VALUE=DATE:17000301"},
        {"2026", makeEntry({24, 12, 2026}, "Christmas eve", "Dinner at seven"), "DTSTART;VALUE=DATE:20261224",
         "DTEND;VALUE=DATE:20261225"},
        {"29/2/2024", makeEntry({29, 2, 2024}, "leap", ""), "DTSTART;VALUE=DATE:20240229", "DTEND;VALUE=DATE:20240301"},
        {"3001, past libical's own years", makeEntry({31, 12, 3001}, "far", "on"), "DTSTART;VALUE=DATE:30011231",
         "DTEND;VALUE=DATE:30020101"},
        {"9999", makeEntry({30, 12, 9999}, "late", ""), "DTSTART;VALUE=DATE:99991230", "DTEND;VALUE=DATE:99991231"},
        {"31/12/9999, which has no next day", makeEntry({31, 12, 9999}, "last", "the end"),
         "DTSTART;VALUE=DATE:99991231", "DURATION:P1D"},
        {"Latin-1 accents and a tab", makeEntry({7, 3, 2026}, "Caf\xe9 \xe4\xf6\xfc\xdf", "Cr\xe8me\tbr\xfbl\xe9" "e \xff"),
         "DTSTART;VALUE=DATE:20260307", "DTEND;VALUE=DATE:20260308"},
    };
    for (const Case& c : cases) {
        // Occurrence 1, as the UID test below feeds it from uidCounter.
        icalcomponent* ev = eventOfEntry(c.e, 1, 0);
        ASSERT_NE(ev, nullptr) << c.what;
        const std::string text = asText(ev);
        icalcomponent_free(ev);
        // The CRLF is appended so that the expected line only matches as a whole line, not as the
        // prefix of a longer one.
        EXPECT_NE(text.find(std::string(c.start) + "\r\n"), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find(std::string(c.end) + "\r\n"), std::string::npos) << c.what << "\n" << text;
        // All-day dates carry no zone, so no TZID may appear anywhere in the event's text.
        EXPECT_EQ(text.find("TZID"), std::string::npos) << c.what;
        // DESCRIPTION must appear exactly when the entry has one: "the year 26", with "", has
        // none.
        EXPECT_EQ(text.find("DESCRIPTION") != std::string::npos, c.e.desc[0] != '\0') << c.what;

        icalcomponent* cal = calendarOf(text);
        ASSERT_NE(cal, nullptr) << c.what;
        // Prefilled with other values, so any field entryOfEvent fails to set shows up in
        // sameEntry.
        entry back = makeEntry({0, 0, 0}, "untouched", "");
        std::string reason;
        const eventFit fit = entryOfEvent(firstEvent(cal), &back, &reason);
        // A tab is no control character to RFC 5545, but the diary's
        // command line refuses it: the event carries it, the way back does not.
        if (std::strchr(c.e.desc, '\t')) {
            EXPECT_EQ(fit, eventFit::skipped) << c.what;
            EXPECT_EQ(reason, "the description holds a tab") << c.what;
        } else {
            EXPECT_EQ(fit, eventFit::fits) << c.what << ": " << reason;
            EXPECT_TRUE(sameEntry(back, c.e)) << c.what << ": came back as " << back.date.day << "/" << back.date.month
                                              << "/" << back.date.year << " " << back.name << " / " << back.desc;
            // sameAsEvent must also accept the parsed event as the entry it came from.
            EXPECT_TRUE(sameAsEvent(c.e, firstEvent(cal))) << c.what;
        }
        icalcomponent_free(cal);
    }
}

TEST(EntryEvent, ADateThatIsNoDayIsNoEvent) {
    // No day all zero, 31 February, 29/2/1900 (a century year not divisible by 400, so no leap
    // day), the year 10000 past the range, and month 13 must each give no event.
    for (myDate d : {myDate{0, 0, 0}, myDate{31, 2, 2026}, myDate{29, 2, 1900}, myDate{1, 1, 10000}, myDate{1, 13, 2026}})
        EXPECT_EQ(eventOfEntry(makeEntry(d, "x", ""), 1, 0), nullptr) << d.day << "/" << d.month << "/" << d.year;
}

// FNV-1a as the export has always made it, written again here from its
// description, so that a change of the bytes hashed shows.
std::string expectedUid(const entry& e, int occurrence) {
    // The hash runs over day, month and year as 4 raw bytes each in memory order, then the name
    // with its terminating NUL, then the description without one. The NUL keeps the boundary
    // between the two, so a name "ab" with description "c" hashes apart from "a" with "bc".
    unsigned long long h = 14695981039346656037ULL;
    std::string bytes(reinterpret_cast<const char*>(&e.date.day), 4);
    bytes += std::string(reinterpret_cast<const char*>(&e.date.month), 4);
    bytes += std::string(reinterpret_cast<const char*>(&e.date.year), 4);
    bytes += std::string(e.name, std::strlen(e.name) + 1) + std::string(e.desc, std::strlen(e.desc));
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ULL;
    char uid[64];
    // Sixteen zero-padded hex digits of the hash, then the occurrence number.
    std::snprintf(uid, sizeof uid, "%016llx-%d@quorb-organiser", h, occurrence);
    return uid;
}

TEST(EntryEvent, UidsAreTheExportsForTheSameDiary) {
    static organiser diary;
    const entry dentist = makeEntry({3, 4, 2008}, "Dentist", "Bring the card");
    const entry entries[] = {dentist, makeEntry({31, 2, 2008}, "no day", ""), dentist,
                             makeEntry({3, 4, 2008}, "Dentist", "Bring the card!"), dentist,
                             makeEntry({25, 12, 2008}, "Christmas", "")};
    // eNum is incremented before each store, so entries fill slots 1 to 6 and the 31/2 entry sits
    // at index 2, the one index the export reports as skipped.
    for (const entry& e : entries) diary.entries[++diary.eNum] = e;
    std::vector<int> skipped;
    const std::string ics = exportIcs(diary, 0, &skipped);
    EXPECT_EQ(skipped, std::vector<int>{2});

    // Counted among equal entries in diary order; the one that is no day
    // takes no turn.
    const std::vector<std::string> expected = {expectedUid(dentist, 1), expectedUid(dentist, 2),
                                               expectedUid(entries[3], 1), expectedUid(dentist, 3),
                                               expectedUid(entries[5], 1)};
    std::vector<std::string> exported, mapped;
    // Keeps the text from the first BEGIN:VEVENT up to the closing END:VCALENDAR, so calendarOf
    // can wrap the exported events in its own calendar; the length argument is the distance
    // between the two finds.
    icalcomponent* cal = calendarOf(ics.substr(ics.find("BEGIN:VEVENT"), ics.rfind("END:VCALENDAR") - ics.find("BEGIN:VEVENT")));
    ASSERT_NE(cal, nullptr);
    for (icalcomponent* c : calendarComponents(cal)) exported.push_back(icalcomponent_get_uid(c));
    icalcomponent_free(cal);
    uidCounter turns;
    for (const entry& e : entries) {
        // uidCounter only advances for real days, as in the export, so the no-day entry neither
        // becomes an event nor uses up a turn.
        if (icalcomponent* ev = realDate(e.date) ? eventOfEntry(e, turns.next(e), 0) : nullptr) {
            mapped.push_back(icalcomponent_get_uid(ev));
            icalcomponent_free(ev);
        }
    }
    // Both the whole export and entry-by-entry mapping must give the same five UIDs in diary
    // order.
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(mapped, expected);
}

// One VEVENT with the lines given between its UID and its end.
std::string event(const std::string& lines) { return "BEGIN:VEVENT\r\nUID:t\r\n" + lines + "END:VEVENT\r\n"; }

TEST(EntryEvent, WhatTheDiaryCannotHoldIsRefusedWithItsReason) {
    // Cases that fit must keep the date 7/3 and the expected description. Cases that are refused
    // must have a reason containing the expected text and must leave the entry's name as it was.
    const std::string day = "DTSTART;VALUE=DATE:20260307\r\n";
    struct Case {
        const char* what;
        std::string lines;
        std::string expected;  // the reason, or for one that fits its description (Latin-1)
        bool fits;
    };
    // One two-byte UTF-8 sequence plus 18 letters: 20 bytes but 19 characters, so the summary
    // limit counts characters, and this summary fits.
    const std::string n19 = "\xc3\xa9" + std::string(18, 'n');
    // 98 letters plus one two-byte sequence make 99 characters in 100 bytes; the description that
    // is kept has the sequence turned into a single Latin-1 byte, as the expected string below
    // shows.
    const std::string d99 = std::string(98, 'd') + "\xc3\xbf";
    // In the two time rows, "09:30 " is 6 characters: 6 + 93 = 99 fits, so the time is put in
    // front, while 6 + 94 = 100 would not fit, so the time is dropped and the description is kept
    // whole.
    const std::vector<Case> cases = {
        {"a repeating rule", day + "RRULE:FREQ=YEARLY\r\nSUMMARY:x\r\n", "it repeats (RRULE)", false},
        {"repeating dates", day + "RDATE;VALUE=DATE:20260310\r\nSUMMARY:x\r\n", "it repeats (RDATE)", false},
        {"one occurrence of a repetition", day + "RECURRENCE-ID;VALUE=DATE:20260307\r\nSUMMARY:x\r\n",
         "it is one occurrence of a repeating event (RECURRENCE-ID)", false},
        {"cancelled", day + "STATUS:CANCELLED\r\nSUMMARY:x\r\n", "it was cancelled (STATUS:CANCELLED)", false},
        {"no start", "SUMMARY:x\r\n", "it has no start (DTSTART)", false},
        {"a summary of 20", day + "SUMMARY:" + std::string(20, 'n') + "\r\n",
         "the summary has 20 characters; the diary holds at most 19", false},
        {"a summary of 19, accented", day + "SUMMARY:" + n19 + "\r\n", "", true},
        {"a description of 100", day + "SUMMARY:x\r\nDESCRIPTION:" + std::string(100, 'd') + "\r\n",
         "the description has 100 characters; the diary holds at most 99", false},
        {"a description of 99, accented", day + "SUMMARY:x\r\nDESCRIPTION:" + d99 + "\r\n",
         std::string(98, 'd') + "\xff", true},
        {"a summary outside Latin-1", day + "SUMMARY:5 \xe2\x82\xac\r\n",
         "the summary holds \xe2\x82\xac (U+20AC), which is not in Latin-1", false},
        {"a description of two lines", day + "SUMMARY:x\r\nDESCRIPTION:one\\ntwo\r\n",
         "the description holds a line break", false},
        {"a summary that is no UTF-8", day + "SUMMARY:Caf\xe9\r\n", "the summary is not valid UTF-8", false},
        {"the year 0", "DTSTART;VALUE=DATE:00000101\r\nSUMMARY:x\r\n", "its start 1/1/0000 is no day", false},
        {"30 February", "DTSTART;VALUE=DATE:20260230\r\nSUMMARY:x\r\n", "its start 30/2/2026 is no day", false},
        {"a zone nothing knows", "DTSTART;TZID=Nowhere/Atlantis:20260307T093000\r\nSUMMARY:x\r\n",
         "its time zone \"Nowhere/Atlantis\" is not known", false},
        // The start time goes first only where both fit in 99 characters.
        {"a time before 93 characters", "DTSTART:20260307T093000\r\nSUMMARY:x\r\nDESCRIPTION:" + std::string(93, 'd') + "\r\n",
         "09:30 " + std::string(93, 'd'), true},
        {"no time before 94 characters", "DTSTART:20260307T093000\r\nSUMMARY:x\r\nDESCRIPTION:" + std::string(94, 'd') + "\r\n",
         std::string(94, 'd'), true},
        {"a time alone", "DTSTART:20260307T093000\r\nSUMMARY:x\r\n", "09:30", true},
        {"several days, from its first", day + "DTEND;VALUE=DATE:20260310\r\nSUMMARY:x\r\nDESCRIPTION:d\r\n", "d", true},
        {"no summary", day, "", true},
    };
    for (const Case& c : cases) {
        icalcomponent* cal = calendarOf(event(c.lines));
        ASSERT_NE(cal, nullptr) << c.what;
        entry out = makeEntry({1, 2, 3}, "untouched", "");
        std::string reason;
        const eventFit fit = entryOfEvent(firstEvent(cal), &out, &reason);
        if (c.fits) {
            EXPECT_EQ(fit, eventFit::fits) << c.what << ": " << reason;
            EXPECT_STREQ(out.desc, c.expected.c_str()) << c.what;
            // Every case that fits starts on 7/3, including the event that runs over several days,
            // which takes its first day.
            EXPECT_EQ(out.date.month, 3) << c.what;
            EXPECT_EQ(out.date.day, 7) << c.what;
        } else {
            EXPECT_EQ(fit, eventFit::skipped) << c.what;
            // Only a substring is required, so the reason may carry more text around the expected
            // phrase.
            EXPECT_NE(reason.find(c.expected), std::string::npos) << c.what << ": " << reason;
            // A refused event leaves the output entry untouched, since its name is still the
            // prefilled value.
            EXPECT_STREQ(out.name, "untouched") << c.what;
        }
        icalcomponent_free(cal);
    }
}

// A zone of the calendar's own, written as Outlook writes Berlin's.
const char* const berlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Berlin by hand\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

TEST(EntryEvent, ATimedEventIsAnEntryOfItsStartsLocalDate) {
    // If any of the four zones is missing, the whole test is skipped: the cases below need each of
    // them.
    for (const char* tz : {"Pacific/Kiritimati", "America/Los_Angeles", "Asia/Tokyo", "Europe/Berlin"})
        if (!zoneInstalled(tz)) GTEST_SKIP() << "no time zone data for " << tz << " (tzdata)";
    struct Case {
        const char* what;
        const char* start;  // DTSTART's line
        // The local date and description under Kiritimati, then Los Angeles;
        // a date of {0, 0, 0} for a start outside the years 1 to 9999.
        myDate kiritimati;
        const char* kiritimatiTime;
        myDate losAngeles;
        const char* losAngelesTime;
    };
    // The UTC row, worked through: 23:30Z on 10 July is 13:30 on 11 July at UTC+14, and 16:30 on
    // 10 July in Los Angeles, at UTC-7 in summer. In the Berlin winter row, 00:30 at +0100 is
    // 23:30Z on 9 January, which is 13:30 on 10 January at Kiritimati and 15:30 on 9 January in
    // Los Angeles, at UTC-8.
    const std::vector<Case> cases = {
        {"UTC", "DTSTART:20260710T233000Z", {11, 7, 2026}, "13:30", {10, 7, 2026}, "16:30"},
        {"the calendar's own zone, summer", "DTSTART;TZID=Berlin by hand:20260710T093000", {10, 7, 2026}, "21:30",
         {10, 7, 2026}, "00:30"},
        {"the calendar's own zone, winter", "DTSTART;TZID=Berlin by hand:20260110T003000", {10, 1, 2026}, "13:30",
         {9, 1, 2026}, "15:30"},
        {"a zone of this system", "DTSTART;TZID=Asia/Tokyo:20260710T080000", {10, 7, 2026}, "13:00", {9, 7, 2026},
         "16:00"},
        {"a Windows zone", "DTSTART;TZID=W. Europe Standard Time:20260710T093000", {10, 7, 2026}, "21:30",
         {10, 7, 2026}, "00:30"},
        {"another Windows zone", "DTSTART;TZID=Tokyo Standard Time:20260710T080000", {10, 7, 2026}, "13:00",
         {9, 7, 2026}, "16:00"},
        {"floating, the same wall time everywhere", "DTSTART:20260710T093000", {10, 7, 2026}, "09:30",
         {10, 7, 2026}, "09:30"},
        // Before their zones both places kept local mean time, some hours
        // behind UTC: the day before, which 1700, no leap year to the
        // Gregorian calendar, makes 28 February.
        {"Gregorian before 1753", "DTSTART:17000301T060000Z", {28, 2, 1700}, "", {28, 2, 1700}, ""},
        {"the last hour of 9999", "DTSTART:99991231T230000Z", {0, 0, 0}, "", {31, 12, 9999}, "15:00"},
        {"the first hours of the year 1", "DTSTART:00010101T050000Z", {0, 0, 0}, "", {0, 0, 0}, ""},
    };
    for (const char* tz : {"Pacific/Kiritimati", "America/Los_Angeles"}) {
        LocalZone zone(tz);
        // Only the two zones of the loop come here, so the first letter is enough to tell
        // Kiritimati from Los Angeles.
        const bool far = tz[0] == 'P';
        for (const Case& c : cases) {
            // The Berlin zone is put in front of every case, so that the TZID "Berlin by hand"
            // resolves from the calendar itself.
            icalcomponent* cal = calendarOf(berlinZone + event(std::string(c.start) + "\r\nSUMMARY:Call\r\n"));
            ASSERT_NE(cal, nullptr) << c.what;
            entry out;
            std::string reason;
            const eventFit fit = entryOfEvent(firstEvent(cal), &out, &reason);
            const myDate want = far ? c.kiritimati : c.losAngeles;
            const char* time = far ? c.kiritimatiTime : c.losAngelesTime;
            // A zero year in the expected date marks a start that must be refused as out of range.
            if (want.year == 0) {
                EXPECT_EQ(fit, eventFit::skipped) << tz << ", " << c.what;
                EXPECT_NE(reason.find("outside the years 1 to 9999"), std::string::npos) << tz << ", " << c.what;
            } else if (*time == '\0') {
                // Local mean time of a place before its zone: only the date is
                // sure, the minutes are the zone data's.
                EXPECT_EQ(fit, eventFit::fits) << tz << ", " << c.what << ": " << reason;
                EXPECT_EQ(compareDates(out.date, want), 0) << tz << ", " << c.what;
            } else {
                EXPECT_EQ(fit, eventFit::fits) << tz << ", " << c.what << ": " << reason;
                EXPECT_EQ(compareDates(out.date, want), 0) << tz << ", " << c.what << ": got " << out.date.day << "/"
                                                           << out.date.month << "/" << out.date.year;
                EXPECT_STREQ(out.desc, time) << tz << ", " << c.what;
            }
            icalcomponent_free(cal);
        }
    }
}

TEST(EntryEvent, ToDosAndJournalsAreIgnored) {
    icalcomponent* cal = calendarOf(
        "BEGIN:VTODO\r\nUID:a\r\nDTSTART;VALUE=DATE:20260307\r\nSUMMARY:todo\r\nEND:VTODO\r\n"
        "BEGIN:VJOURNAL\r\nUID:b\r\nDTSTART;VALUE=DATE:20260307\r\nSUMMARY:journal\r\nEND:VJOURNAL\r\n" +
        std::string(berlinZone));
    ASSERT_NE(cal, nullptr);
    const std::vector<icalcomponent*> all = calendarComponents(cal);
    // The three components are the VTODO, the VJOURNAL and the VTIMEZONE; no VEVENT is among them.
    EXPECT_EQ(all.size(), 3u);
    for (icalcomponent* c : all) {
        entry out = makeEntry({1, 2, 3}, "untouched", "");
        std::string reason = "untouched";
        // "ignored" differs from "skipped": neither the entry nor the reason is written, which the
        // two checks after this one confirm.
        EXPECT_EQ(entryOfEvent(c, &out, &reason), eventFit::ignored) << icalcomponent_kind_to_string(icalcomponent_isa(c));
        EXPECT_STREQ(out.name, "untouched");
        EXPECT_EQ(reason, "untouched");
    }
    icalcomponent_free(cal);
}

TEST(EntryEvent, AnEntryAndAnEventAreOneOnlyWithTheSameDateNameAndDescription) {
    icalcomponent* cal = calendarOf(event("DTSTART;VALUE=DATE:20260307\r\nSUMMARY:Caf\xc3\xa9\r\nDESCRIPTION:d\r\n"));
    ASSERT_NE(cal, nullptr);
    icalcomponent* ev = firstEvent(cal);
    // The summary is UTF-8 and the entry's name is Latin-1; they must compare as equal. The three
    // calls that follow each change just one of the date, the name or the description.
    EXPECT_TRUE(sameAsEvent(makeEntry({7, 3, 2026}, "Caf\xe9", "d"), ev));
    EXPECT_FALSE(sameAsEvent(makeEntry({8, 3, 2026}, "Caf\xe9", "d"), ev));
    EXPECT_FALSE(sameAsEvent(makeEntry({7, 3, 2026}, "Cafe", "d"), ev));
    EXPECT_FALSE(sameAsEvent(makeEntry({7, 3, 2026}, "Caf\xe9", ""), ev));
    icalcomponent_free(cal);
}

}  // namespace
