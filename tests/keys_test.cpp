// The keyboard state machine, driven through handleKey with the diary in a
// temporary working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app.h"
#include "app_state.h"
#include "layout.h"
#include "work_dir.h"

namespace {

// Short names for the keys the tables below press, so that a key sequence fits on one line.
const int R = SDLK_RIGHT, L = SDLK_LEFT, U = SDLK_UP, D = SDLK_DOWN, RET = SDLK_RETURN,
          BS = SDLK_BACKSPACE;

// Each test runs in its own working directory, held by the WorkDir member, with the app's globals
// reset by SetUp; SDL audio and the two sound chunks are set up once for the whole suite.
class Keys : public testing::Test {
protected:
    // A failure here must fail every test, not skip them.
    static inline std::string suiteError;
    // An SDL error is stored, not asserted, and SetUp asserts it is empty, so every test fails
    // with the SDL message instead of running without audio.
    static void SetUpTestSuite() {
        if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) != 0) {
            suiteError = SDL_GetError();
            return;
        }
        // Long silent chunks, so that a sound is still playing when looked at.
        static std::vector<Uint8> silence(22050 * 4 * 10);
        // The buffer is ten seconds long: 22050 frames a second times 4 bytes a frame (16-bit
        // samples, two channels, as opened above) times 10. It is static so it outlives both
        // chunks, and the two chunks are separate objects so Mix_GetChunk can tell by pointer
        // which sound a key played.
        chirp = Mix_QuickLoad_RAW(silence.data(), Uint32(silence.size()));
        unChirp = Mix_QuickLoad_RAW(silence.data(), Uint32(silence.size()));
    }
    // Channels are halted before the chunks are freed, and the globals are set to null so nothing
    // after the suite sees a freed chunk.
    static void TearDownTestSuite() {
        Mix_HaltChannel(-1);
        Mix_FreeChunk(chirp);
        Mix_FreeChunk(unChirp);
        chirp = unChirp = nullptr;
        Mix_CloseAudio();
        SDL_Quit();
    }
    // The table-driven tests call SetUp again for each case; that resets the globals but keeps the
    // same WorkDir, so each case's fill overwrites data.txt.
    void SetUp() override {
        ASSERT_EQ(suiteError, "");
        resetAppState();
    }

    // A diary of n entries named e1..en, in order, saved to data.txt.
    static void fill(int n) {
        // Entry i is named "ei" and dated 1 1 (2000+i), so e1 is 1 1 2001; the dates rise with i,
        // so the entries are already in date order.
        fillDiary(n, "e%d", [](int i) { return myDate{1, 1, 2000 + i}; });
        O.Save();
    }

    // Presses the keys; returns what they printed.
    static std::string press(const std::vector<int>& syms) {
        // The fflush pushes anything still buffered by printf into the capture before it is read
        // back.
        testing::internal::CaptureStdout();
        for (int s : syms) handleKey(s);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    WorkDir dir;
};

// One row of the state-machine table: the diary size and starting page set up before the keys,
// then the expected state, highlighted button, page, selection and entry count after them.
struct KeyCase {
    const char* what;
    int entries;
    int startPage;
    std::vector<int> syms;
    int state, selected, dis, sel, count;
};

