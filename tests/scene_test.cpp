// The list and detail views and the composed frame, under the dummy video
// driver, read back from the window surface. The fixture writes its own data
// tree whose every glyph is a solid block and whose buttons are flat colours,
// so each drawn text shows as a bar whose length counts its characters.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app.h"
#include "app_state.h"
#include "fixture_data.h"
#include "list_view.h"
#include "work_dir.h"

namespace {

const Uint8* const kNormal = fixtureNormal;
const Uint8* const kSelected = fixtureSelected;
const Uint8 kWhite[3] = {255, 255, 255};
const Uint8 kYellow[3] = {255, 255, 0};
constexpr int kAdvance = fixtureAdvance;

bool pixelIs(int x, int y, const Uint8 rgb[3]) {
    SDL_LockSurface(screen);
    Uint16 p = static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    SDL_UnlockSurface(screen);
    Uint8 r, g, b;
    SDL_GetRGB(p, screen->format, &r, &g, &b);
    return r == rgb[0] && g == rgb[1] && b == rgb[2];
}

// The number of characters of the text drawn from x = `left` on the line at
// `y` in colour `rgb`, or 0 for none: each solid glyph is kAdvance + 2 wide.
int charsDrawn(int left, int y, const Uint8 rgb[3]) {
    int right = -1;
    for (int x = left; x < screen->w; ++x)
        if (pixelIs(x, y + 8, rgb)) right = x;
    if (right < 0) return 0;
    return (right - left - (kAdvance + 1)) / kAdvance + 1;
}

class Scene : public testing::Test {
protected:
    // A failure here must fail every test, not skip them.
    static inline std::string suiteError;
    static void SetUpTestSuite() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            !(screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_DOUBLEBUF))) {
            suiteError = SDL_GetError();
            return;
        }
        static WorkDir assets;
        writeFixtureDataTree();
        testing::internal::CaptureStdout();
        LoadAssets();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        freeFont(font1);
        freeFont(font2);
        font1 = font2 = nullptr;
        SDL_Quit();
    }
    void SetUp() override {
        ASSERT_EQ(suiteError, "");
        resetAppState();
    }
    // n entries named entry1..entryN ("entryN" is 6 or 7 characters).
    static void fill(int n) {
        fillDiary(n, "entry%d", [](int i) { return myDate{i, 1, 2000}; });
    }
    static std::string frame() {
        testing::internal::CaptureStdout();
        DrawScene();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    static int rowY(int row) { return listY + (row - 1) * lineH; }
};

TEST_F(Scene, ExactlyOneButtonShowsItsSelectedLook) {
    const int xs[3] = {0, 125, 250};
    for (int s = 1; s <= 3; ++s) {
        selected = s;
        frame();
        for (int b = 1; b <= 3; ++b) {
            SCOPED_TRACE("selected " + std::to_string(s) + ", button " + std::to_string(b));
            EXPECT_TRUE(pixelIs(xs[b - 1] + 50, 20, b == s ? kSelected : kNormal));
        }
    }
}

TEST_F(Scene, PageTwoOfThirteenShowsThreeRows) {
    fill(13);
    dis = 2;
    frame();
    // "dd/1/2000 entryNN ": 9 + 1 + 7 + 1 characters.
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(charsDrawn(listX, rowY(row), kWhite), 18) << row;
    for (int row = 4; row <= 10; ++row) {
        EXPECT_EQ(charsDrawn(listX, rowY(row), kWhite), 0) << row;
        EXPECT_EQ(charsDrawn(listX, rowY(row), kYellow), 0) << row;
    }
}

TEST_F(Scene, HighlightOnlyWhenTheSelectionIsOnThePageShown) {
    fill(13);
    struct Case {
        int state, page, sel, yellowRow;  // 0: no row highlighted
    } cases[] = {
        {3, 2, 12, 2}, {4, 2, 11, 1}, {3, 2, 3, 0}, {4, 1, 12, 0}, {1, 1, 0, 0}, {3, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + ", page " + std::to_string(c.page) +
                     ", sel " + std::to_string(c.sel));
        state = c.state;
        dis = c.page;
        sel = c.sel;
        frame();
        const int rows = c.page == 1 ? 10 : 3;
        for (int row = 1; row <= rows; ++row) {
            bool hi = row == c.yellowRow;
            EXPECT_GT(charsDrawn(listX, rowY(row), hi ? kYellow : kWhite), 0) << row;
            EXPECT_EQ(charsDrawn(listX, rowY(row), hi ? kWhite : kYellow), 0) << row;
        }
    }
}

