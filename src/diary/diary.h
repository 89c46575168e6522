// diary.h: the diary's data and its in-memory operations.
//
// `entry` is one dated diary entry held in fixed fields; `organiser` is the
// whole diary: 100 entry slots used from number 1 (capacity 99; slot 0 is the
// swap area of the sort), the entry count and the entry to highlight.
// Neither allocates or owns anything outside itself; both are copied whole.
//
// Bad input gets a defined result, never a crash: numbers outside the diary
// are ignored (removeEntry) or answered with a default entry (getEntry), a
// full diary refuses `add`, and every text field always holds a NUL.
//
// The file operations (Load, Save, and the merge with a file another writer
// changed: mergeFromDisk, reload) live in diary_file.cpp. Nothing here
// draws: the window's list and detail views are in src/app (list_view.h),
// so that the command line shares this library without SDL.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Sizes of the name and description fields, shared with the typing buffers.
constexpr int mx = 20;
constexpr int mx2 = 100;
// Capacity of the diary: slots 1 to 99.
constexpr int diaryCapacity = 99;
// Entries on one page of the list: page p shows (p - 1) * 10 + 1 to p * 10.
constexpr int diaryPageRows = 10;
// The file the diary lives in, in the working directory.
constexpr const char* diaryFile = "data.txt";

// A date as typed: never validated or normalised.
struct myDate {
    int32_t day;
    int32_t month;
    int32_t year;
};

// What the diary file was when a diary last read or wrote it, so that a save
// can tell that someone else has changed it since.
struct fileStamp {
    int32_t known;   // 0 not read or written yet, 1 there was no file, 2 the fields below hold
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeSec;
    int64_t mtimeNsec;
    uint64_t hash;   // of the file's bytes (fnvMore), so that a new time alone is no change
};

// Largest part of the diary file that Load reads; a full diary is under 15 KB.
constexpr long diaryReadLimit = 1024 * 1024;
// Size of the text that says why the last save failed.
constexpr int saveFailureMax = 96;
// Size of a file name or a reason kept for the window's band.
constexpr int noticeMax = 96;
// How long a version of the file that does not read whole must stay the same
// before it is taken as it is: a writer may be in the middle of it.
constexpr int settleMs = 2000;
// A merge that would remove more entries than this at once, or more than
// half of them, is not applied (an emptied copy, an editor's old buffer).
constexpr int bigRemoval = 10;
// Removals and restores waiting for their turn to be written.
constexpr int pendingRecordsMax = 2 * diaryCapacity + 2;

// Calendar order: year, then month, then day, each compared whole (no
// combined key that a large year could overflow). Negative, 0 or positive.
int compareDates(const myDate& a, const myDate& b);

// Whether a byte may stand in a name or description: Latin-1, tabs
// included; not NUL, which ends the text, nor a line break, which would split
// its line in the file.
inline bool fieldMayHold(int c) { return c >= 1 && c <= 255 && c != '\n' && c != '\r'; }

// How one entry came out of the file (entry::Load).
enum class entryRead {
    whole,  // the entry's three lines, exactly as written
    open,   // the entry's three lines, the last ending with the bytes, without a line end
    cut,    // the entry was loaded, but some text of its lines was dropped or changed
    none    // no date, or the bytes end before its description line: no entry
};

class entry {
public:
    myDate date;
    char name[mx];   // NUL-terminated, at most 19 characters
    char desc[mx2];  // NUL-terminated, at most 99 characters

    // 1/1/1999 with empty texts.
    entry();
    // Copies the date and exactly mx and mx2 bytes from the two texts; the
    // last byte of each field is then forced to NUL. The parameters are
    // field-sized arrays so that a shorter buffer does not compile.
    void set(myDate d, const char (&nm)[mx], const char (&ds)[mx2]);
    myDate retDate() const { return date; }
    void retName(char (&out)[mx]) const;   // copies the mx bytes of the name
    void retDesc(char (&out)[mx2]) const;  // copies the mx2 bytes of the description

