// The command line's texts and dates: UTF-8 to Latin-1 and back through
// iconv (what glibc refuses is refused, with our own words), D/M/YYYY and
// the hint for a short year, dates as listed, and the search's fold, which
// must be the same under the C locale and a Turkish one.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "text.h"

namespace {

// Each case runs utf8ToLatin1 once. A success is judged by the converted bytes alone, and a
// failure by the problem text alone.
TEST(Utf8ToLatin1, TakesLatin1AndNamesTheFirstProblem) {
    // A case's latin1OrProblem is read two ways: when ok is true it is the expected Latin-1
    // output, otherwise the exact problem message.
    struct Case {
        const char* what;
        std::string utf8;
        bool ok;
        std::string latin1OrProblem;
    };
    // The cases cover two-byte sequences that land in Latin-1's upper half, code points past
    // U+00FF, control characters (C1 among them) and malformed UTF-8: overlong forms, surrogates,
    // values past U+10FFFF and cut sequences. The last three cases show that only the problem met
    // first in reading order is named.
    const std::vector<Case> cases = {
        {"empty", "", true, ""},
        {"ASCII", "Dentist 7", true, "Dentist 7"},
        {"accented letters", "Caf\xc3\xa9 \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", true, "Caf\xe9 \xe4\xf6\xfc\xdf"},
        {"the first and last of Latin-1's upper half", "\xc2\xa0\xc3\xbf", true, "\xa0\xff"},
        {"the euro sign", "5 \xe2\x82\xac", false, "holds \xe2\x82\xac (U+20AC), which is not in Latin-1"},
        {"the first code point past Latin-1", "\xc4\x80", false, "holds \xc4\x80 (U+0100), which is not in Latin-1"},
        {"four bytes", "cake \xf0\x9f\x8e\x82", false, "holds \xf0\x9f\x8e\x82 (U+1F382), which is not in Latin-1"},
        {"a line break", "a\nb", false, "holds a line break"},
        {"a carriage return", "a\rb", false, "holds a line break"},
        {"a tab", "a\tb", false, "holds a tab"},
        {"U+0001", "a\x01", false, "holds a control character (U+0001)"},
        {"DEL", "a\x7f", false, "holds a control character (U+007F)"},
        {"a C1 control, U+0085", "a\xc2\x85", false, "holds a control character (U+0085)"},
        {"a Latin-1 byte", "Caf\xe9", false, "is not valid UTF-8"},
        {"a stray continuation byte", "a\x80", false, "is not valid UTF-8"},
        {"overlong NUL", "a\xc0\x80", false, "is not valid UTF-8"},
        {"overlong slash, three bytes", "\xe0\x80\xaf", false, "is not valid UTF-8"},
        {"overlong, four bytes", "\xf0\x82\x82\xac", false, "is not valid UTF-8"},
        {"a high surrogate", "a\xed\xa0\x80", false, "is not valid UTF-8"},
        {"a low surrogate", "\xed\xbf\xbf", false, "is not valid UTF-8"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, "is not valid UTF-8"},
        {"the byte 0xFF", "\xff", false, "is not valid UTF-8"},
        {"a sequence cut at the end", "a\xe2\x82", false, "is not valid UTF-8"},
        {"a sequence cut by another character", "\xe2\x82x", false, "is not valid UTF-8"},
        // The first problem in the text is named, whichever kind it is.
        {"outside Latin-1 before invalid", "\xe2\x82\xac\xff", false,
         "holds \xe2\x82\xac (U+20AC), which is not in Latin-1"},
        {"invalid before outside Latin-1", "\xff\xe2\x82\xac", false, "is not valid UTF-8"},
        {"a tab before invalid", "\t\xc0\x80", false, "holds a tab"},
    };
    for (const Case& c : cases) {
        // out starts as "left over" so a success has to overwrite it. On failure its contents are
        // never compared.
        std::string out = "left over", problem;
        const bool ok = utf8ToLatin1(c.utf8, &out, &problem);
        EXPECT_EQ(ok, c.ok) << c.what;
        // Only the half of latin1OrProblem that matches the outcome is compared, so a wrong
        // message on success or wrong bytes on failure go unnoticed here.
        if (c.ok)
            EXPECT_EQ(out, c.latin1OrProblem) << c.what;
        else
            EXPECT_EQ(problem, c.latin1OrProblem) << c.what;
    }
}

TEST(Latin1ToUtf8, EveryByteBecomesItsCodePoint) {
    EXPECT_EQ(latin1ToUtf8(""), "");
    // The three upper-half bytes each become two bytes, so the 9-byte input comes out as 12 bytes.
    EXPECT_EQ(latin1ToUtf8("Caf\xe9 \xbd \xff"), "Caf\xc3\xa9 \xc2\xbd \xc3\xbf");
    // The NUL byte too: the conversion does not stop at it.
    EXPECT_EQ(latin1ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    // All 256 bytes, and back again through the other direction's decoder.
    std::string all;
    // c is narrowed to char, which keeps its bit pattern even where char is signed and bytes from
    // 0x80 read as negative.
    for (int c = 0; c < 256; ++c) all += char(c);
    const std::string utf8 = latin1ToUtf8(all);
    // The 128 bytes below 0x80 take one byte each and the 128 above take two, giving 384 in all.
    ASSERT_EQ(utf8.size(), 128u + 2 * 128u);
    for (int c = 0; c < 256; ++c) {
        const std::string one = latin1ToUtf8(std::string(1, char(c)));
        // The two-byte form is built by hand: 0xC0 with the top two bits, then 0x80 with the low
        // six. For example 0xE9 (233) gives 0xC0|3 = 0xC3 and 0x80|41 = 0xA9.
        const std::string want = c < 0x80 ? std::string(1, char(c))
                                          : std::string{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        EXPECT_EQ(one, want) << "byte " << c;
        std::string back, problem;
        // The round trip is tried only outside the control ranges, because the previous test shows
        // utf8ToLatin1 refusing bytes below 0x20, 0x7F and a C1 control.
        if (c >= 0x20 && (c < 0x7F || c >= 0xA0)) {
            EXPECT_TRUE(utf8ToLatin1(one, &back, &problem)) << "byte " << c << ": " << problem;
            EXPECT_EQ(back, std::string(1, char(c))) << "byte " << c;
        }
    }
}

// Only a year of exactly four digits is taken. A year of one to three digits fails with a hint
// that spells it out padded with zeros.
TEST(ParseDate, TakesFourDigitYearsAndHintsAtShortOnes) {
    // The hints share this prefix, and the suffix repeats the typed year padded to four digits.
    // For example, "026" gives "0026 for the year 26".
    const std::string fourDigits = "write the year with four digits: 2026, or ";
    struct Case {
        const char* text;
        bool ok;
        myDate date;       // when ok
        std::string hint;  // when not
    };
    // "0/0/0000" passes because only the form is judged here. Year 0 gets the prefix with no
    // padded suggestion. Years of five or more digits, missing parts, three-digit days or months,
    // stray characters and other separators all fail with an empty hint.
    const std::vector<Case> cases = {
        {"7/3/2026", true, {7, 3, 2026}, ""},
        {"07/03/0026", true, {7, 3, 26}, ""},
        {"1/1/0001", true, {1, 1, 1}, ""},
        {"31/12/9999", true, {31, 12, 9999}, ""},
        {"0/0/0000", true, {0, 0, 0}, ""},  // a date in form; realDate judges the calendar
        {"7/3/26", false, {}, fourDigits + "0026 for the year 26"},
        {"7/3/202", false, {}, fourDigits + "0202 for the year 202"},
        {"7/3/0", false, {}, "write the year with four digits: 2026"},  // years begin at 1
        {"7/3/5", false, {}, fourDigits + "0005 for the year 5"},
        {"7/3/026", false, {}, fourDigits + "0026 for the year 26"},
        {"7/3/20260", false, {}, ""},
        {"7/3/99999999999", false, {}, ""},
        {"7/3/", false, {}, ""},
        {"7/3", false, {}, ""},
        {"123/1/26", false, {}, ""},
        {"1/123/2026", false, {}, ""},
        {"7/3/26x", false, {}, ""},
        {" 7/3/26", false, {}, ""},
        {"7-3-2026", false, {}, ""},
        {"junk", false, {}, ""},
        {"", false, {}, ""},
        {"1/1/2026/1", false, {}, ""},
    };
    for (const Case& c : cases) {
        // The date is preset to -1s so that a failing parse that wrote to it would show.
        myDate d{-1, -1, -1};
        // "left over" has to become the expected hint on every call. Successes expect "", so
        // parseDate writes the hint whether or not it succeeds.
        std::string hint = "left over";
        const bool ok = parseDate(c.text, &d, &hint);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(hint, c.hint) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.day, c.date.day) << c.text;
            EXPECT_EQ(d.month, c.date.month) << c.text;
            EXPECT_EQ(d.year, c.date.year) << c.text;
        } else {
            // Only the day is checked to show the date was left untouched on failure.
            EXPECT_EQ(d.day, -1) << c.text << ": the date is left as it was";
        }
    }
}

// dateText pads the year to four digits with zeros but prints wider or negative years as they are.
// Day and month are never padded or checked against the calendar, so 31/2 comes out as given.
TEST(DateText, FourDigitYearsFrom0To9999) {
    struct Case {
        myDate date;
        const char* text;
    };
    const Case cases[] = {
        {{7, 3, 2026}, "7/3/2026"}, {{7, 3, 26}, "7/3/0026"},     {{0, 0, 0}, "0/0/0000"},
        {{1, 1, 1}, "1/1/0001"},    {{31, 12, 9999}, "31/12/9999"}, {{1, 1, 10000}, "1/1/10000"},
        {{1, 1, -5}, "1/1/-5"},     {{31, 2, 2026}, "31/2/2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(dateText(c.date), c.text);
}

// What each Latin-1 byte folds to, written out here apart from the
// program's table: letters by rows, every other byte itself.
std::string expectedFold(unsigned char c) {
    // ASCII capitals are lowered by arithmetic, independent of any locale. For example, 'Q' (81)
    // becomes 81 - 65 + 97 = 113, which is 'q'.
    if (c >= 'A' && c <= 'Z') return std::string(1, char(c - 'A' + 'a'));
    struct Row {
        const char* latin1;
        const char* as;
    };
    // Each row lists upper-half bytes and what they fold to. Some rows fold to two letters, which
    // is how a folded text can grow longer than its source.
    static const Row rows[] = {
        {"\xc0\xc1\xc2\xc3\xc4\xc5\xe0\xe1\xe2\xe3\xe4\xe5", "a"},
        {"\xc7\xe7", "c"},
        {"\xc8\xc9\xca\xcb\xe8\xe9\xea\xeb", "e"},
        {"\xcc\xcd\xce\xcf\xec\xed\xee\xef", "i"},
        {"\xd1\xf1", "n"},
        {"\xd2\xd3\xd4\xd5\xd6\xd8\xf2\xf3\xf4\xf5\xf6\xf8", "o"},
        {"\xd9\xda\xdb\xdc\xf9\xfa\xfb\xfc", "u"},
        {"\xdd\xfd\xff", "y"},
        {"\xc6\xe6", "ae"},
        {"\xdf", "ss"},
        {"\xde\xfe", "th"},
        {"\xd0\xf0", "d"},
    };
    // A byte found in no row, and the NUL byte, falls through and folds to itself.
    for (const Row& r : rows)
        if (c != 0 && std::string(r.latin1).find(char(c)) != std::string::npos) return r.as;
    return std::string(1, char(c));
}

// Each byte is folded alone under whatever locale is current when this is called. The locale test
// compares two such runs.
std::vector<std::string> foldEveryByte() {
    std::vector<std::string> out;
    for (int c = 0; c < 256; ++c) out.push_back(foldForSearch(std::string(1, char(c))));
    return out;
}

// Every byte is compared with the hand-written table, so any change to the program's table shows
// as a mismatch named by byte number.
TEST(FoldForSearch, EveryByteByTheTable) {
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(foldForSearch(std::string(1, char(c))), expectedFold(static_cast<unsigned char>(c))) << "byte " << c;
    // Whole texts, lengthened where a letter folds to two.
    EXPECT_EQ(foldForSearch("Stra\xdf" "e \xc6r\xf8 Caf\xc9 \xdeorn \xd7\xf7"), "strasse aero cafe thorn \xd7\xf7");
    // NUL is carried through mid-text; the fold does not stop at it.
    EXPECT_EQ(foldForSearch(std::string("A\0B", 3)), std::string("a\0b", 3));
}

// The needle is folded here before the call, while the field is passed as stored. The "STRASSE"
// case matching a lower-case needle shows that holdsText folds the field itself.
TEST(HoldsText, FindsTheFoldedNeedleInTheFoldedField) {
    struct Case {
        const char* field;  // Latin-1
        const char* needle;  // as typed, folded here
        bool found;
    };
    // An empty needle is found in any field, even an empty one. A byte outside the letter rows
    // never folds to an ASCII letter, so the last case fails.
    const Case cases[] = {
        {"Caf\xe9", "cafe", true},          {"Caf\xe9", "CAF\xc9", true},   {"Stra\xdf" "e", "strasse", true},
        {"STRASSE", "stra\xdf" "e", true},  {"\xc6r\xf8", "aero", true},     {"Istanbul", "istanbul", true},
        {"istanbul", "ISTANBUL", true},     {"Dentist", "", true},           {"", "", true},
        {"", "a", false},                   {"Dentist", "dentists", false}, {"Caf\xe9", "caff", false},
        {"2 \xd7 3", "2 x 3", false},
    };
    // Each result is labelled with field and needle so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(holdsText(c.field, foldForSearch(c.needle)), c.found) << c.field << " / " << c.needle;
}

// A Turkish locale made with localedef into `dir`; "" when none can be.
std::string makeTurkishLocale(const std::string& dir, const char* charmap, const char* name) {
    // localedef builds the tr_TR source with the given charmap into dir/name. All of its output is
    // discarded.
    const std::string command = "localedef -i tr_TR -f " + std::string(charmap) + " " + dir + "/" + name +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system gives -1 only when no shell could run. Any other status is not trusted, so
    // success is judged by whether the locale's folder was written.
    struct stat st;
    // localedef says 1 for warnings with the locale written; the folder tells.
    if (status == -1 || stat((dir + "/" + name).c_str(), &st) != 0) return "";
    // LOCPATH makes setlocale look in dir, so the bare name finds the locale just made. The
    // setting overwrites any earlier value and stays until the test unsets it.
    setenv("LOCPATH", dir.c_str(), 1);
    return name;
}

// The fold of every byte under the C locale is the reference. Each Turkish locale that can be made
// and switched to must give exactly the same 256 results.
TEST(FoldForSearch, TheSameUnderTheCAndTurkishLocales) {
    // Without localedef no Turkish locale can be made, so the test is skipped.
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) GTEST_SKIP() << "localedef is missing";
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const std::vector<std::string> inC = foldEveryByte();
    TempDir dir;
    // Latin-5 is where a tolower() would lower I to the dotless ı (0xFD).
    const char* made[2][2] = {{"ISO-8859-9", "tr_TR.ISO-8859-9"}, {"UTF-8", "tr_TR.UTF-8"}};
    // tried counts locales actually switched to. If it stays zero the test reports a skip rather
    // than a silent pass.
    int tried = 0;
    for (const auto& m : made) {
        const std::string name = makeTurkishLocale(dir.path(), m[0], m[1]);
        // A locale that could not be made or could not be set is passed over.
        if (name.empty() || !std::setlocale(LC_ALL, name.c_str())) continue;
        ++tried;
        // Only in the single-byte Latin-5 locale is tolower checked to really differ, which proves
        // the comparison below is not vacuous.
        if (std::string(m[0]) == "ISO-8859-9") {
            EXPECT_NE(std::tolower('I'), 'i') << "the Turkish locale is in force, so a tolower() fold would differ";
        }
        EXPECT_EQ(foldEveryByte(), inC) << name;
        EXPECT_TRUE(holdsText("ISTANBUL", foldForSearch("istanbul"))) << name;
        // The locale goes back to C before the next charmap is tried.
        std::setlocale(LC_ALL, "C");
    }
    // C and an unset LOCPATH are restored for later tests in the same process, even when a locale
    // was entered and a check failed.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (tried == 0) GTEST_SKIP() << "no Turkish locale could be made with localedef";
}

}  // namespace
