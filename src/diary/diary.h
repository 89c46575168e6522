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
    uint64_t hash;   // of the file's bytes (FNV-1a), so that a new time alone is no change
};

// Largest part of the diary file that Load reads; a full diary is under 15 KB.
constexpr long diaryReadLimit = 1024 * 1024;
// Size of the text that says why the last save failed.
constexpr int saveFailureMax = 96;
// Size of the text that tells what a merge did.
constexpr int noticeMax = 96;

// How one entry came out of the file (entry::Load).
enum class entryRead {
    whole,  // the entry's three lines, exactly as written
    cut,    // the entry was loaded, but some text of its lines was dropped or changed
    none    // no date could be read: no entry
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

// Parses the bytes of a diary file: at most `capacity` entries into
// slots[0..], their number into *count; true when the bytes were taken whole
// (the same rules as organiser::Load). Prints the load's line per entry when
// `echo`; nothing else.
bool parseDiary(const std::string& bytes, entry* slots, int32_t capacity, int32_t* count, bool echo);
// Reads at most diaryReadLimit bytes of the open file `fd` from its start and
// parses them, printing nothing. *whole is false when the file was larger.
// Returns 0 or an errno.
int readDiary(int fd, std::vector<entry>* out, bool* whole);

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
    char notice[noticeMax];            // what the last merge did, for the window; "" when nothing to tell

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
    // Rewrites "data.txt" atomically (writeFileAtomic), through a symbolic
    // link to its target, keeping its owner, mode and extended attributes.
    // When the file on disk holds other bytes than the ones Load or the last
    // save left, it is first merged into this diary (mergeFromDisk). Records
    // what it wrote in disk and base. Returns false, after one line on
    // standard output naming the file and the reason (the short reason kept
    // in saveFailure, failedSaves counted, unsaved set), when it could not;
    // the old file is then left as it was. A write-protected diary is never
    // saved ("data.txt is read-only").
    bool Save();
    // When the bytes of "data.txt" changed since Load or the last save, reads
    // them and merges them into this diary (merge.h), in calendar order, and
    // takes them as the new base when they were read whole; notice and one
    // line on standard output tell what changed. A file that cannot be merged whole (not read whole, or
    // more entries than fit) is first kept as "data.txt.<YYYYMMDD-HHMMSS>.bak"
    // beside it, or else in the rescue folder; what does not fit stays there
    // only. An empty file, a missing one or an unchanged one merges nothing.
    // Writes nothing else. When the file cannot be taken in (it cannot be
    // read, or no copy could be kept) the diary is left as it was.
    struct diskMerge {
        std::string reason;           // "" or the short reason why the file could not be taken in
        std::string why;              // the whole story of that reason
        bool newBytes = false;        // the file held other bytes, now taken in
        bool entriesChanged = false;  // and that changed the entries
        bool oursAhead = false;       // the merged diary holds what the file lacks
    };
    diskMerge mergeFromDisk();
    // Takes a change made elsewhere in: mergeFromDisk, and when the merged
    // diary then holds what the new file lacks (a change a failed save left,
    // the entries of a file that was not whole), saves at once, so that the
    // other side gets it too. One line when the file cannot be taken in.
    // True when the entries changed.
    bool reload();
    // Remembers entries 1..eNum as the base.
    void rememberBase();
};