    // Writes the entry's three lines. A newline or carriage return inside a
    // text is written as a blank, so it cannot put the file out of step.
    void Save(std::ostream& out) const;
    // Reads one entry's three lines and, when `echo`, prints
    // "<name> - not working".
    entryRead Load(std::istream& in, bool echo = true);
};

// The diary's Latin-1 bytes as UTF-8, for the command line and speech,
// through iconv; safe on any thread. Should no conversion be had (no
// memory), ASCII is kept and every other byte shown as '?'.
std::string latin1ToUtf8(const std::string& latin1);

// Whether two entries are the same: date, name and description, each text
// up to its NUL. The one equality of the diary, its merge and its records.
bool sameEntry(const entry& a, const entry& b);

// Parses the bytes of a diary file: at most `capacity` entries into
// slots[0..], their number into *count; true when the bytes were taken whole
// (the same rules as organiser::Load). Prints the load's line per entry when
// `echo`; nothing else.
bool parseDiary(const std::string& bytes, entry* slots, int32_t capacity, int32_t* count, bool echo);
// Reads at most diaryReadLimit bytes of the open file `fd` from its start and
// parses them, printing nothing. *whole is false when the file was larger.
// Returns 0 or an errno.
int readDiary(int fd, std::vector<entry>* out, bool* whole);

// What the last merge or change did that the window's band tells, until
// the next key. The library says what happened; the window words it.
enum class newsKind {
    none,
    merged,        // added and removed (recorded in removed.txt) from elsewhere
    changedCopy,   // a version not read whole: kept in `where`; `added` taken from it
    fullCopy,      // `count` entries of a version did not fit: they stay in `where`
    bigRemoval,    // a version that removed `count` entries was not applied: kept in `where`
    copiesMerged,  // `added` entries from `count` sync conflict copies
    copiesFull,    // `count` entries of conflict copies did not fit: they stay in `where`
    heldBack,      // the diary was full: `name` is not in it, but kept in `where`
    recordRescued, // removed.txt cannot be written: the removal is recorded in `where`
    notRemoved,    // no record of the removal could be kept anywhere: `where` says why
    alreadyBack,   // the entry to bring back had come back elsewhere: not added twice
    linkNotFollowed // data.txt became a link: nothing written through it until a change
};
struct diaryNews {
    newsKind kind;
    int32_t added;
    int32_t removed;
    int32_t count;
    char name[mx];
    char where[noticeMax];
};

// A change of the diary that must reach removed.txt in the writer's turn.
enum class recordKind {
    removedHere,      // removed by this writer: recorded before data.txt loses it
    removedElsewhere, // removed by another writer's version: recorded once
    heldBack,         // confirmed, but the diary was full
    restored          // back in the diary: forgotten once data.txt holds it
};
struct diaryRecord {
    entry e;
    recordKind kind;
};

class organiser {
public:
    entry entries[diaryCapacity + 1];  // slot n holds entry n, 1 <= n <= eNum
    int32_t eNum;                      // number of entries, 0 to 99
    int32_t selEntry;                  // entry drawn highlighted; 0 for none
    mutable fileStamp disk;            // the file as Load or the last save left it
    mutable char saveFailure[saveFailureMax];  // why the last save failed; "" after a success
    mutable int32_t failedSaves;       // saves that failed so far, to tell one failure from the next
    mutable bool copyOwed;             // read in part, and no copy of the file kept yet: nothing is written
    bool unsaved;                      // the last save failed: this diary holds a change not on disk
    // The entries as the file held them when Load read it or the last save
    // wrote it (or a merge found it): the common ground of a three-way merge
    // with whatever another writer puts there since.
    entry base[diaryCapacity];
    int32_t baseNum;
    diaryNews news;                    // what the last merge or change did; kind none when nothing to tell
    // Records waiting for the next turn (a window whose turn was busy).
    diaryRecord records[pendingRecordsMax];
    int32_t recordNum;
    // A version of the file that did not read whole, first seen at
    // cutSeenMs (CLOCK_MONOTONIC): taken once it stayed the same settleMs.
    fileStamp cutSeen;
    int64_t cutSeenMs;
    bool waitingWhole;                 // the last look found such a version still settling
    bool wasLink;                      // data.txt was a symbolic link when last read or written

