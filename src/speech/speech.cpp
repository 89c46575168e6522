// speech.cpp: the speech thread, its queue, and what each key says
// (speech.h).
//
// Sections: the queue (main thread to speech thread); the speech thread;
// the switches and the start; what is said.
//
// Locks: queueMutex only, held to put an utterance on the queue or take the
// queue, never across a call into Speech Dispatcher or D-Bus, and never
// while another lock is held. The speech thread prints its lines (say.h)
// holding nothing.
#include "speech.h"

#include <SDL_keysym.h>
#include <libspeechd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "layout.h"
#include "say.h"
#include "screen_reader.h"
#include "spoken.h"

namespace {

// --- The queue ------------------------------------------------------------------------

std::mutex queueMutex;
std::deque<utterance> queue;         // under queueMutex
bool ending = false;                 // under queueMutex: EndSpeech was called
bool threadDone = false;             // under queueMutex: the speech thread has closed everything
std::string pendingGreeting;         // under queueMutex: SpeakStart's words while the screen reader is not known yet
std::condition_variable doneSignal;  // threadDone became true
int wakeFd = -1;                     // eventfd: the queue or the ending changed
std::atomic<bool> wanted{false};     // words are wanted and no service was dropped
speechSwitch chosen = speechSwitch::off;
bool started = false;

void wakeSpeechThread() {
    const uint64_t one = 1;
    ssize_t ignored = write(wakeFd, &one, sizeof one);  // a full counter is woken already
    (void)ignored;
}

bool openStalled();

void push(urgency how, bool character, std::string text) {
    if (!wanted.load(std::memory_order_relaxed) || text.empty() || openStalled()) return;
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        QueueUtterance(queue, {how, character, std::move(text)});
    }
    wakeSpeechThread();
}

void moving(std::string text) { push(urgency::moving, false, std::move(text)); }
void confirmation(std::string text) { push(urgency::confirmation, false, std::move(text)); }

// --- The speech thread ------------------------------------------------------------------

