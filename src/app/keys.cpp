// keys.cpp: the keyboard state machine.
//
// One key press at a time moves the menu highlight, pages through the list,
// moves the selection, types the five fields of a new entry, and adds,
// removes or opens an entry. Every change of the diary is saved at once.
// Right after a removal, Backspace in the menu brings the entry back; every
// removal is also kept in the file of removed entries (removed.h).
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app.h"
#include "changes.h"
#include "removed.h"
#include "layout.h"
#include "saving.h"
#include "say.h"
#include "speech.h"

namespace {

// The five typing buffers in field order, with their sizes.
struct Field {
    char* text;
    int size;
};
const Field fields[] = {{tD, sizeof tD}, {tM, sizeof tM}, {tY, sizeof tY},
                        {tName, sizeof tName}, {tDesc, sizeof tDesc}};
static_assert(sizeof tName == sizeof entry::name, "the name buffer must match the entry's field");
static_assert(sizeof tDesc == sizeof entry::desc, "the description buffer must match the entry's field");

// Channel 0 for every sound, so a new one cuts off the one still playing.
void play(Mix_Chunk* chunk) {
    if (chunk) Mix_PlayChannel(0, chunk, 0);
}

// A symbol types itself when it is a byte that "data.txt" carries in a line
// of text: Latin-1, Tab and Delete included; not NUL, which would end the
// text, nor a line break, which would split its line. Symbols above 255 are
// keypad, modifier and function keys, not characters.
bool typesACharacter(int sym) { return fieldMayHold(sym); }

void typeKey(int sym) {
    assert(part >= 0 && part < int(sizeof fields / sizeof fields[0]) && "part names one of the five fields");
    const Field& f = fields[part];
    assert(wordLen >= 0 && wordLen < f.size && "wordLen stays inside its field");
    if (sym == SDLK_BACKSPACE) {
        SpeakErase(f.text, wordLen);
        if (wordLen > 0) wordLen = wordLen - 1;
        f.text[wordLen] = '\0';
        return;
    }
    if (!typesACharacter(sym) || wordLen >= f.size - 1) return SpeakNotTyped(sym, typesACharacter(sym));
    sayContinuing("%d : %c\n", part, char(sym));
    f.text[wordLen] = char(sym);
    wordLen = wordLen + 1;
    f.text[wordLen] = '\0';
    SpeakTyped(char(sym));
}

// Speech reads the diary as every reader on this thread does: under
// diaryMutex (it only queues words, never waits or calls SDL).
template <typename Speak>
void speakHeld(Speak speak) {
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    speak();
}

// The number of entries, read under diaryMutex: a retry on the ending
// thread may be merging a change made elsewhere.
int entryCount() {
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    return O.retENum();
}

void completeEntry() {
    part = 0;
    tD[2] = '\0';
    tM[2] = '\0';
    tY[4] = '\0';
    sayContinuing("%s %s %s\n", tD, tM, tY);
    myDate date = {std::atoi(tD), std::atoi(tM), std::atoi(tY)};
    entry e;
    e.set(date, tName, tDesc);
    {
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        addChange(O, e);
    }
    SaveInTurn(true);
    state = stateMenu;
}

// The entry the last removal took, while Backspace may still bring it back:
// from that Return until the next key.
entry removedLast;
bool undoOffered = false;

// Removes entry `sel`; its record reaches removed.txt before data.txt loses
// it (changes.h).
void removeSelected() {
    {
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        undoOffered = removeChange(O, sel, &removedLast);
    }
    SaveInTurn(true);
    // No record could be kept anywhere: the entry is back, nothing to undo.
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    if (O.news.kind == newsKind::notRemoved) undoOffered = false;
}

void bringBackRemoved() {
    play(chirp);
    {
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        if (!restoreChange(O, removedLast)) {
            // A full diary: the entry stays among the removed.
            sayOnNewLine("diary full (%d entries): the entry stays among the removed\n", diaryCapacity);
            O.news = diaryNews{};
            O.news.kind = newsKind::heldBack;
            std::memcpy(O.news.name, removedLast.name, mx);
            std::snprintf(O.news.where, sizeof O.news.where, "%s", removedName);
            return;
        }
    }
    SaveInTurn(true);
}

// Page p shows the entries firstOnPage(p) to lastOnPage(p).
int lastOnPage(int page) { return page * diaryPageRows; }
int firstOnPage(int page) { return lastOnPage(page) - diaryPageRows + 1; }
int pageOf(int n) { return (n - 1) / diaryPageRows + 1; }

void pageForward() {
    if (lastOnPage(dis) < entryCount()) dis = dis + 1;
}

void pageBack() {
    if (dis > 1) dis = dis - 1;
}

void selectionDown() {
    if (sel < entryCount()) sel = sel + 1;
    if (sel > lastOnPage(dis)) dis = dis + 1;
}

void selectionUp() {
    if (sel > 1) sel = sel - 1;
    if (sel < firstOnPage(dis)) dis = dis - 1;
}

bool selectionOnShow() { return sel >= firstOnPage(dis) && sel <= lastOnPage(dis); }

void pressReturn() {
    switch (state) {
    case stateMenu:
        play(chirp);
        if (selected == buttonAdd) {
            clearTmps();
            part = 0;
            wordLen = 0;
            state = stateTyping;
        } else {
            sel = firstOnPage(dis);
            state = selected == buttonRemove ? stateRemoving : stateChoosing;
        }
        speakHeld([&] { SpeakOpened(state, O, sel, dis); });
        break;
    case stateTyping:
        play(chirp);
        if (part < 4) {
            part = part + 1;
            wordLen = 0;
            SpeakFieldDone(part - 1, fields[part - 1].text);
        } else {
            completeEntry();
            speakHeld([&] { SpeakAdded(O, tD, tM, tY, tName, tDesc); });
        }
        break;
    case stateRemoving:
        // Left or Right may have paged away from the selection, leaving
        // nothing highlighted: show it first rather than remove an entry
        // the user cannot see.
        if (!selectionOnShow()) {
            dis = pageOf(sel);
            speakHeld([&] { SpeakPageShown(O, sel, dis); });
            break;
        }
        play(unChirp);
        removeSelected();
        SpeakRemoved(removalToUndo());
        sel = 0;
        state = stateMenu;
        break;
    case stateChoosing:
        play(chirp);
        // A selection past the last entry shows an empty entry, never what
        // a removed entry left behind in its slot.
        {
            std::lock_guard<std::timed_mutex> hold(diaryMutex);
            viewEn = sel >= 1 && sel <= O.retENum() ? O.getEntry(sel) : entry();
        }
        state = stateViewing;
        SpeakInFull(viewEn);
        break;
    case stateViewing:
        play(chirp);
        state = stateMenu;
        sel = 0;
        SpeakBackToMenu(selected);
        break;
    }
    // Intended output: "state: " with the selected entry, not the state.
    sayContinuing("state: %d\n", sel);
}

}  // namespace

