// spoken.h: the words the window says, composed from what it shows.
//
// Pure text: no speech, no SDL, no globals, so every phrase is tested as it
// is. Entries hold Latin-1 (the diary file's bytes); every result here is
// UTF-8, which Speech Dispatcher takes. Texts are cut at their fields' sizes
// (a name never reads past mx bytes), so a field without its NUL is safe.
// English only: the client asks for an English voice (speech.cpp).
#pragma once

#include <string>

#include "diary.h"

// Latin-1 bytes, at most `max` of them or up to a NUL, as UTF-8.
std::string latin1ToUtf8(const char* text, int max);
// "24 December 2026"; a date that is no day (0/0/0, 31/2/2026, a month 13)
// as the list shows it, its digits: "31/2/2026".
std::string spokenDate(myDate d);
// "24 December 2026, Christmas Eve"; an empty name leaves the date alone.
std::string spokenEntry(const entry& e);
// The entry in full: "24 December 2026, Christmas Eve. Dinner at seven";
// "no description" when it has none.
std::string spokenInFull(const entry& e);
// "entry 3 of 12".
std::string spokenPosition(int n, int count);
// The list's pages for `count` entries: 1 for none, then one per
// diaryPageRows begun.
int pageCount(int count);
// Where `e` stands in the diary, from 1 (the first equal entry); 0 when it
// is not there.
int entryNumber(const organiser& o, const entry& e);
// "12 entries", "1 entry", "no entries".
std::string spokenCount(int count);
// The buttons, as buttonAdd ... buttonView (layout.h) name them: "Add",
// "Remove", "View"; "" for another number.
const char* buttonWord(int button);
// The typing prompts, field 0 to 4: "Day" ... "Description"; "" otherwise.
const char* fieldWord(int part);

// Short cues for a key that changes nothing, so that silence never leaves
// a listener guessing.
namespace cue {
constexpr const char* firstEntry = "first entry";
constexpr const char* lastEntry = "last entry";
constexpr const char* firstPage = "first page";
constexpr const char* lastPage = "last page";
constexpr const char* fieldFull = "field full";
constexpr const char* fieldEmpty = "field empty";
constexpr const char* notACharacter = "not a character";
constexpr const char* nothingToBringBack = "nothing to bring back";
constexpr const char* menuKeys = "Left, Right or Return";
constexpr const char* pickKeys = "Up, Down, Left, Right or Return";
constexpr const char* viewKeys = "Return goes back";
constexpr const char* noEntries = "no entries";
}  // namespace cue
