// Key soak: a long seeded random run of key presses through handleKey, with
// DrawScene every few keys, on the fixture data tree under the dummy drivers.
//
// After every key the state machine's globals and the diary stay inside
// their limits, the entries in date order; after every save "data.txt" loads
// back, whole, to exactly the diary in memory. The run alternates between
// plain random keys, filling the diary past its capacity and emptying it past
// its last entry. Its keys range over the symbols 0 to 400: characters,
// control codes, Latin-1, the handled keys, keypad, modifier and function
// keys, and numbers no key has.
//
// The seed is fixed, so every run presses the same keys; QUORB_SOAK_SEED
// chooses another run (the seed is printed, and named in any failure) and
// QUORB_SOAK_KEYS makes it longer than 100,000 keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>

#include "app.h"
#include "app_state.h"
#include "fixture_data.h"
#include "layout.h"
#include "work_dir.h"

namespace {

const int kMinKeys = 100000;
const unsigned long kDefaultSeed = 20261215;

struct Field {
    const char* name;
    char* text;
    int size;
};
const Field kFields[] = {{"tD", tD, sizeof tD}, {"tM", tM, sizeof tM}, {"tY", tY, sizeof tY},
                         {"tName", tName, sizeof tName}, {"tDesc", tDesc, sizeof tDesc}};

// What the run went through, so that the test can tell it covered the edges.
struct Coverage {
    long saves = 0, frames = 0;
    long addsToFullDiary = 0, removalsOnEmptyDiary = 0, overlongTyping = 0;
    long pagingPastEnds = 0, selectionPastEnds = 0, keysAbove255 = 0;
    long controlsTyped = 0, latin1Typed = 0, untypeableKeys = 0, offPageReturns = 0;
};

unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// The program's diagnostic lines would fill the log: standard output goes to
// /dev/null while this object lives.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

bool terminatedWithin(const char* text, int size) { return std::memchr(text, '\0', size_t(size)) != nullptr; }

// A byte that "data.txt" carries inside a line of text.
bool carried(int c) { return c >= 1 && c <= 255 && c != '\n' && c != '\r'; }

// Only characters the diary file can carry, one line each.
bool carriedText(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!carried(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Does `sym` type itself as a character, in state 2?
bool types(int sym) { return sym != SDLK_BACKSPACE && sym != SDLK_RETURN && carried(sym); }

std::string describeEntry(const entry& e) {
    return std::to_string(e.date.day) + "/" + std::to_string(e.date.month) + "/" + std::to_string(e.date.year) +
           " \"" + std::string(e.name, strnlen(e.name, mx)) + "\" \"" + std::string(e.desc, strnlen(e.desc, mx2)) +
           "\"";
}

// Is `a` a later day than `b`? The tuples compare year, then month, then day.
bool dateAfter(const myDate& a, const myDate& b) {
    return std::tie(a.year, a.month, a.day) > std::tie(b.year, b.month, b.day);
}

// "" when every global and entry is inside its limits and the diary is in
// date order, else what is not.
std::string checkAfterKey() {
    const int n = O.retENum();
    if (n < 0 || n > diaryCapacity) return "entry count " + std::to_string(n);
    if (selected < 1 || selected > 3) return "selected " + std::to_string(selected);
    if (dis < 1) return "page " + std::to_string(dis);
    if (state != stateMenu && state != stateTyping && state != stateRemoving && state != stateChoosing &&
        state != stateViewing) return "state " + std::to_string(state);
    if ((state == stateMenu || state == stateTyping) && sel != 0) return "sel " + std::to_string(sel) + " in state " + std::to_string(state);
    if ((state == stateRemoving || state == stateChoosing) && sel < 1) return "no entry selected in state " + std::to_string(state);
    for (const Field& f : kFields)
        if (!terminatedWithin(f.text, f.size)) return std::string(f.name) + " has no NUL";
    if (part < 0 || part > 4) return "part " + std::to_string(part);
    // wordLen counts the field being typed; outside state 2 it is stale.
    const Field& cur = kFields[part];
    if (state == stateTyping && (wordLen < 0 || wordLen > cur.size - 1 || int(std::strlen(cur.text)) != wordLen))
        return std::string(cur.name) + " holds " + std::to_string(std::strlen(cur.text)) + " characters, wordLen " +
               std::to_string(wordLen);
    for (int i = 1; i <= n; ++i) {
        const entry& e = O.entries[i];
        if (!terminatedWithin(e.name, mx) || !terminatedWithin(e.desc, mx2))
            return "entry " + std::to_string(i) + " has a field without NUL";
        if (!carriedText(e.name) || !carriedText(e.desc))
            return "entry " + std::to_string(i) + " holds a character the file cannot carry: " + describeEntry(e);
        if (i > 1 && dateAfter(O.entries[i - 1].date, e.date))
            return "entries " + std::to_string(i - 1) + " and " + std::to_string(i) + " out of date order: " +
                   describeEntry(O.entries[i - 1]) + " before " + describeEntry(e);
    }
    if (!terminatedWithin(viewEn.name, mx) || !terminatedWithin(viewEn.desc, mx2)) return "viewEn has no NUL";
    return "";
}

// What a key is pressed against, to judge what it did.
struct Before {
    int state, part, dis, sel, count;
    std::string field;  // the field being typed
    bool offPage;       // remove mode with the selection not on the page shown
};

Before before() {
    const Field& f = kFields[part >= 0 && part <= 4 ? part : 0];
    return {state, part, dis, sel, O.retENum(), std::string(f.text, strnlen(f.text, size_t(f.size))),
            state == stateRemoving && (sel < (dis - 1) * diaryPageRows + 1 || sel > dis * diaryPageRows)};
}

// "" when the key did to the typed field and to remove mode what it must.
std::string checkKeyEffect(const Before& b, int sym) {
    if (b.state == stateTyping && sym != SDLK_RETURN && sym != SDLK_BACKSPACE) {
        const Field& f = kFields[b.part];
        std::string want = b.field;
        if (types(sym) && int(want.size()) < f.size - 1) want += char(sym);
        if (std::string(f.text, strnlen(f.text, size_t(f.size))) != want)
            return std::string(f.name) + " is \"" + f.text + "\", not \"" + want + "\"";
    }
    if (b.offPage && sym == SDLK_RETURN) {
        if (state != stateRemoving || O.retENum() != b.count || dis != (b.sel - 1) / diaryPageRows + 1)
            return "Return with the selection off the page: state " + std::to_string(state) + ", " +
                   std::to_string(O.retENum()) + " entries, page " + std::to_string(dis);
    }
    return "";
}

// The name of a temporary file a save left in the working directory, or "".
std::string leftoverTemporary() {
    std::string found;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "data.txt.tmp", 12) == 0) found = e->d_name;
        closedir(d);
    }
    return found;
}

