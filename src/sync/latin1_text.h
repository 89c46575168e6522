// latin1_text.h: text from outside (the command line, a calendar) as the
// diary's Latin-1, refused with a reason rather than cut or changed.
//
// The diary file holds Latin-1, one byte per character; the world outside
// speaks UTF-8. Whatever a field cannot hold is refused, never cut: a
// character outside Latin-1, a control character (a line break or a tab
// would put the file's lines or a listing's columns out of step), a text
// longer than its field. The reasons are whole phrases for the caller's
// line ("the name has 20 characters; the diary holds at most 19").
//
// UTF-8 is decoded by iconv(3), one conversion opened and closed per call, so
// any thread may call these.
#pragma once

#include <string>

// UTF-8 as Latin-1 bytes into *out. False, with *problem, for text that is
// no valid UTF-8 (overlong forms, surrogates and cut sequences included),
// holds a character outside Latin-1 or a control character: the first of
// these in the text is the one named.
bool utf8ToLatin1(const std::string& utf8, std::string* out, std::string* problem);
// The same for a text to search for: a combining accent is dropped, and
// Ÿ, ẞ and μ become the Latin-1 letters they fold with.
bool searchTextToLatin1(const std::string& utf8, std::string* out, std::string* problem);

// Checks a text for a field named `what` ("name", "description") and puts it
// into `field` (size bytes, NUL-filled). False, with *problem naming `what`,
// leaving `field` as it was.
bool takeText(const std::string& utf8, const char* what, char* field, int size, std::string* problem);