// The cases assume ten rows a page: 20 entries make two pages and 21 make three. Remove mode
// starts on the first row of the page shown, so page 3 selects (3-1)*10+1 = 21. The three menu
// buttons wrap around: Right goes add, remove, view, add; Left goes the other way.
TEST_F(Keys, TransitionsPagingAndSelection) {
    const std::vector<KeyCase> cases = {
        {"Right from view highlights add", 0, 1, {R, R, R}, stateMenu, buttonAdd, 1, 0, 0},
        {"Left from add highlights view", 0, 1, {L}, stateMenu, buttonView, 1, 0, 0},
        {"Up and Down do nothing in the menu", 5, 1, {U, D, 'a', BS}, stateMenu, buttonAdd, 1, 0, 5},
        {"remove on page 3 selects 21", 25, 3, {R, RET}, stateRemoving, buttonRemove, 3, 21, 25},
        {"view on page 3 selects 21", 25, 3, {R, R, RET}, stateChoosing, buttonView, 3, 21, 25},
        {"Down from 10 selects 11 on page 2", 25, 1, {R, RET, D, D, D, D, D, D, D, D, D, D}, stateRemoving, buttonRemove, 2, 11, 25},
        {"Up from 11 selects 10 on page 1", 25, 2, {R, RET, U}, stateRemoving, buttonRemove, 1, 10, 25},
        {"Down on the last entry changes nothing", 25, 3, {R, RET, D, D, D, D, D, D}, stateRemoving, buttonRemove, 3, 25, 25},
        {"Up on entry 1 changes nothing", 25, 1, {R, RET, U, U}, stateRemoving, buttonRemove, 1, 1, 25},
        {"Right stops at the last page of 20", 20, 1, {R, RET, R, R, R}, stateRemoving, buttonRemove, 2, 1, 20},
        {"Right reaches page 3 of 21", 21, 1, {R, RET, R, R, R}, stateRemoving, buttonRemove, 3, 1, 21},
        {"Left stops at page 1", 21, 1, {R, R, RET, L, L}, stateChoosing, buttonView, 1, 1, 21},
        {"paging leaves the selection where it is", 15, 1, {R, RET, R}, stateRemoving, buttonRemove, 2, 1, 15},
        {"Return after paging away shows the selection's page", 15, 1, {R, RET, R, RET}, stateRemoving, buttonRemove, 1, 1, 15},
        // The last entry of a page belongs to that page, not the next.
        {"Return after paging away from entry 10 shows page 1", 25, 1, {R, RET, D, D, D, D, D, D, D, D, D, R, RET},
         stateRemoving, buttonRemove, 1, 10, 25},
        {"Return after paging away from entry 20 shows page 2", 25, 2, {R, RET, D, D, D, D, D, D, D, D, D, R, RET},
         stateRemoving, buttonRemove, 2, 20, 25},
        {"the next Return removes the selection", 15, 1, {R, RET, R, RET, RET}, stateMenu, buttonRemove, 1, 0, 14},
        {"Return after paging back shows the later page", 25, 3, {R, RET, L, L, RET}, stateRemoving, buttonRemove, 3, 21, 25},
        {"paging away and back leaves Return removing", 15, 1, {R, RET, R, L, RET}, stateMenu, buttonRemove, 1, 0, 14},
        {"view opens the selection from another page", 15, 1, {L, RET, R, RET}, stateViewing, buttonView, 2, 1, 15},
        {"Return removes the last entry", 15, 2, {R, RET, D, D, D, D, RET}, stateMenu, buttonRemove, 2, 0, 14},
        {"remove with an empty diary", 0, 1, {R, RET, RET}, stateMenu, buttonRemove, 1, 0, 0},
        {"view then back to the menu", 3, 1, {L, RET, RET, RET}, stateMenu, buttonView, 1, 0, 3},
        {"typing keys do not move the menu", 3, 1, {RET, R, L, U, D}, stateTyping, buttonAdd, 1, 0, 3},
        {"Backspace right after a removal brings it back", 15, 1, {R, RET, D, RET, BS}, stateMenu, buttonRemove, 1, 0, 15},
        {"a second Backspace brings back nothing more", 15, 1, {R, RET, RET, BS, BS}, stateMenu, buttonRemove, 1, 0, 15},
        {"another key first ends the offer", 15, 1, {R, RET, RET, L, R, BS}, stateMenu, buttonRemove, 1, 0, 14},
        {"Backspace after removing nothing brings nothing", 0, 1, {R, RET, RET, BS}, stateMenu, buttonRemove, 1, 0, 0},
        {"Backspace after an addition adds nothing more", 3, 1, {RET, RET, RET, RET, RET, RET, BS}, stateMenu, buttonAdd, 1, 0, 4},
        {"Backspace after viewing does nothing", 3, 1, {L, RET, RET, RET, BS}, stateMenu, buttonView, 1, 0, 3},
    };
    // The page is set after fill, so the start page survives the reset in SetUp.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fill(c.entries);
        dis = c.startPage;
        press(c.syms);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(dis, c.dis);
        EXPECT_EQ(sel, c.sel);
        EXPECT_EQ(O.retENum(), c.count);
    }
}

