// The words the window says (spoken.h) and the speech switches (speech.h),
// without Speech Dispatcher: the window test hears them through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "layout.h"
#include "speech.h"
#include "spoken.h"

namespace {

// Checks the helpers that build spoken text against fixed strings, the speech switch against
// combinations of options and environment value, and the speech queue's dropping rules, all
// without any speech output. make copies a name and description into zeroed field-sized buffers
// before entry::set, so set reads whole fields padded with NULs, and a text too long for its field
// is cut by snprintf to fit with its terminator.
entry make(myDate d, const char* name, const char* desc) {
    char n[mx] = {}, s[mx2] = {};
    std::snprintf(n, sizeof n, "%s", name);
    std::snprintf(s, sizeof s, "%s", desc);
    entry e;
    e.set(d, n, s);
    return e;
}

// Only dates that exist in the calendar get a month name; an impossible or out-of-range date,
// including 29 February of a non-leap year, is read as d/m/y digits with any signs.
TEST(SpokenDate, DaysAreReadAsDatesAndTheRestAsDigits) {
    const struct {
        const char* what;
        myDate date;
        const char* words;
    } cases[] = {
        {"a day", {24, 12, 2026}, "24 December 2026"},
        {"January", {1, 1, 2026}, "1 January 2026"},
        {"29 February of a leap year", {29, 2, 2024}, "29 February 2024"},
        {"29 February of 2000 (every 400 years)", {29, 2, 2000}, "29 February 2000"},
        {"29 February of 1900 (no leap year)", {29, 2, 1900}, "29/2/1900"},
        {"29 February of 2026", {29, 2, 2026}, "29/2/2026"},
        {"31 February", {31, 2, 2026}, "31/2/2026"},
        {"31 April", {31, 4, 2026}, "31/4/2026"},
        {"30 April", {30, 4, 2026}, "30 April 2026"},
        {"all zero", {0, 0, 0}, "0/0/0"},
        {"month 13", {1, 13, 2026}, "1/13/2026"},
        {"day 0", {0, 5, 2026}, "0/5/2026"},
        {"negative", {-1, -2, -3}, "-1/-2/-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(spokenDate(c.date), c.words) << c.what;
}

TEST(SpokenText, Latin1BecomesUtf8AndStopsAtTheField) {
    // Each byte at or above 0x80 becomes two UTF-8 bytes, as the expected string shows, while
    // ASCII bytes stay single.
    EXPECT_EQ(latin1ToUtf8("J\xF6rg \xDF\xFF", 20), "J\xC3\xB6rg \xC3\x9F\xC3\xBF");
    EXPECT_EQ(latin1ToUtf8("", 20), "");
    // A field without its NUL is read to its size, never past it.
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(latin1ToUtf8(full, 4), "abcd");
    // The size argument bounds the read even where no NUL comes: a limit of 2 gives only the first
    // two bytes.
    EXPECT_EQ(latin1ToUtf8(full, 2), "ab");
}

TEST(SpokenText, EntriesCountsAndNames) {
    // spokenEntry joins date and name with a comma; spokenInFull adds a full stop and the
    // description.
    const entry eve = make({24, 12, 2026}, "Christmas Eve", "Dinner at seven");
    EXPECT_EQ(spokenEntry(eve), "24 December 2026, Christmas Eve");
    EXPECT_EQ(spokenInFull(eve), "24 December 2026, Christmas Eve. Dinner at seven");
    // With an empty name the comma goes too, and an empty description is said as "no description";
    // this impossible date stays in digits.
    const entry bare = make({31, 2, 2026}, "", "");
    EXPECT_EQ(spokenEntry(bare), "31/2/2026");
    EXPECT_EQ(spokenInFull(bare), "31/2/2026. no description");
    const entry umlaut = make({1, 1, 2026}, "K\xE4se", "");
    EXPECT_EQ(spokenEntry(umlaut), "1 January 2026, K\xC3\xA4se");
    // A name of the full 19 characters.
    const entry longest = make({1, 1, 2026}, "nnnnnnnnnnnnnnnnnnn", "");
    EXPECT_EQ(spokenEntry(longest), "1 January 2026, nnnnnnnnnnnnnnnnnnn");

    EXPECT_EQ(spokenPosition(3, 12), "entry 3 of 12");
    EXPECT_EQ(spokenCount(0), "no entries");
    EXPECT_EQ(spokenCount(1), "1 entry");
    EXPECT_EQ(spokenCount(99), "99 entries");
    // Buttons are named by their constants; an unknown number such as 0 gives an empty string, as
    // do fields outside 0 to 4.
    EXPECT_STREQ(buttonWord(buttonAdd), "Add");
    EXPECT_STREQ(buttonWord(buttonRemove), "Remove");
    EXPECT_STREQ(buttonWord(buttonView), "View");
    EXPECT_STREQ(buttonWord(0), "");
    EXPECT_STREQ(fieldWord(0), "Day");
    EXPECT_STREQ(fieldWord(4), "Description");
    EXPECT_STREQ(fieldWord(5), "");
    EXPECT_STREQ(fieldWord(-1), "");
}

// The precedence these cases fix: an off request, from option or variable, beats any on request;
// with no request the screen reader decides; a variable value other than "0" or "1", even empty,
// counts as no request and sets the ignored flag.
TEST(SpeechSwitch, NoSpeakWinsOverEverything) {
    const struct {
        const char* what;
        std::vector<const char*> args;
        const char* env;
        speechSwitch expected;
        bool ignored;
    } cases[] = {
        {"nothing asked: the screen reader decides", {}, nullptr, speechSwitch::screenReader, false},
        {"--speak", {"--speak"}, nullptr, speechSwitch::on, false},
        {"QUORB_SPEAK=1", {}, "1", speechSwitch::on, false},
        {"--no-speak", {"--no-speak"}, nullptr, speechSwitch::off, false},
        {"QUORB_SPEAK=0", {}, "0", speechSwitch::off, false},
        {"--no-speak over QUORB_SPEAK=1", {"--no-speak"}, "1", speechSwitch::off, false},
        {"QUORB_SPEAK=0 over --speak", {"--speak"}, "0", speechSwitch::off, false},
        {"--no-speak over --speak, in either order", {"--no-speak", "--speak"}, nullptr, speechSwitch::off, false},
        {"--speak then --no-speak", {"--speak", "--no-speak"}, nullptr, speechSwitch::off, false},
        {"another value is ignored", {}, "yes", speechSwitch::screenReader, true},
        {"another value with --speak", {"--speak"}, "", speechSwitch::on, true},
        {"other options are left alone", {"--diary", "x"}, nullptr, speechSwitch::screenReader, false},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("quorb-organiser")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        // Starts opposite to the expected flag, so the check fails if ChooseSpeech never writes
        // it.
        bool ignored = !c.ignored;
        // argc excludes the trailing null that ends argv, as in a real main.
        EXPECT_EQ(ChooseSpeech(int(argv.size()) - 1, argv.data(), c.env, &ignored), c.expected) << c.what;
        EXPECT_EQ(ignored, c.ignored) << c.what;
    }
}

// Page counts and entry numbers, as spoken: a full last page is no page more,
// and the entry that sorts last is found.
TEST(SpokenText, PagesAndTheLastEntrysNumber) {
    const struct {
        int count, pages;
    } rows[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {20, 2}, {21, 3}, {99, 10}};
    // Ten entries fill a page and the count is rounded up, but never below one: 0 entries is one
    // page, 10 is one, 11 is two, 99 is ten.
    for (const auto& r : rows) EXPECT_EQ(pageCount(r.count), r.pages) << r.count << " entries";
    organiser o;
    for (int i = 1; i <= 3; ++i) {
        char n[mx] = {}, d[mx2] = {};
        std::snprintf(n, sizeof n, "e%d", i);
        entry e;
        e.set(myDate{i, 1, 2026}, n, d);
        o.add(e);
    }
    // entryNumber gives a position counted from 1; an entry not in the organiser gives 0.
    EXPECT_EQ(entryNumber(o, o.getEntry(3)), 3) << "the last entry";
    EXPECT_EQ(entryNumber(o, o.getEntry(1)), 1);
    entry absent;
    EXPECT_EQ(entryNumber(o, absent), 0);
}

// A new moving word drops the moving words still waiting, never a
// confirmation (a blind user must hear that the entry was saved), and a full
// queue drops its oldest.
TEST(SpeechQueue, AMoveNeverDropsAWaitingConfirmation) {
    std::deque<utterance> q;
    // The later moving word removes this one but keeps the confirmation ahead of it, leaving
    // "Added" then "Remove".
    QueueUtterance(q, {urgency::moving, false, "Add"});
    QueueUtterance(q, {urgency::confirmation, false, "Added"});
    QueueUtterance(q, {urgency::moving, false, "Remove"});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].text, "Added");
    EXPECT_EQ(q[1].text, "Remove");
    // Five more than the maximum: the oldest are dropped, the size stays at the maximum, and the
    // newest, numbered speechQueueMax + 4, is last.
    for (int i = 0; i < speechQueueMax + 5; ++i) QueueUtterance(q, {urgency::confirmation, false, std::to_string(i)});
    EXPECT_EQ(int(q.size()), speechQueueMax);
    EXPECT_EQ(q.back().text, std::to_string(speechQueueMax + 4));
}

}  // namespace