TEST_F(Scene, TypingShowsTheThreePromptsOverTheList) {
    fill(2);
    state = stateTyping;
    std::snprintf(tD, sizeof tD, "24");
    std::snprintf(tName, sizeof tName, "abc");
    frame();
    EXPECT_EQ(charsDrawn(10, 100, kYellow), int(sizeof "Date: 24 / / ") - 1);
    EXPECT_EQ(charsDrawn(10, 116, kYellow), int(sizeof "Name: abc") - 1);
    EXPECT_EQ(charsDrawn(10, 132, kYellow), int(sizeof "Description: ") - 1);
    EXPECT_GT(charsDrawn(listX, rowY(1), kWhite), 0);  // the list is still drawn
}

TEST_F(Scene, ViewingDrawsTheEntryInsteadOfTheList) {
    fill(12);
    state = stateViewing;
    char name[mx] = "Dentist", desc[mx2] = {};  // set copies the whole fields
    std::snprintf(desc, sizeof desc, "%s", std::string(60, 'd').c_str());
    viewEn.set(myDate{3, 4, 2008}, name, desc);
    std::string out = frame();
    EXPECT_EQ(out, "C: 1 j: 25\nC: 2 j: 50\nC: 3 j: 75\n");
    EXPECT_EQ(charsDrawn(listX, rowY(1), kYellow), 17);  // "3/4/2008 Dentist "
    EXPECT_EQ(charsDrawn(listX, rowY(2), kYellow), 26);
    EXPECT_EQ(charsDrawn(listX, rowY(3), kYellow), 26);
    EXPECT_EQ(charsDrawn(listX, rowY(4), kYellow), 11);
    EXPECT_EQ(charsDrawn(listX, rowY(5), kYellow), 0);
    for (int row = 1; row <= diaryPageRows; ++row) EXPECT_EQ(charsDrawn(listX, rowY(row), kWhite), 0) << row;
}

struct DetailCase {
    int length;
    std::string console;
    std::vector<int> lineChars;  // characters drawn on each description line
};

TEST_F(Scene, DescriptionIsCutIntoLinesOfTwentyFive) {
    const std::vector<DetailCase> cases = {
        {0, "", {1}},
        {25, "", {26}},
        {26, "C: 1 j: 25\nC: 2 j: 50\n", {26, 2}},
        {50, "C: 1 j: 25\nC: 2 j: 50\n", {26, 26}},
        {60, "C: 1 j: 25\nC: 2 j: 50\nC: 3 j: 75\n", {26, 26, 11}},
        {75, "C: 1 j: 25\nC: 2 j: 50\nC: 3 j: 75\n", {26, 26, 26}},
        {99, "C: 1 j: 25\nC: 2 j: 50\nC: 3 j: 75\nC: 4 j: 100\n", {26, 26, 26, 25}},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE("description of " + std::to_string(c.length));
        char desc[mx2] = {};
        std::snprintf(desc, sizeof desc, "%s", std::string(size_t(c.length), 'x').c_str());
        entry e;
        const char name[mx] = {};
        e.set(myDate{1, 2, 3}, name, desc);
        DrawBG();
        testing::internal::CaptureStdout();
        DrawEntryInFull(screen, font1, e, listX, listY, lineH);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(charsDrawn(listX, rowY(1), kWhite), int(sizeof "1/2/3  ") - 1);
        for (size_t k = 0; k < c.lineChars.size(); ++k)
            EXPECT_EQ(charsDrawn(listX, rowY(int(k) + 2), kWhite), c.lineChars[k]) << "line " << k + 1;
        EXPECT_EQ(charsDrawn(listX, rowY(int(c.lineChars.size()) + 2), kWhite), 0);
    }
}