// libspeechd's error texts may run over lines (a spawn's standard error).
std::string oneLine(const char* text) {
    std::string out = text ? text : "no reason given";
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// libspeechd waits for the first answers of a new connection with no time
// limit: when the open began (CLOCK_MONOTONIC ms; 0 when none is under way),
// so that the main thread can drop a service that does not answer it.
std::atomic<long long> openingSince{0};
std::atomic<bool> openAbandoned{false};

long long monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Main thread, at each word to say: an open that has not been answered
// within the bound is given up, with one line; the thread, if it ever comes
// back, closes what it opened.
bool openStalled() {
    const long long since = openingSince.load();
    if (since == 0 || monotonicMs() - since < (long long)speechAnswerSeconds * 1000) return false;
    if (!openAbandoned.exchange(true)) {
        wanted.store(false);
        sayOnNewLine("Speech Dispatcher did not answer within %d seconds: speech is off\n", speechAnswerSeconds);
    }
    return true;
}

SPDConnection* openSpeechDispatcher() {
    char* error = nullptr;
    // Autospawn: Speech Dispatcher starts its service on demand, as for Orca.
    openingSince.store(monotonicMs());
    SPDConnection* c = spd_open2("quorb-organiser", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    openingSince.store(0);
    if (c && openAbandoned.load()) {
        spd_close(c);
        std::free(error);
        return nullptr;
    }
    if (!c) {
        sayOnNewLine("Speech Dispatcher cannot be reached, so the window stays silent: %s\n", oneLine(error).c_str());
        std::free(error);
        return nullptr;
    }
    // Every later answer is waited for a bounded time: a service that stops
    // answering fails the call instead of holding this thread for ever.
    timeval wait = {speechAnswerSeconds, 0};
    setsockopt(c->socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(c->socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // English words, whatever the desktop's default voice speaks.
    if (spd_set_language(c, "en") != 0) {
        sayOnNewLine("Speech Dispatcher did not take the program's settings, so the window stays silent\n");
        spd_close(c);
        return nullptr;
    }
    sayOnNewLine("Speaking through Speech Dispatcher\n");
    return c;
}

// One utterance; false when the service failed it (errno then says how).
bool send(SPDConnection* c, const utterance& u) {
    const SPDPriority priority = u.how == urgency::moving ? SPD_TEXT : SPD_MESSAGE;
    // SSIP names the blank, which would end its command line.
    if (u.character) return spd_char(c, priority, u.text == " " ? "space" : u.text.c_str()) == 0;
    return spd_say(c, priority, u.text.c_str()) >= 0;
}

void dropService(SPDConnection* c, int err) {
    if (err == EAGAIN || err == EWOULDBLOCK)
        sayOnNewLine("Speech Dispatcher did not answer within %d seconds: speech is off\n", speechAnswerSeconds);
    else
        sayOnNewLine("Speech Dispatcher closed the connection: speech is off\n");
    spd_close(c);
}

void speechThread() {
    // A write to a service that has gone must fail, not end the program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    bool reader = false;
    DBusConnection* bus = nullptr;
    if (chosen == speechSwitch::screenReader) {
        std::string why;
        bus = OpenScreenReaderWatch(&reader, &why);
        // A change that came with the answer to the first look waits in
        // libdbus's queue, where poll never sees it: taken now.
        if (bus && !TakeScreenReaderNews(bus, &reader)) {
            CloseScreenReaderWatch(bus);
            bus = nullptr;
        }
        std::lock_guard<std::mutex> hold(queueMutex);
        wanted.store(reader);
        if (reader && !pendingGreeting.empty()) queue.push_back({urgency::moving, false, pendingGreeting});
        pendingGreeting.clear();
    }
    SPDConnection* conn = nullptr;
    bool dropped = false;  // the service failed: no new try until the screen reader is turned on again
    for (;;) {
        const bool want = chosen == speechSwitch::on || reader;
        if (want && !dropped && !conn) {
            conn = openSpeechDispatcher();
            if (!conn) dropped = true;
        }
        if ((!want || dropped) && conn) {
            spd_cancel(conn);
            spd_close(conn);
            conn = nullptr;
        }
        wanted.store(want && !dropped);

        std::deque<utterance> taken;
        bool end;
        {
            std::lock_guard<std::mutex> hold(queueMutex);
            taken.swap(queue);
            end = ending;
        }
        if (end) break;
        for (const utterance& u : taken) {
            if (!conn) break;
            // A refusal of one utterance leaves the connection open; only a
            // connection lost (libspeechd then closes its stream) drops it.
            if (!send(conn, u) && !conn->stream) {
                dropService(conn, errno);
                conn = nullptr;
                dropped = true;
                wanted.store(false);
            }
        }

        pollfd p[2] = {{wakeFd, POLLIN, 0}, {ScreenReaderFd(bus), POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) break;
        uint64_t count;
        if (p[0].revents) {
            ssize_t ignored = read(wakeFd, &count, sizeof count);
            (void)ignored;
        }
        if (bus && p[1].revents) {
            const bool was = reader;
            if (!TakeScreenReaderNews(bus, &reader)) {
                CloseScreenReaderWatch(bus);
                bus = nullptr;
            }
            if (reader && !was) dropped = false;
        }
    }
    // Nothing is said once the window has ended.
    if (conn) {
        spd_cancel(conn);
        spd_close(conn);
    }
    CloseScreenReaderWatch(bus);
    wanted.store(false);
    std::lock_guard<std::mutex> hold(queueMutex);
    threadDone = true;
    doneSignal.notify_all();
}

// --- What is said ------------------------------------------------------------------------

// What the last key left chosen, to tell what a key changed. Kept whether
// or not words are wanted, so that turning them on finds it current.
int lastSel = 0, lastPage = 0;
std::string lastBand;

// A typed character's name where its text would say nothing: "space",
// "tab", "control character"; else the character itself, in UTF-8.
std::string characterName(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == ' ') return "space";
    if (byte == '\t') return "tab";
    if (byte < 0x20 || byte == 0x7F) return "control character";
    return latin1ToUtf8(&c, 1);
}

bool modifierKey(int sym) { return sym >= SDLK_NUMLOCK && sym <= SDLK_COMPOSE; }


std::string chosenEntry(const organiser& o, int sel) {
    if (o.retENum() <= 0) return cue::noEntries;
    return spokenEntry(o.getEntry(sel)) + ", " + spokenPosition(sel, o.retENum());
}

std::string pageWords(int page, int count) {
    char text[48];
    std::snprintf(text, sizeof text, "page %d of %d", page, pageCount(count));
    return text;
}


}  // namespace

void QueueUtterance(std::deque<utterance>& queue, utterance u) {
    // Speech Dispatcher would cut a waiting move off anyway: after a stall
    // only the newest is worth sending. Confirmations all stay.
    if (u.how == urgency::moving)
        for (auto it = queue.begin(); it != queue.end();)
            it = it->how == urgency::moving ? queue.erase(it) : it + 1;
    if (int(queue.size()) >= speechQueueMax) queue.pop_front();
    queue.push_back(std::move(u));
}

// --- Switches and start -----------------------------------------------------------------------

speechSwitch ChooseSpeech(int argc, char* const argv[], const char* envValue, bool* ignoredValue) {
    bool speak = false, silent = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speak") == 0) speak = true;
        if (std::strcmp(argv[i], "--no-speak") == 0) silent = true;
    }
    *ignoredValue = false;
    if (envValue && std::strcmp(envValue, "0") == 0) silent = true;
    else if (envValue && std::strcmp(envValue, "1") == 0) speak = true;
    else if (envValue) *ignoredValue = true;
    if (silent) return speechSwitch::off;
    return speak ? speechSwitch::on : speechSwitch::screenReader;
}

void StartSpeech(int argc, char* argv[]) {
    bool ignored = false;
    const char* env = std::getenv("QUORB_SPEAK");
    chosen = ChooseSpeech(argc, argv, env, &ignored);
    if (ignored) sayOnNewLine("QUORB_SPEAK=%.40s is neither 0 nor 1: ignored\n", env);
    if (chosen == speechSwitch::off || started) return;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        sayOnNewLine("Cannot start speech: %s\n", std::strerror(errno));
        return;
    }
    wanted.store(chosen == speechSwitch::on);
    std::thread worker;
    try {
        worker = std::thread(speechThread);
    } catch (const std::system_error& e) {
        wanted.store(false);
        sayOnNewLine("Cannot start speech: %s\n", e.what());
        return;
    }
    worker.detach();
    started = true;
    std::atexit(EndSpeech);
}

void EndSpeech() {
    if (!started) return;
    std::unique_lock<std::mutex> hold(queueMutex);
    wanted.store(false);
    ending = true;
    queue.clear();
    wakeSpeechThread();
    // A service that stopped answering may hold the thread: the process
    // does not wait for it longer than this.
    doneSignal.wait_for(hold, std::chrono::seconds(1), [] { return threadDone; });
}

bool SpeechWanted() { return wanted.load(); }

// --- What is said ---------------------------------------------------------------------------------

void SpeakStart(int count, int button) {
    std::string words = "Quorb Organiser, " + spokenCount(count) + ". " + buttonWord(button) + ".";
    if (chosen == speechSwitch::screenReader && !wanted.load()) {
        std::lock_guard<std::mutex> hold(queueMutex);
        if (!wanted.load()) {
            pendingGreeting = std::move(words);
            return;
        }
    }
    moving(std::move(words));
}

void SpeakMenuKey(int sym, int button, const entry* undone, const organiser& o) {
    if (!wanted.load(std::memory_order_relaxed) || modifierKey(sym)) return;
    if (sym == SDLK_LEFT || sym == SDLK_RIGHT) {
        moving(buttonWord(button));
    } else if (sym == SDLK_BACKSPACE) {
        if (!undone) {
            moving(cue::nothingToBringBack);
        } else if (const int n = entryNumber(o, *undone)) {
            confirmation("Brought back " + spokenEntry(*undone) + ", " + spokenPosition(n, o.retENum()));
        } else {
            confirmation("Diary full: not brought back");
        }
    } else {
        moving(cue::menuKeys);
    }
}

void SpeakOpened(int state, const organiser& o, int sel, int page) {
    lastSel = sel;
    lastPage = page;
    if (!wanted.load(std::memory_order_relaxed)) return;
    if (state == stateTyping)
        moving(fieldWord(0));
    else
        moving(std::string(buttonWord(state == stateRemoving ? buttonRemove : buttonView)) + ": " + chosenEntry(o, sel));
}

void SpeakPickingKey(int sym, const organiser& o, int sel, int page) {
    const int wasSel = lastSel, wasPage = lastPage;
    lastSel = sel;
    lastPage = page;
    if (!wanted.load(std::memory_order_relaxed) || modifierKey(sym)) return;
    if (sym == SDLK_UP || sym == SDLK_DOWN) {
        if (o.retENum() <= 0)
            moving(cue::noEntries);
        else if (sel == wasSel)
            moving(sym == SDLK_UP ? cue::firstEntry : cue::lastEntry);
        else
            moving((page != wasPage ? pageWords(page, o.retENum()) + ", " : std::string()) + chosenEntry(o, sel));
    } else if (sym == SDLK_LEFT || sym == SDLK_RIGHT) {
        if (page == wasPage)
            moving(sym == SDLK_LEFT ? cue::firstPage : cue::lastPage);
        else
            moving(pageWords(page, o.retENum()));
    } else {
        moving(cue::pickKeys);
    }
}

void SpeakPageShown(const organiser& o, int sel, int page) {
    lastSel = sel;
    lastPage = page;
    moving(pageWords(page, o.retENum()) + ", " + chosenEntry(o, sel));
}

void SpeakTyped(char c) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    // Tab, Delete and the other control characters the field takes have no
    // character to say, and SSIP takes none of them: they go by name.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\t' || byte < 0x20 || byte == 0x7F)
        moving(characterName(c));
    else
        push(urgency::moving, true, latin1ToUtf8(&c, 1));
}

