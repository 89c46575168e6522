// say.h: the program's lines on standard output.
//
// The end of start-up writes "lol" with no line end, and the diagnostics
// that follow it continue that line on purpose ("lolstate: 1"). The
// program's own notices and errors (a failed save, a lost display, a second
// program) must not be glued to it: they start on a line of their own.
// Both kinds go through here so that the program knows whether a line is
// open. Texts are formatted into a bounded buffer; a longer one is cut.
#pragma once

// A diagnostic that continues whatever line is open ("lol", "state: 1").
void sayContinuing(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A notice or error of the program's own: it starts on a fresh line.
void sayOnNewLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True while the last text written through here did not end its line. Safe
// to read from any thread or a signal handler.
bool sayLineOpen();
// Sends every later line to `sink` instead of standard output (null: back
// to standard output), told whether it is the program's own line. For a
// program whose standard output carries data, the command line.
void sayThrough(void (*sink)(bool own, const char* text));