// D moves the selection from entry 1 to entry 2, so e2 is removed and e3 moves up into slot 2.
TEST_F(Keys, ReturnRemovesTheSelectedEntryAndSavesAtOnce) {
    fill(15);
    std::string out = press({R, RET, D, RET});
    EXPECT_EQ(out, "state: 1\nstate: 0\n");
    EXPECT_EQ(O.retENum(), 14);
    EXPECT_STREQ(O.getEntry(1).name, "e1");
    EXPECT_STREQ(O.getEntry(2).name, "e3");
    // The file starts with the entry count, then each entry as a "day month year" line, a name
    // line and a description line, which is empty here.
    EXPECT_EQ(readFile("data.txt").substr(0, 20), "14\n1 1 2001\ne1\n\n1 1 ");
}

// Paging right leaves the selection (entry 1) on page 1, so the first Return only turns back to
// page 1, silently; the second Return removes e1.
TEST_F(Keys, ReturnAwayFromTheSelectionShowsItAndRemovesNothing) {
    fill(15);
    const std::string before = readFile("data.txt");
    press({R, RET, R});
    // Each chunk lasts ten seconds, so after halting channel 0, Mix_Playing tells whether this key
    // started a sound.
    Mix_HaltChannel(0);
    EXPECT_EQ(press({RET}), "state: 1\n");
    EXPECT_EQ(Mix_Playing(0), 0);
    EXPECT_EQ(state, stateRemoving);
    EXPECT_EQ(dis, 1);
    EXPECT_EQ(readFile("data.txt"), before);

    EXPECT_EQ(press({RET}), "state: 0\n");
    EXPECT_EQ(Mix_GetChunk(0), unChirp);
    EXPECT_EQ(O.retENum(), 14);
    EXPECT_STREQ(O.getEntry(1).name, "e2");
    EXPECT_EQ(readFile("data.txt").substr(0, 15), "14\n1 1 2002\ne2\n");
}

// The file is written as "0\n\n" so that the "0\n" read back afterwards proves Remove rewrote it.
TEST_F(Keys, RemoveOnAnEmptyDiaryStillRewritesTheFile) {
    writeBytes("data.txt", "0\n\n");
    press({R, RET});
    Mix_HaltChannel(0);
    press({RET});
    EXPECT_EQ(Mix_Playing(0), 1);
    EXPECT_EQ(Mix_GetChunk(0), unChirp);
    EXPECT_EQ(O.retENum(), 0);
    EXPECT_EQ(readFile("data.txt"), "0\n");
}

// Trace with two entries: Return plays chirp, except a removal, which plays unChirp; Backspace
// plays chirp only when it brings a removal back. Arrows, typed characters and a second Backspace
// play nothing.
TEST_F(Keys, EveryReturnPlaysItsSoundAndNothingElseDoes) {
    fill(2);
    struct Step {
        std::vector<int> syms;
        Mix_Chunk* sound;  // null: nothing may play
    };
    const std::vector<Step> steps = {
        {{R}, nullptr},  {{RET}, chirp},   {{D}, nullptr}, {{RET}, unChirp}, {{BS}, chirp}, {{BS}, nullptr}, {{R}, nullptr},
        {{RET}, chirp},  {{RET}, chirp},   {{RET}, chirp}, {{L}, nullptr},   {{L}, nullptr},
        {{RET}, chirp},  {{'5'}, nullptr}, {{BS}, nullptr}, {{RET}, chirp},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Mix_HaltChannel(0);
        press(steps[i].syms);
        EXPECT_EQ(Mix_Playing(0), steps[i].sound ? 1 : 0);
        if (steps[i].sound) {
            EXPECT_EQ(Mix_GetChunk(0), steps[i].sound);
        }
    }
}

// Each key is pressed alone so its sound can be counted: six Returns give six sounds, and the
// typed characters give none. Each printed "n : c" line gives the field index (0 day, 1 month, 2
// year, 3 name, 4 description) and the character.
TEST_F(Keys, TypingAWholeEntryAddsAndSavesIt) {
    int sounds = 0;
    std::string out;
    const std::vector<int> syms = {RET, '7', RET, '1', '3', RET, '2', '0', '0', '8', RET, 'x', RET, RET};
    for (int s : syms) {
        Mix_HaltChannel(0);
        out += press({s});
        sounds += Mix_Playing(0);
    }
    EXPECT_EQ(sounds, 6);
    EXPECT_EQ(out,
              "state: 0\n0 : 7\nstate: 0\n1 : 1\n1 : 3\nstate: 0\n2 : 2\n2 : 0\n2 : 0\n2 : 8\n"
              "state: 0\n3 : x\nstate: 0\n7 13 2008\ninserted at: 1\nstate: 0\n");
    EXPECT_EQ(state, stateMenu);
    // Month 13 is stored as typed.
    EXPECT_EQ(readFile("data.txt"), "1\n7 13 2008\nx\n\n");
}