    organiser();

    // Appends `e` as entry eNum + 1 and prints "inserted at: N"; on a full
    // diary it changes nothing and prints one line saying so.
    void add(entry e);
    // A copy of slot n; a default entry for n outside 0 to 99.
    entry getEntry(int32_t n) const;
    // Removes entry n, moving the later ones up; nothing for n outside 1..eNum.
    void removeEntry(int32_t n);
    // Stable sort of entries 1..eNum in calendar order (year, month, day),
    // through slot 0.
    void bubbleSort();
    int32_t retENum() const { return eNum; }
    void setSelect(int32_t n) { selEntry = n; }

    // Reads "data.txt" into a freshly constructed diary. Whatever the file
    // holds, nothing is invented and nothing is lost: a file that cannot be
    // taken whole (cut, malformed, or over diaryReadLimit, of which only the
    // beginning is loaded) is first copied to "data.txt.bak", or the first
    // free "data.txt.bak.N" unless one holds the same bytes; where its
    // folder refuses the copy, in the user's rescue folder (rescueFolder,
    // atomic_file.h). When no place takes it, the diary is still loaded, but
    // copyOwed and saveFailure are set: no save writes anything until a copy
    // is kept. No file gives an empty diary. Returns false, after one line
    // naming the file and the reason, when the diary cannot be shown: the
    // file cannot be opened or read ("Cannot read data.txt: <reason>"), or is
    // no regular file (a FIFO is never waited on). The file is left as it is.
    bool Load();
    // Saves this diary in a turn of its own (diary_turn.h), waiting for it
    // up to turnWaitMs: saveChanges (changes.h) with the change the user's.
    // Returns false, after one line on standard output naming the file and
    // the reason (the short reason kept in saveFailure, failedSaves counted,
    // unsaved set), when it could not; the old file is then left as it was.
    // A write-protected diary is never saved ("data.txt is read-only").
    bool Save();
    // When the bytes of "data.txt" changed since Load or the last save, reads
    // them and merges them into this diary (merge.h), in calendar order, and
    // takes them as the new base when they were read whole; news and one
    // line on standard output tell what changed. Entries the new version
    // removed are added to `records`, to be kept in removed.txt by the
    // caller's turn. A version that does not read whole is taken only once it
    // stayed the same settleMs (until then `waiting`); a file that cannot be
    // merged whole (not read whole, more entries than fit, or removing more
    // than bigRemoval entries or half of them that no writer of ours
    // recorded, of which only the additions are taken) is first kept as
    // "data.txt.<YYYYMMDD-HHMMSS>.bak" beside it, or else in the rescue
    // folder. An empty file, a missing one or an unchanged one merges
    // nothing. Writes nothing else. When the file cannot be taken in (it
    // cannot be read, or no copy could be kept) the diary is left as it was.
    // For a caller that holds the turn.
    struct diskMerge {
        std::string reason;           // "" or the short reason why the file could not be taken in
        std::string why;              // the whole story of that reason
        bool newBytes = false;        // the file held other bytes, now taken in
        bool entriesChanged = false;  // and that changed the entries
        bool oursAhead = false;       // the merged diary holds what the file lacks
        bool waiting = false;         // a version still being written: look again in settleMs
    };
    diskMerge mergeFromDisk();
    // Takes a change made elsewhere in, in a turn of its own taken without
    // waiting: saveChanges with the change not the user's, which writes only
    // what the file lacks. False when the turn was busy or nothing changed;
    // true when the entries changed.
    bool reload();
    // Remembers entries 1..eNum as the base.
    void rememberBase();
};

// FNV-1a, 64 bits: enough to tell one text or file's bytes from another's by
// chance. Start from fnvStart and feed the bytes in any number of pieces.
constexpr uint64_t fnvStart = 14695981039346656037ULL;
uint64_t fnvMore(uint64_t h, const void* bytes, size_t n);
