// speech.h: the window heard, not only seen: what it shows is spoken
// through Speech Dispatcher (libspeechd), for people who cannot see it.
//
// When: off unless asked. `--speak` or QUORB_SPEAK=1 turns it on; without
// either it follows the desktop's screen reader (the ScreenReaderEnabled
// property of org.a11y.Status on the session bus, read at start and
// followed while the window runs, screen_reader.h). `--no-speak` or
// QUORB_SPEAK=0 wins over everything. Where Speech Dispatcher is missing or
// cannot start, one line says so and the window goes on, silent.
//
// How: every Speak... call (main thread only) composes its words (spoken.h)
// and puts them on a queue, which it never waits on; the speech thread
// (listed in ending.h's thread map) alone talks to Speech Dispatcher,
// whose library waits for each answer without a time-out and may start the
// service inside its open call. Moving about is said at Speech
// Dispatcher's `text` priority, so the next key cuts it off; confirmations
// and failures at `message` priority, so none is lost to the next key.
// A service that does not answer within speechAnswerSeconds, or closes the
// connection, is dropped with one line; nothing is said after EndSpeech.
// With speech off every call returns at once.
#pragma once

#include <deque>
#include <string>

#include "diary.h"

// --- Switches -------------------------------------------------------------------------
enum class speechSwitch {
    off,           // --no-speak, QUORB_SPEAK=0, or nothing asked for and no screen reader to follow
    on,            // --speak or QUORB_SPEAK=1
    screenReader,  // nothing asked: follow the desktop's screen reader
};
// The switch from the command line and QUORB_SPEAK's value (null when
// unset). Options other than --speak and --no-speak are left alone; a
// QUORB_SPEAK that is neither 0 nor 1 is ignored and *ignoredValue set.
speechSwitch ChooseSpeech(int argc, char* const argv[], const char* envValue, bool* ignoredValue);

// How long a call into Speech Dispatcher may wait for its answer before the
// service is dropped as one that stopped answering.
constexpr int speechAnswerSeconds = 3;
// Utterances waiting for the speech thread; past that the oldest goes.
constexpr int speechQueueMax = 32;

// Start-up, after the diary is loaded: reads the switches (ChooseSpeech on
// argv and QUORB_SPEAK) and, unless off, starts the speech thread; EndSpeech
// is then run at exit. One line when the thread cannot start.
void StartSpeech(int argc, char* argv[]);
// The window ends: what is queued or still being said is cancelled and the
// connection closed, waiting a second at most for the speech thread.
void EndSpeech();
// True while words are wanted (switched on, or the screen reader is on) and
// no service was dropped. Any thread.
bool SpeechWanted();

// --- What is said, main thread only -------------------------------------------------------
// At start: "Quorb Organiser, 12 entries. Add."
void SpeakStart(int count, int button);
// Menu: a key there, after handleKey's work: Left and Right say the new
// highlight; Backspace says the entry brought back (`undone`, looked up in
// `o`), or that the diary is full, or that nothing could be; any other key
// says which keys work.
void SpeakMenuKey(int sym, int button, const entry* undone, const organiser& o);
// Return on a button opened it: `state` is the new state (layout.h); adding
// says the first prompt, removing and viewing the entry chosen.
void SpeakOpened(int state, const organiser& o, int sel, int page);
// Choosing an entry: after Up, Down, Left or Right moved (or did not move)
// the selection `sel` and the page `page`.
void SpeakPickingKey(int sym, const organiser& o, int sel, int page);
// Return while choosing showed the selection's page again.
void SpeakPageShown(const organiser& o, int sel, int page);
// Typing: a character taken (Latin-1, spoken as a character); Backspace on
// a field holding `text` of `len` bytes, before it erases; a key refused
// (`character`: it is one, and the field is full).
void SpeakTyped(char c);
void SpeakErase(const char* text, int len);
void SpeakNotTyped(int sym, bool character);
// Return on field `done` (0 to 3) holding `text`: what it holds, then the
// next field's prompt: "24. Month".
void SpeakFieldDone(int done, const char* text);
// After the entry typed into the five buffers was added (or not: a full
// diary), as completeEntry builds it: "Added 24 December 2026, Christmas
// Eve, entry 3 of 13".
void SpeakAdded(const organiser& o, const char* day, const char* month, const char* year, const char (&name)[mx],
                const char (&desc)[mx2]);
// After Return removed `gone` (null: nothing was removed).
void SpeakRemoved(const entry* gone);
// An entry shown in full, and the way back to the menu.
void SpeakInFull(const entry& e);
void SpeakViewingKey(int sym);
void SpeakBackToMenu(int button);
// Every frame (DrawScene): the line over the key legend, spoken when it
// changed and is not empty (a failed save, a merge, the undo offer).
void SpeakBand(const char* band);

// --- The queue's rule (the speech thread's, and the tests') ------------------
enum class urgency {
    moving,        // Speech Dispatcher's text priority: the next utterance cuts it off
    confirmation,  // its message priority: said whole, whatever follows
};
struct utterance {
    urgency how;
    bool character;    // one character (spd_char), so that a blank or a comma is said
    std::string text;  // UTF-8
};
// Adds `u` to the waiting words: a moving word drops the moving words still
// waiting, never a confirmation; a full queue (speechQueueMax) drops its
// oldest.
void QueueUtterance(std::deque<utterance>& queue, utterance u);