// The mode is set to 0640 so the test can check that removed.txt is created with the diary's mode.
TEST_F(Keys, BackspaceBringsTheRemovalBackSavedAtOnceAndKeepsEveryRemoval) {
    fill(15);
    ASSERT_EQ(chmod("data.txt", 0640), 0);
    const std::string before = readFile("data.txt");
    press({R, RET, D, RET});
    ASSERT_NE(removalToUndo(), nullptr);
    EXPECT_STREQ(removalToUndo()->name, "e2");
    // Kept before the diary's save, in the diary's format and mode.
    EXPECT_EQ(readFile("removed.txt"), "1\n1 1 2002\ne2\n\n");
    struct stat st;
    ASSERT_EQ(stat("removed.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    Mix_HaltChannel(0);
    // Backspace puts e2 back in date order, so data.txt returns byte for byte to its contents
    // before the removal.
    press({BS});
    EXPECT_EQ(Mix_GetChunk(0), chirp);
    EXPECT_EQ(removalToUndo(), nullptr);
    EXPECT_EQ(readFile("data.txt"), before);
    EXPECT_EQ(readFile("removed.txt"), "0\n");

    // Two removals, newest first; the offer lasts one key.
    press({RET, RET, RET, D, D, RET, L});
    // The sequence removes e1, then re-enters remove mode and removes the third remaining entry,
    // e4; the final L ends the undo offer.
    EXPECT_EQ(removalToUndo(), nullptr);
    EXPECT_EQ(readFile("removed.txt"), "2\n1 1 2004\ne4\n\n1 1 2001\ne1\n\n");
    EXPECT_EQ(O.retENum(), 13);

    // A Backspace whose save fails keeps the entry among the removed: the
    // diary on disk still lacks it.
    press({R, RET, RET});
    // R, Return, Return removed the new first entry, e2, which now heads removed.txt.
    const std::string removed = readFile("removed.txt"), diary = readFile("data.txt");
    ASSERT_EQ(removed.substr(0, 15), "3\n1 1 2002\ne2\n\n");
    ASSERT_EQ(chmod("data.txt", 0444), 0);
    // In memory the entry comes back (13 entries again), but the save fails, so removed.txt keeps
    // it as long as data.txt lacks it.
    press({BS});
    EXPECT_EQ(O.retENum(), 13);
    EXPECT_STREQ(O.saveFailure, "data.txt is read-only");
    EXPECT_EQ(readFile("data.txt"), diary);
    EXPECT_EQ(readFile("removed.txt"), removed);
}

// A removal that no place could record is not made: the entry stays, and
// Backspace offers nothing (it would put the entry in twice).
TEST_F(Keys, ARemovalWithNoRecordAnywhereIsNotMadeAndNotOfferedBack) {
    fill(3);
    // A directory stands where removed.txt would go, and XDG_DATA_HOME points beneath a file, so
    // neither the file nor the rescue folder can be written.
    makeDir("removed.txt");                                // removed.txt cannot be written
    setenv("XDG_DATA_HOME", "/proc/version/none", 1);      // nor the rescue folder
    press({R, RET, RET});
    // Unset at once so later tests do not inherit the unwritable path.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(O.retENum(), 3);
    EXPECT_EQ(int(O.news.kind), int(newsKind::notRemoved));
    EXPECT_EQ(removalToUndo(), nullptr);
    press({BS});
    EXPECT_EQ(O.retENum(), 3);
    EXPECT_EQ(readFile("data.txt"), "3\n1 1 2001\ne1\n\n1 1 2002\ne2\n\n1 1 2003\ne3\n\n");
}

struct TypeCase {
    const char* what;
    std::vector<int> syms;  // after Return on the add button
    myDate date;
    std::string name, desc;
};

// Days and months hold two characters and the year four: "123" gives 12, "456" gives 45, "20089"
// gives 2008. Non-digits end the number ("1a" gives 1), and an empty field gives 0.
TEST_F(Keys, TypedFieldsBecomeTheEntry) {
    const std::vector<TypeCase> cases = {
        {"day 1a gives 1, empty year gives 0", {'1', 'a', RET, '2', RET, RET, 'n', RET, RET}, {1, 2, 0}, "n", ""},
        {"a blank inside a name", {RET, RET, RET, 'a', ' ', 'b', RET, RET}, {0, 0, 0}, "a b", ""},
        {"Backspace deletes the last character", {'1', '2', BS, RET, BS, BS, '4', RET, RET, 'a', 'b', BS, 'c', RET, RET},
         {1, 4, 0}, "ac", ""},
        {"Shift, keypad and function keys, NUL and line feed type nothing",
         {304, '3', 266, 282, 0, 10, RET, RET, RET, 'z', 303, 256, 400, RET, RET}, {3, 0, 0}, "z", ""},
        {"Tab, Delete, controls and Latin-1 type themselves",
         {RET, RET, RET, 'a', 9, 'b', 127, 'c', RET, 228, 223, 252, 1, 27, 128, 160, 255, RET}, {0, 0, 0},
         "a\tb\x7f" "c", "\xe4\xdf\xfc\x01\x1b\x80\xa0\xff"},
        {"a full field ignores more keys", {'1', '2', '3', RET, '4', '5', '6', RET, '2', '0', '0', '8', '9', RET,
                                            'a', RET, RET}, {12, 45, 2008}, "a", ""},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The first Return leaves the menu, where the add button is highlighted after a reset, and
        // starts typing the day.
        press({RET});
        press(c.syms);
        ASSERT_EQ(O.retENum(), 1);
        entry e = O.getEntry(1);
        EXPECT_EQ(e.date.day, c.date.day);
        EXPECT_EQ(e.date.month, c.date.month);
        EXPECT_EQ(e.date.year, c.date.year);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.desc, c.desc);
        EXPECT_EQ(state, stateMenu);
    }
}

TEST_F(Keys, IgnoredKeysPrintNothing) {
    press({RET});
    // Backspace on an empty field, NUL, line feed and keys above 255 change nothing; of
    // '1','2','3' only two print, because the day field holds two characters.
    EXPECT_EQ(press({BS, 0, 10, 304, 266, 256, 400}), "");
    EXPECT_EQ(wordLen, 0);
    EXPECT_STREQ(tD, "");
    EXPECT_EQ(press({'1', '2', '3'}), "0 : 1\n0 : 2\n");
}

TEST_F(Keys, EachTypedCharacterPrintsItsLine) {
    // Four Returns pass the menu and the three empty date fields, so the keys below go to the
    // name.
    press({RET, RET, RET, RET});
    EXPECT_EQ(press({'a', 9, 'b', 127, 'c', 0, 10, 300}), "3 : a\n3 : \t\n3 : b\n3 : \x7f\n3 : c\n");
    EXPECT_STREQ(tName, "a\tb\x7f" "c");
    EXPECT_EQ(wordLen, 5);
}

// "data.txt" holds one byte per character. The texts: every byte from 1 to
// 255 but the line breaks, cut into names of 19 and descriptions of 99.
struct Texts {
    // names[i] and descs[i] make up entry i.
    std::vector<std::string> names, descs;
    // The file that holds them, each entry dated 0 0 0.
    std::string file() const {
        std::string f = std::to_string(names.size()) + "\n";
        for (size_t i = 0; i < names.size(); ++i) f += "0 0 0\n" + names[i] + "\n" + descs[i] + "\n";
        return f;
    }
};

// Bytes are packed in order, mx-1 into a name, then mx2-1 into its description. The 253 bytes
// without line breaks make two full entries of 19+99 = 118 bytes each, plus a third with a 17-byte
// name and an empty description.
Texts textsOf(const std::vector<int>& bytes) {
    Texts t;
    for (size_t i = 0; i < bytes.size();) {
        std::string name, desc;
        for (; i < bytes.size() && name.size() < size_t(mx - 1); ++i) name += char(bytes[i]);
        for (; i < bytes.size() && desc.size() < size_t(mx2 - 1); ++i) desc += char(bytes[i]);
        t.names.push_back(name);
        t.descs.push_back(desc);
    }
    return t;
}

// Byte 0 is never included: it ends a C string and types nothing.
std::vector<int> bytesExcept(std::initializer_list<int> left) {
    std::vector<int> out;
    for (int b = 1; b <= 255; ++b)
        if (std::find(left.begin(), left.end(), b) == left.end()) out.push_back(b);
    return out;
}

// Backspace is left out because typing it deletes. Every entry gets the date 0 0 0, and the
// expected file lists them in typing order, so entries with equal dates must keep the order in
// which they were added.
TEST_F(Keys, EveryTypedByteIsSavedAsItself) {
    const Texts t = textsOf(bytesExcept({BS, '\n', '\r'}));
    for (size_t i = 0; i < t.names.size(); ++i) {
        press({RET, RET, RET, RET});
        for (char c : t.names[i]) press({int(static_cast<unsigned char>(c))});
        press({RET});
        for (char c : t.descs[i]) press({int(static_cast<unsigned char>(c))});
        press({RET});
    }
    EXPECT_EQ(readFile("data.txt"), t.file());
}

TEST_F(Keys, DiaryFileCarriesEveryByteButLineBreaks) {
    const Texts t = textsOf(bytesExcept({'\n', '\r'}));
    writeBytes("data.txt", t.file());
    testing::internal::CaptureStdout();
    O.Load();
    testing::internal::GetCapturedStdout();
    // Load leaves data.txt.bak only when it could not read the file whole.
    EXPECT_FALSE(fileExists("data.txt.bak"));
    ASSERT_EQ(O.retENum(), int(t.names.size()));
    for (size_t i = 0; i < t.names.size(); ++i) {
        EXPECT_EQ(O.getEntry(int(i) + 1).name, t.names[i]) << "entry " << i + 1;
        EXPECT_EQ(O.getEntry(int(i) + 1).desc, t.descs[i]) << "entry " << i + 1;
    }
    // A fresh directory, so the compared data.txt can only come from Save, not from the file Load
    // read.
    WorkDir elsewhere;  // a fresh data.txt, written by Save alone
    ASSERT_TRUE(O.Save());
    EXPECT_EQ(readFile("data.txt"), t.file());
}

// Typing past each field's room keeps exactly mx-1 and mx2-1 characters; the rest are ignored.
TEST_F(Keys, LongestNameAndDescriptionFitTheirFields) {
    press({RET, RET, RET, RET});
    for (int i = 0; i < 30; ++i) press({'n'});
    press({RET});
    for (int i = 0; i < 120; ++i) press({'d'});
    EXPECT_EQ(std::string(tName), std::string(mx - 1, 'n'));
    EXPECT_EQ(std::string(tDesc), std::string(mx2 - 1, 'd'));
    press({RET});
    EXPECT_EQ(readFile("data.txt"), "1\n0 0 0\n" + std::string(mx - 1, 'n') + "\n" +
                                        std::string(mx2 - 1, 'd') + "\n");
}

TEST_F(Keys, CompletingAnEntryOnAFullDiaryKeepsEveryEntry) {
    fill(diaryCapacity);
    const std::string before = readFile("data.txt");
    // Return, '9', then Returns through month and year, name "n", and an empty description: the
    // last Return tries to add to a full diary.
    std::string out = press({RET, '9', RET, RET, RET, 'n', RET, RET});
    EXPECT_NE(out.find("diary full (99 entries): entry not added\n"), std::string::npos);
    EXPECT_EQ(state, stateMenu);
    EXPECT_EQ(O.retENum(), diaryCapacity);
    EXPECT_EQ(readFile("data.txt"), before);
}

TEST_F(Keys, ViewingPastTheLastEntryShowsAnEmptyEntry) {
    fill(3);
    // After the removal the count is 2, so D stops the selection at 2.
    O.removeEntry(3);  // slot 3 still holds the removed entry
    dis = 1;
    selected = buttonView;
    press({RET, D, D, D});
    EXPECT_EQ(sel, 2);
    // The selection is forced past the last entry to see what viewing shows there: an empty name
    // with the year 1999, not the stale removed entry in slot 3.
    sel = 3;
    press({RET});
    EXPECT_EQ(state, stateViewing);
    EXPECT_STREQ(viewEn.name, "");
    EXPECT_EQ(viewEn.date.year, 1999);

    press({RET});
    selected = buttonView;
    press({RET, D, RET});
    EXPECT_STREQ(viewEn.name, "e2");
    EXPECT_EQ(sel, 2);
}

}  // namespace