// The line a failed save leaves over the key legend, in the prompt font,
// centred, until a save succeeds; right after a removal, the offer to bring
// it back, unless that removal's save failed, and also when that save merged
// a change made elsewhere (what it merged waits for the offer to go).
TEST_F(Scene, AFailedSaveIsShownOverTheKeyLegendUntilASaveSucceeds) {
    const int textY = 348, bandX = 80, bandY = 347;
    const Uint8 band[3] = {16, 20, 48};
    auto yellowChars = [&]() {
        int left = -1, right = -1;
        for (int x = 0; x < screen->w; ++x)
            if (pixelIs(x, textY + 8, kYellow)) {
                if (left < 0) left = x;
                right = x;
            }
        return left < 0 ? 0 : (right - left - (kAdvance + 1)) / kAdvance + 1;
    };
    const struct {
        const char* failure;  // left by a save; null: by the removal below
        mode_t removeFrom;    // 0, or data.txt's mode when entry 1 of 2 is removed
        int chars;            // of the line; 0 for no line
        bool changedElsewhere = false;  // an entry added to data.txt before the removal
    } cases[] = {
        {nullptr, 0644, 28},  // "Backspace brings back entry1"
        {nullptr, 0644, 28, true},  // the same, not "Merged from elsewhere: 1 entry added"
        {nullptr, 0444, 32},  // "Not saved: data.txt is read-only"
        {"", 0, 0},
        {"No space left on device", 0, 34},
        {"Permission denied", 0, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure                ? c.failure
                     : c.removeFrom == 0444 ? "removed from a read-only diary"
                     : c.changedElsewhere   ? "removed, and the save merged a change"
                                            : "removed");
        resetAppState();
        WorkDir dir;
        if (c.removeFrom != 0) {
            fill(2);
            ASSERT_TRUE(O.Save());
            if (c.changedElsewhere)
                writeBytes("data.txt", "3\n1 1 2000\nentry1\n\n2 1 2000\nentry2\n\n1 1 2030\nnew\n\n");
            ASSERT_EQ(chmod("data.txt", c.removeFrom), 0);
            testing::internal::CaptureStdout();
            for (int sym : {SDLK_RIGHT, SDLK_RETURN, SDLK_RETURN}) handleKey(sym);
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(O.news.kind != newsKind::none, c.changedElsewhere) << int(O.news.kind);
        } else {
            std::snprintf(O.saveFailure, sizeof O.saveFailure, "%s", c.failure);
        }
        frame();
        EXPECT_EQ(yellowChars(), c.chars);
        // The legend is covered by a band of the background's colour.
        SDL_LockSurface(screen);
        const Uint16 p = static_cast<Uint16*>(screen->pixels)[bandY * screen->pitch / 2 + bandX];
        SDL_UnlockSurface(screen);
        EXPECT_EQ(p == SDL_MapRGB(screen->format, band[0], band[1], band[2]), c.chars > 0);
    }
    // A successful save takes the line away.
    WorkDir dir;
    ASSERT_TRUE(O.Save());
    frame();
    EXPECT_EQ(yellowChars(), 0);
}

// What a merge did takes the same band until the next key; a failed save
// goes before it.
TEST_F(Scene, WhatAMergeDidIsShownInTheBandUntilTheNextKey) {
    const int textY = 348;
    auto yellowChars = [&]() {
        int left = -1, right = -1;
        for (int x = 0; x < screen->w; ++x)
            if (pixelIs(x, textY + 8, kYellow)) {
                if (left < 0) left = x;
                right = x;
            }
        return left < 0 ? 0 : (right - left - (kAdvance + 1)) / kAdvance + 1;
    };
    diaryNews oneAdded{};
    oneAdded.kind = newsKind::merged;
    oneAdded.added = 1;
    const struct {
        const char* failure;
        diaryNews news;
        int chars;
    } cases[] = {{"", oneAdded, 36},  // "Merged from elsewhere: 1 entry added"
                 {"No space left on device", oneAdded, 34},
                 {"", diaryNews{}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        std::snprintf(O.saveFailure, sizeof O.saveFailure, "%s", c.failure);
        O.news = c.news;
        frame();
        EXPECT_EQ(yellowChars(), c.chars);
    }
    O.saveFailure[0] = '\0';
    O.news = diaryNews{};
    O.news.kind = newsKind::copiesMerged;  // "Merged 2 entries from a sync conflict copy"
    O.news.added = 2;
    O.news.count = 1;
    frame();
    EXPECT_EQ(yellowChars(), 42);
    handleKey(SDLK_LEFT);
    frame();
    EXPECT_EQ(yellowChars(), 0) << "a key takes the news away";
}

TEST_F(Scene, PageBelowOneDrawsNothing) {
    fill(5);
    DrawBG();
    for (int page : {0, -1, -2147483647 - 1}) {
        DrawListPage(screen, O, page, listX, listY, lineH, font1, font2);
        for (int row = 1; row <= diaryPageRows; ++row) EXPECT_EQ(charsDrawn(listX, rowY(row), kWhite), 0);
    }
}

}  // namespace