// "" when "data.txt" loads, whole, to exactly the diary in memory.
std::string checkSaved() {
    static organiser loaded;
    loaded = organiser();
    loaded.Load();
    if (fileExists("data.txt.bak")) return "data.txt could not be read whole";
    if (const std::string left = leftoverTemporary(); !left.empty()) return "a save left " + left + " behind";
    if (loaded.eNum != O.eNum)
        return "data.txt holds " + std::to_string(loaded.eNum) + " entries, memory " + std::to_string(O.eNum);
    for (int i = 1; i <= O.eNum; ++i) {
        const entry &a = O.entries[i], &b = loaded.entries[i];
        if (std::memcmp(&a.date, &b.date, sizeof a.date) != 0 || std::strcmp(a.name, b.name) != 0 ||
            std::strcmp(a.desc, b.desc) != 0)
            return "entry " + std::to_string(i) + ": memory " + describeEntry(a) + ", data.txt " + describeEntry(b);
    }
    return "";
}

// Chooses the keys. Modes: chaos (any key), fill (add entries until the
// diary is full, then try a few more) and drain (remove until it is empty,
// then a few removals more).
class KeySource {
public:
    explicit KeySource(unsigned long seed) : rng_(seed) {}

    int next(Coverage& cov) {
        if (left_ <= 0) nextMode(cov);
        --left_;
        switch (mode_) {
        case fill: return fillKey(cov);
        case drain: return drainKey(cov);
        default: return anyKey();
        }
    }
    const char* modeName() const { return mode_ == fill ? "fill" : mode_ == drain ? "drain" : "chaos"; }

private:
    enum Mode { chaos, fill, drain };

