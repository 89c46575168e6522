// band.cpp: the wording of the window's band.
#include "band.h"

#include <cstdio>

namespace {

// Singular only for exactly one: 1 gives "entry", while 0 and 2 give "entries".
const char* entries(int32_t n) { return n == 1 ? "entry" : "entries"; }

}  // namespace

// Picks one sentence for each news kind. Every text field of the news is printed with its array's
// size as the precision, so a name or place that fills its array without a NUL still stops at the
// array's end.
void NewsText(const diaryNews& n, char* out, size_t size) {
    // The precision of %.*s must be an int, so the name array's size is converted once here.
    const int name = int(sizeof n.name);
    switch (n.kind) {
    case newsKind::none:
        std::snprintf(out, size, "%s", "");
        break;
    case newsKind::merged:
        // Both counts together come first, then added alone. With neither above zero the last
        // branch still speaks of removal: added 0 and removed 3 gives "Merged from elsewhere: 3
        // entries removed, in removed.txt".
        if (n.added > 0 && n.removed > 0)
            std::snprintf(out, size, "Merged from elsewhere: %d %s added and %d removed", n.added, entries(n.added),
                          n.removed);
        else if (n.added > 0)
            std::snprintf(out, size, "Merged from elsewhere: %d %s added", n.added, entries(n.added));
        else
            std::snprintf(out, size, "Merged from elsewhere: %d %s removed, in %s", n.removed, entries(n.removed),
                          "removed.txt");
        break;
    case newsKind::changedCopy:
        std::snprintf(out, size, "Changed elsewhere: kept in %.*s", int(sizeof n.where), n.where);
        break;
    case newsKind::fullCopy:
        std::snprintf(out, size, "Diary full: %d %s kept in %.*s", n.count, entries(n.count), int(sizeof n.where),
                      n.where);
        break;
    case newsKind::bigRemoval:
        std::snprintf(out, size, "%d removed elsewhere: not applied, kept in %.*s", n.count, int(sizeof n.where),
                      n.where);
        break;
    case newsKind::copiesMerged:
        // Here count is the number of copies, not of entries: 1 says "a sync conflict copy", and
        // any other value says "copies".
        std::snprintf(out, size, "Merged %d %s from %s", n.added, entries(n.added),
                      n.count == 1 ? "a sync conflict copy" : "sync conflict copies");
        break;
    case newsKind::copiesFull:
        std::snprintf(out, size, "Diary full: %d %s in %.*s", n.count, n.count == 1 ? "entry stays" : "entries stay",
                      int(sizeof n.where), n.where);
        break;
    case newsKind::heldBack:
        std::snprintf(out, size, "Diary full: %.*s not added, kept in %.*s", name, n.name, int(sizeof n.where),
                      n.where);
        break;
    case newsKind::recordRescued:
        std::snprintf(out, size, "Removed; kept in %.*s", int(sizeof n.where), n.where);
        break;
    case newsKind::notRemoved:
        std::snprintf(out, size, "Not removed: %.*s", int(sizeof n.where), n.where);
        break;
    case newsKind::alreadyBack:
        std::snprintf(out, size, "%.*s was back already", name, n.name);
        break;
    case newsKind::linkNotFollowed:
        std::snprintf(out, size, "%s", "data.txt became a link: saved at your next change");
        break;
    }
}

void ComposeBand(const bandFacts& f, char* out, size_t size) {
    // A positive waitingFor is a known process id and is printed. A negative one is a holder
    // without a known id. Only 0 lets the later cases through.
    if (f.waitingFor > 0)
        std::snprintf(out, size, "Not saved yet: process %ld is changing the diary", f.waitingFor);
    else if (f.waitingFor < 0)
        std::snprintf(out, size, "%s", "Not saved yet: another program is changing the diary");
    else if (f.saveFailure[0] != '\0')
        std::snprintf(out, size, "Not saved: %.*s", int(sizeof f.saveFailure), f.saveFailure);
    else if (f.undo)
        std::snprintf(out, size, "Backspace brings back %.*s", mx, f.undo->name);
    else
        NewsText(f.news, out, size);
}
