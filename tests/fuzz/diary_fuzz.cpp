// diary_fuzz.cpp: any bytes as "data.txt".
//
// Loading must give a diary inside its limits and keep a byte-exact backup of
// a file it could not take whole; what Save then writes must load back to the
// very same diary, whole (no backup), and save again to the same bytes. Its
// texts may hold every byte but NUL and the line breaks; the list and detail
// views must draw every one of them without writing outside their target.
// The same bytes as "removed.txt", through the same parser: a list inside its
// limits that, written back, reads whole to the very same list.
#include <SDL.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diary.h"
#include "font.h"
#include "removed.h"
#include "fuzz_support.h"
#include "list_view.h"

namespace {

void checkLimits(const organiser& o, const char* which) {
    FUZZ_CHECK(o.eNum >= 0 && o.eNum <= diaryCapacity, "%s load: eNum %d", which, o.eNum);
    for (int i = 1; i <= o.eNum; ++i) {
        const entry& e = o.entries[i];
        FUZZ_CHECK(std::memchr(e.name, '\0', mx), "%s load: entry %d name has no NUL", which, i);
        FUZZ_CHECK(std::memchr(e.desc, '\0', mx2), "%s load: entry %d desc has no NUL", which, i);
        FUZZ_CHECK(!std::strpbrk(e.name, "\n\r") && !std::strpbrk(e.desc, "\n\r"),
                   "%s load: entry %d holds a line break", which, i);
    }
}

void checkSame(const organiser& saved, const organiser& loaded) {
    FUZZ_CHECK(saved.eNum == loaded.eNum, "saved %d entries, loaded %d", saved.eNum, loaded.eNum);
    for (int i = 1; i <= saved.eNum; ++i) {
        const entry& a = saved.entries[i];
        const entry& b = loaded.entries[i];
        FUZZ_CHECK(a.date.day == b.date.day && a.date.month == b.date.month && a.date.year == b.date.year,
                   "entry %d: saved %d/%d/%d, loaded %d/%d/%d", i, a.date.day, a.date.month,
                   a.date.year, b.date.day, b.date.month, b.date.year);
        FUZZ_CHECK(std::strcmp(a.name, b.name) == 0, "entry %d: saved name \"%s\", loaded \"%s\"", i,
                   a.name, b.name);
        FUZZ_CHECK(std::strcmp(a.desc, b.desc) == 0, "entry %d: saved desc \"%s\", loaded \"%s\"", i,
                   a.desc, b.desc);
    }
}

// A font whose every cell is ink, with advances 0 to 4.
SDLFont* font;

void makeFont() {
    const std::string dir = fuzzScratchDir() + "/font";
    if (mkdir(dir.c_str(), 0755) != 0) fuzzFail("cannot make %s", dir.c_str());
    fuzzWriteFile(dir + "/font.ini", "32", 2);
    const std::string raw(32 * 32, '\xff');
    fuzzWriteFile(dir + "/font.raw", raw.data(), raw.size());
    std::string dat;
    for (int k = 0; k < 256; ++k) dat += char(k % 5);
    fuzzWriteFile(dir + "/font.dat", dat.data(), dat.size());
    font = initFont(dir.c_str());
    if (!font) fuzzFail("cannot load the font in %s", dir.c_str());
}

void drawViews(const organiser& o) {
    GuardedTarget target;
    for (int page = 1; page <= o.eNum / 10 + 1; ++page) DrawListPage(target.surface(), o, page, 0, 0, 2, font, font);
    for (int i = 1; i <= o.eNum; ++i) DrawEntryInFull(target.surface(), font, o.entries[i], 0, 0, 2);
    FUZZ_CHECK(target.guardsIntact(), "drawing the diary wrote outside the target");
}

// Static: two diaries are 26 KB, and a fresh one is assigned for each input.
organiser first, second;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSilenceStdout();
    fuzzStartVideo();
    makeFont();
    if (chdir(fuzzScratchDir().c_str()) != 0) fuzzFail("cannot enter %s", fuzzScratchDir().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unlink("data.txt.bak");
    fuzzWriteFile(diaryFile, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    first = organiser();
    first.Load();
    checkLimits(first, "first");
    drawViews(first);
    bool backup = false;
    const std::string kept = fuzzReadFile("data.txt.bak", &backup);
    FUZZ_CHECK(!backup || kept == input, "the backup differs from the file it keeps");
    FUZZ_CHECK(fuzzReadFile(diaryFile) == input, "loading changed data.txt");

    FUZZ_CHECK(first.Save(), "saving failed");
    const std::string written = fuzzReadFile(diaryFile);
    unlink("data.txt.bak");

    second = organiser();
    second.Load();
    checkLimits(second, "second");
    FUZZ_CHECK(access("data.txt.bak", F_OK) != 0, "what Save wrote could not be loaded whole");
    checkSame(first, second);

    FUZZ_CHECK(second.Save(), "saving again failed");
    FUZZ_CHECK(fuzzReadFile(diaryFile) == written, "saving the reloaded diary wrote other bytes");

    static removedList gone, back;
    parseRemoved(input, &gone);
    FUZZ_CHECK(gone.count >= 0 && gone.count <= removedCapacity, "removed list count %d", gone.count);
    FUZZ_CHECK(parseRemoved(formatRemoved(gone), &back), "a written list of removals does not read whole");
    FUZZ_CHECK(back.count == gone.count, "removed list read back: %d entries, not %d", back.count, gone.count);
    for (int i = 0; i < gone.count && i < back.count; ++i)
        FUZZ_CHECK(sameEntry(gone.entries[i], back.entries[i]), "removed entry %d differs read back", i + 1);
    return 0;
}