    int pick(int n) { return int(rng_() % unsigned(n)); }

    void nextMode(const Coverage& cov) {
        const Mode order[] = {chaos, fill, chaos, drain};
        mode_ = order[turn_++ % 4];
        left_ = mode_ == chaos ? 3000 : 20000;  // fill and drain end by themselves
        startFull_ = cov.addsToFullDiary;
        startEmpty_ = cov.removalsOnEmptyDiary;
    }

    int anyKey() {
        const int r = pick(100);
        if (r < 30) return 32 + pick(95);                       // printable
        if (r < 42) return SDLK_RETURN;
        if (r < 70) return SDLK_UP + pick(4);                   // the four arrows
        if (r < 76) return SDLK_BACKSPACE;
        if (r < 98) return pick(401);                           // any symbol up to 400
        const int odd[] = {INT_MIN, -1, -255, 65535, 1 << 20, INT_MAX};
        return odd[pick(6)];
    }

    // A key for the field being typed: mostly characters up to a chosen
    // length (sometimes past the field's room), now and then anything.
    int typingKey() {
        if (target_ < 0) {
            const int room = kFields[part].size - 1;
            const int r = pick(10);
            target_ = r < 5 ? pick(4) : r < 8 ? pick(room + 1) : room + pick(6);
        }
        if (typed_ < target_) {
            ++typed_;
            const int r = pick(20);
            if (r == 0) return SDLK_BACKSPACE;
            if (r == 1) return anyKey();
            if (r < 5) return 128 + pick(128);                  // Latin-1 and its controls
            return 32 + pick(95);
        }
        target_ = -1;
        typed_ = 0;
        return SDLK_RETURN;
    }

    // Back to the menu with the wanted button highlighted, then Return.
    int menuKey(int button) {
        if (selected != button) return pick(2) ? SDLK_LEFT : SDLK_RIGHT;
        return SDLK_RETURN;
    }

    int fillKey(const Coverage& cov) {
        if (cov.addsToFullDiary - startFull_ >= 5 && state == stateMenu) left_ = 0;
        switch (state) {
        case stateMenu: return menuKey(buttonAdd);
        case stateTyping: return typingKey();
        default: return SDLK_RETURN;
        }
    }

    int drainKey(const Coverage& cov) {
        if (cov.removalsOnEmptyDiary - startEmpty_ >= 5 && state == stateMenu) left_ = 0;
        switch (state) {
        case stateMenu: return menuKey(buttonRemove);
        case stateRemoving: return pick(4) == 0 ? SDLK_UP + pick(4) : SDLK_RETURN;
        default: return SDLK_RETURN;
        }
    }

    std::mt19937 rng_;
    Mode mode_ = chaos;
    int turn_ = 0;
    long left_ = 0;
    long startFull_ = 0, startEmpty_ = 0;
    int target_ = -1, typed_ = 0;
};

// Notes which edge a key is about to press against.
void noteEdges(int sym, Coverage& cov) {
    const int n = O.retENum();
    if (sym > 255) ++cov.keysAbove255;
    if (sym == SDLK_RETURN && state == stateTyping && part == 4 && n == diaryCapacity) ++cov.addsToFullDiary;
    if (sym == SDLK_RETURN && state == stateRemoving && n == 0) ++cov.removalsOnEmptyDiary;
    if (state == stateTyping && types(sym) && wordLen == kFields[part].size - 1) ++cov.overlongTyping;
    if (state == stateTyping && types(sym) && (sym < 32 || (sym >= 127 && sym < 160))) ++cov.controlsTyped;
    if (state == stateTyping && types(sym) && sym >= 160) ++cov.latin1Typed;
    if (state == stateTyping && !types(sym) && sym != SDLK_RETURN && sym != SDLK_BACKSPACE) ++cov.untypeableKeys;
    if (state == stateRemoving || state == stateChoosing) {
        if ((sym == SDLK_RIGHT && dis * diaryPageRows >= n) || (sym == SDLK_LEFT && dis == 1)) ++cov.pagingPastEnds;
        if ((sym == SDLK_DOWN && sel >= n) || (sym == SDLK_UP && sel <= 1)) ++cov.selectionPastEnds;
    }
}