void SpeakErase(const char* text, int len) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    if (len <= 0) {
        moving(cue::fieldEmpty);
        return;
    }
    const char gone = text[len - 1];
    moving("deleted " + characterName(gone));
}

void SpeakNotTyped(int sym, bool character) {
    if (!wanted.load(std::memory_order_relaxed) || modifierKey(sym)) return;
    moving(character ? cue::fieldFull : cue::notACharacter);
}

void SpeakFieldDone(int done, const char* text) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    const std::string held = latin1ToUtf8(text, mx2);
    moving((held.empty() ? std::string("blank") : held) + ". " + fieldWord(done + 1));
}

void SpeakAdded(const organiser& o, const char* day, const char* month, const char* year, const char (&name)[mx],
                const char (&desc)[mx2]) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    entry e;
    e.set(myDate{std::atoi(day), std::atoi(month), std::atoi(year)}, name, desc);
    if (const int n = entryNumber(o, e))
        confirmation("Added " + spokenEntry(e) + ", " + spokenPosition(n, o.retENum()));
    else
        confirmation("Diary full: not added");
}

void SpeakRemoved(const entry* gone) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    confirmation(gone ? "Removed " + spokenEntry(*gone) : std::string("No entry to remove"));
}

void SpeakInFull(const entry& e) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    moving(spokenInFull(e));
}

void SpeakViewingKey(int sym) {
    if (!wanted.load(std::memory_order_relaxed) || modifierKey(sym)) return;
    moving(cue::viewKeys);
}

void SpeakBackToMenu(int button) {
    if (!wanted.load(std::memory_order_relaxed)) return;
    moving(std::string("Menu. ") + buttonWord(button) + ".");
}

void SpeakBand(const char* band) {
    if (lastBand == band) return;
    lastBand = band;
    if (!wanted.load(std::memory_order_relaxed)) return;
    confirmation(latin1ToUtf8(band, int(lastBand.size())));
}
