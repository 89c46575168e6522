// changes.cpp: add, remove and restore, and the turn that saves them.
#include "changes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

#include "atomic_file.h"
#include "diary_lock.h"
#include "diary_turn.h"
#include "merge.h"
#include "say.h"

namespace {

bool queue(organiser& o, const entry& e, recordKind kind) {
    if (o.recordNum >= pendingRecordsMax) return false;
    o.records[o.recordNum++] = diaryRecord{e, kind};
    return true;
}

void dropRecord(organiser& o, int32_t i) {
    for (int32_t j = i; j + 1 < o.recordNum; ++j) o.records[j] = o.records[j + 1];
    --o.recordNum;
}

// Keeps only the records `keep` says yes to, in their order.
template <typename Keep>
void keepRecords(organiser& o, Keep keep) {
    int32_t n = 0;
    for (int32_t i = 0; i < o.recordNum; ++i)
        if (keep(o.records[i])) o.records[n++] = o.records[i];
    o.recordNum = n;
}

// Removes one entry equal to `e`; false when there is none.
bool removeOne(organiser& o, const entry& e) {
    for (int32_t i = o.eNum; i >= 1; --i) {
        if (!sameEntry(o.entries[i], e)) continue;
        o.removeEntry(i);
        return true;
    }
    return false;
}

void tell(organiser& o, newsKind kind, const entry* about, const std::string& where) {
    o.news = diaryNews{};
    o.news.kind = kind;
    if (about) std::memcpy(o.news.name, about->name, mx);
    std::snprintf(o.news.where, sizeof o.news.where, "%s", where.c_str());
}

void fail(organiser& o, bool userChange, const std::string& why, const std::string& reason) {
    sayOnNewLine("%s %s: %s\n", userChange ? "Cannot save" : "Cannot take in what changed in", diaryFile, why.c_str());
    // What a look at the file alone could not do is no unsaved change.
    if (!userChange && !o.unsaved && o.recordNum == 0) return;
    std::snprintf(o.saveFailure, saveFailureMax, "%s", reason.c_str());
    ++o.failedSaves;
    o.unsaved = true;
}

// A restore whose record another writer took meanwhile (that writer put the
// entry back already) is undone here, before the merge takes that writer's
// version in, so the entry is back once.
void undoRestoresDoneElsewhere(organiser& o) {
    for (int32_t i = 0; i < o.recordNum;) {
        const diaryRecord r = o.records[i];
        if (r.kind != recordKind::restored || isRecorded(r.e)) {
            ++i;
            continue;
        }
        removeOne(o, r.e);
        dropRecord(o, i);
        tell(o, newsKind::alreadyBack, &r.e, "");
        sayOnNewLine("%.*s was brought back elsewhere already: it is in %s once\n", mx, r.e.name, diaryFile);
    }
}

// Writes the queued removals to removed.txt (or the rescue folder). Where no
// place takes them, the removed entries are put back: no removal without a
// record. Held-back entries stay queued until a place takes them.
void writeRecords(organiser& o) {
    bool any = false;
    for (int32_t i = 0; i < o.recordNum; ++i) any |= o.records[i].kind != recordKind::restored;
    if (!any) return;
    recordOutcome out;
    if (writeRemovals(o.records, o.recordNum, &out) == 0) {
        if (out.rescued) {
            sayOnNewLine("Cannot keep the removed entries in %s: %s; they are kept in %s\n", removedPath().c_str(),
                         out.why.c_str(), out.where.c_str());
            tell(o, newsKind::recordRescued, nullptr, out.where);
        }
        keepRecords(o, [](const diaryRecord& r) { return r.kind == recordKind::restored; });
        return;
    }
    bool putBack = false;
    for (int32_t i = 0; i < o.recordNum; ++i) {
        const diaryRecord& r = o.records[i];
        if (r.kind != recordKind::removedHere && r.kind != recordKind::removedElsewhere) continue;
        if (o.eNum < diaryCapacity) o.add(r.e);
        putBack = true;
    }
    o.bubbleSort();
    keepRecords(o, [](const diaryRecord& r) {
        return r.kind == recordKind::restored || r.kind == recordKind::heldBack;
    });
    sayOnNewLine("Cannot keep a record of what was removed from %s: %s; nothing is removed\n", diaryFile,
                 out.why.c_str());
    if (putBack) tell(o, newsKind::notRemoved, nullptr, out.why);
}

void forgetRecords(organiser& o) {
    recordOutcome out;
    if (forgetRestored(o.records, o.recordNum, &out) != 0)
        sayOnNewLine("An entry is back in %s, but still listed as removed: %s\n", diaryFile, out.why.c_str());
    keepRecords(o, [](const diaryRecord& r) { return r.kind != recordKind::restored; });
}

}  // namespace

bool addChange(organiser& o, const entry& e) {
    if (o.eNum >= diaryCapacity) {
        o.add(e);  // says that the diary is full
        if (queue(o, e, recordKind::heldBack)) {
            sayOnNewLine("%.*s is kept among the removed entries, where restore finds it\n", mx, e.name);
            tell(o, newsKind::heldBack, &e, removedName);
        }
        return false;
    }
    o.add(e);
    o.bubbleSort();
    return true;
}