TEST(KeySoak, RandomKeysKeepTheStateAndTheDiaryFileSound) {
    // A fixed seed, so that two runs of the same code press the same keys.
    const unsigned long seed = envNumber("QUORB_SOAK_SEED", kDefaultSeed);
    long keys = long(envNumber("QUORB_SOAK_KEYS", kMinKeys));
    if (keys < kMinKeys) keys = kMinKeys;
    std::printf("key soak seed %lu, %ld keys (QUORB_SOAK_SEED=N tries another run, QUORB_SOAK_KEYS=N a longer one)\n",
                seed, keys);
    std::fflush(stdout);

    WorkDir dir;
    writeFixtureDataTree();
    writeFixtureSounds();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_NE(screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_DOUBLEBUF), nullptr) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096), 0) << SDL_GetError();

    Coverage cov;
    std::string failure;
    std::deque<int> recent;  // the last keys, for the failure message
    {
        QuietStdout quiet;
        LoadAssets();
        resetAppState();
        O.Load();
        O.bubbleSort();
        DrawBG();

        KeySource source(seed);
        std::mt19937 drawRng(seed ^ 0x5eedU);
        for (long k = 1; k <= keys && failure.empty(); ++k) {
            const int sym = source.next(cov);
            recent.push_back(sym);
            if (recent.size() > 12) recent.pop_front();
            noteEdges(sym, cov);
            const bool saves = sym == SDLK_RETURN && ((state == stateTyping && part == 4) || state == stateRemoving);
            const Before b = before();
            if (b.offPage && sym == SDLK_RETURN) ++cov.offPageReturns;

            handleKey(sym);
            failure = checkAfterKey();
            if (failure.empty()) failure = checkKeyEffect(b, sym);
            if (failure.empty() && saves) {
                ++cov.saves;
                failure = checkSaved();
            }
            if (failure.empty() && drawRng() % 8 == 0) {
                DrawScene();
                ++cov.frames;
                failure = checkAfterKey();
            }
            if (!failure.empty()) {
                std::string keysText;
                for (int s : recent) keysText += " " + std::to_string(s);
                failure = "key " + std::to_string(k) + " (" + std::to_string(sym) + ", mode " + source.modeName() +
                          ", state " + std::to_string(state) + "): " + failure + "; last keys:" + keysText;
            }
        }
    }
    Mix_HaltChannel(-1);
    DestroySDL();
    ASSERT_EQ(failure, "") << "seed " << seed;
    std::printf("soak: %ld saves, %ld frames; %ld adds to a full diary, %ld removals on an empty one, "
                "%ld keys typed past a field's room, %ld control and %ld Latin-1 characters typed, %ld keys "
                "that type nothing, %ld pages and %ld selections past the ends, %ld keys above 255, "
                "%ld Returns in remove mode away from the selection\n",
                cov.saves, cov.frames, cov.addsToFullDiary, cov.removalsOnEmptyDiary, cov.overlongTyping,
                cov.controlsTyped, cov.latin1Typed, cov.untypeableKeys, cov.pagingPastEnds,
                cov.selectionPastEnds, cov.keysAbove255, cov.offPageReturns);
    // The run must have pressed against every edge it is meant to test.
    EXPECT_GT(cov.addsToFullDiary, 0);
    EXPECT_GT(cov.removalsOnEmptyDiary, 0);
    EXPECT_GT(cov.overlongTyping, 0);
    EXPECT_GT(cov.controlsTyped, 0);
    EXPECT_GT(cov.latin1Typed, 0);
    EXPECT_GT(cov.untypeableKeys, 0);
    EXPECT_GT(cov.offPageReturns, 0);
    EXPECT_GT(cov.pagingPastEnds, 0);
    EXPECT_GT(cov.selectionPastEnds, 0);
    EXPECT_GT(cov.keysAbove255, 0);
}

}  // namespace