const entry* removalToUndo() { return undoOffered ? &removedLast : nullptr; }

void clearTmps() {
    // A fresh start (resetAppState) or a new entry forgets the removal too.
    undoOffered = false;
    std::memset(tD, 0, sizeof tD);
    std::memset(tM, 0, sizeof tM);
    std::memset(tY, 0, sizeof tY);
    std::memset(tName, 0, sizeof tName);
    std::memset(tDesc, 0, sizeof tDesc);
}

void handleKey(int sym) {
    {
        // The band's news of the last merge lasts until the next key.
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        O.news = diaryNews{};
    }
    // The offer to bring a removal back lasts until the next key.
    const bool mayUndo = undoOffered;
    undoOffered = false;
    if (sym == SDLK_RETURN) {
        pressReturn();
        return;
    }
    switch (state) {
    case stateMenu:
        if (sym == SDLK_RIGHT) selected = selected == buttonView ? buttonAdd : selected + 1;
        if (sym == SDLK_LEFT) selected = selected == buttonAdd ? buttonView : selected - 1;
        if (sym == SDLK_BACKSPACE && mayUndo) bringBackRemoved();
        speakHeld([&] { SpeakMenuKey(sym, selected, mayUndo ? &removedLast : nullptr, O); });
        break;
    case stateTyping:
        typeKey(sym);
        break;
    case stateRemoving:
    case stateChoosing:
        if (sym == SDLK_RIGHT) pageForward();
        if (sym == SDLK_LEFT) pageBack();
        if (sym == SDLK_DOWN) selectionDown();
        if (sym == SDLK_UP) selectionUp();
        speakHeld([&] { SpeakPickingKey(sym, O, sel, dis); });
        break;
    case stateViewing:
        SpeakViewingKey(sym);
        break;
    }
}