bool removeChange(organiser& o, int32_t n, entry* gone) {
    if (n < 1 || n > o.eNum) return false;
    const entry e = o.getEntry(n);
    if (!queue(o, e, recordKind::removedHere)) return false;
    o.removeEntry(n);
    if (gone) *gone = e;
    return true;
}

bool restoreChange(organiser& o, const entry& e) {
    if (o.eNum >= diaryCapacity) return false;
    // Its record not written yet: the removal is simply taken back.
    for (int32_t i = o.recordNum - 1; i >= 0; --i) {
        if (o.records[i].kind != recordKind::removedHere || !sameEntry(o.records[i].e, e)) continue;
        dropRecord(o, i);
        o.add(e);
        o.bubbleSort();
        return true;
    }
    if (!queue(o, e, recordKind::restored)) return false;
    o.add(e);
    o.bubbleSort();
    return true;
}

saveResult saveChanges(organiser& o, saveFor purpose) {
    const bool userChange = purpose == saveFor::user;
    // No writer of ours is in the middle of a save now: what cut-off saves
    // left goes.
    int swept = 0;
    removeStaleTemporaries(diaryFile, &swept);
    // Whatever became of the lock's names since, it holds this diary again.
    recheckDiaryLock();
    std::string reason = keepCopyOwed(o);
    if (!reason.empty()) {
        fail(o, userChange, "nothing is saved until a copy of what was read in part is kept", reason);
        return saveResult::failed;
    }
    undoRestoresDoneElsewhere(o);
    const organiser::diskMerge merged = o.mergeFromDisk();
    if (!merged.reason.empty()) {
        fail(o, userChange, merged.why, merged.reason);
        return saveResult::failed;
    }
    if (merged.waiting) return saveResult::waiting;
    writeRecords(o);
    // A look at the file alone writes only where the file lacks what this
    // diary holds since that look: its own change, or what a failed save left.
    const bool write = userChange || (purpose == saveFor::copies && !diskHolds(o)) ||
                       (merged.newBytes && (o.unsaved || merged.oursAhead));
    if (write && !writeDiary(o, userChange)) return saveResult::failed;
    forgetRecords(o);
    recheckDiaryLock();  // the new file in the diary's place
    return saveResult::saved;
}

bool organiser::Save() {
    for (int waitedMs = 0;; waitedMs += 100) {
        diaryTurn turn;
        const int err = turn.take(turnWaitMs - waitedMs);
        if (err != 0) {
            const std::string why = err == EWOULDBLOCK
                                        ? "it is being changed by " + describeHolder(turn.holder())
                                        : std::string("no turn to change it can be had: ") + std::strerror(err);
            fail(*this, true, why, err == EWOULDBLOCK ? "another program is changing it" : std::strerror(err));
            return false;
        }
        const saveResult r = saveChanges(*this, saveFor::user);
        if (r != saveResult::waiting) return r == saveResult::saved;
        // Another writer is still writing the file: its turn is let go
        // meanwhile, as the window's is.
        turn.release();
        if (waitedMs >= turnWaitMs) {
            fail(*this, true, "another program is still writing it", "another program is still writing it");
            return false;
        }
        const timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool organiser::reload() {
    diaryTurn turn;
    if (turn.take(0) != 0) return false;
    const std::vector<entry> before = entriesOf(*this);
    saveChanges(*this, saveFor::look);
    const std::vector<entry> after = entriesOf(*this);
    if (before.size() != after.size()) return true;
    for (size_t i = 0; i < before.size(); ++i)
        if (!sameEntry(before[i], after[i])) return true;
    return false;
}

namespace {

// Writes `data` to `path` where nothing is there yet: 0 or an errno.
int writeNew(const std::string& path, const std::string& data) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return writeFileAtomic(path, data);
}

}  // namespace

int keepUnsavedCopy(const organiser& o, std::string* name) {
    std::ostringstream out;
    out << o.eNum << '\n';
    for (int32_t i = 1; i <= o.eNum; ++i) o.entries[i].Save(out);
    const std::string target = finalTarget(diaryFile);
    const std::string folder = directoryOf(target);
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    const std::string stem = dot != std::string::npos && dot > 0 ? base.substr(0, dot) : base;
    const std::string ext = dot != std::string::npos && dot > 0 ? base.substr(dot) : "";
    int err = EEXIST;
    for (int place = 0; place < 2; ++place) {
        std::string dir = folder;
        if (place == 1 && rescueFolder(&dir) != 0) break;
        // A name a second later where one is taken: the name's shape has no
        // room for a counter.
        for (time_t when = time(nullptr), last = when + 5; when < last; ++when) {
            char stamp[32] = "00000000-000000";
            struct tm t;
            if (localtime_r(&when, &t)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
            *name = dir + "/" + stem + ".unsaved-" + stamp + ext;
            err = writeNew(*name, out.str());
            if (err != EEXIST) break;
        }
        if (err == 0) return 0;
    }
    return err;
}
