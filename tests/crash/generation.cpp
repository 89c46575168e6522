// generation.cpp: the saver's diaries.
#include "generation.h"

#include <cstring>
#include <string>

namespace {

int entriesOf(long g) { return 1 + int((g * 37) % diaryCapacity); }

// Copies `text` into a field of `size` bytes, NUL-terminated.
void copyText(char* field, int size, const std::string& text) {
    std::memset(field, 0, size_t(size));
    std::memcpy(field, text.data(), text.size() < size_t(size) ? text.size() : size_t(size) - 1);
}

entry entryOf(long g, int k) {
    char name[mx], desc[mx2];
    copyText(name, mx, "g" + std::to_string(g) + "k" + std::to_string(k));
    copyText(desc, mx2, "generation " + std::to_string(g) + " entry " + std::to_string(k) + " " +
                            std::string(size_t((g + k * 7) % 60), 'x'));
    entry e;
    // Day k and year g keep the entries in the diary's order as they are added.
    e.set(myDate{k, int(g % 12) + 1, int(g)}, name, desc);
    return e;
}

}  // namespace

void makeGeneration(organiser& o, long g) {
    for (int k = 1; k <= entriesOf(g); ++k) o.add(entryOf(g, k));
}

long generationOf(const organiser& o) {
    if (o.eNum < 1) return -1;
    const long g = o.entries[1].date.year;
    if (g < 0 || o.eNum != entriesOf(g)) return -1;
    for (int k = 1; k <= o.eNum; ++k) {
        const entry want = entryOf(g, k);
        const entry& have = o.entries[k];
        if (std::memcmp(&want.date, &have.date, sizeof want.date) != 0 || std::strcmp(want.name, have.name) != 0 ||
            std::strcmp(want.desc, have.desc) != 0)
            return -1;
    }
    return g;
}
