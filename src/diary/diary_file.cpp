// diary_file.cpp: the diary file "data.txt".
//
// A count line, then three lines per entry: "day month year", the name, the
// description. Reading never invents, drops or scrambles an entry silently:
// whatever could not be taken whole is kept in "data.txt.bak" before the next
// save can overwrite it.
#include "diary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "atomic_file.h"

static const char* const backupFile = "data.txt.bak";

// Writes a text field up to its NUL. Line breaks inside it would split its
// line and put every later entry out of step, so they go out as blanks.
static void saveText(std::ostream& out, const char* text, int size) {
    for (int i = 0; i < size && text[i] != '\0'; ++i) {
        char c = text[i];
        out << (c == '\n' || c == '\r' ? ' ' : c);
    }
    out << '\n';
}

void entry::Save(std::ostream& out) const {
    out << date.day << ' ' << date.month << ' ' << date.year << '\n';
    saveText(out, name, mx);
    saveText(out, desc, mx2);
}

// The next character as in.get() gives it, without the sentry that get()
// builds for every call (most of the load's time).
static int nextChar(std::istream& in) {
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return EOF;
    }
    const int c = in.rdbuf()->sbumpc();
    if (c == EOF) in.setstate(std::ios::eofbit | std::ios::failbit);
    return c;
}

// Reads one line into a field of `size` bytes, keeping its first size - 1
// characters. Returns true when the line was not taken as it stands:
// characters past the field or a NUL were dropped, the CR of a CR LF line end
// was dropped, or a CR inside the text became a blank.
static bool readLine(std::istream& in, char* field, int size) {
    std::memset(field, 0, size_t(size));
    bool changed = false;
    int n = 0;
    int c;
    while ((c = nextChar(in)) != EOF && c != '\n') {
        if (c == '\0' || n == size - 1)
            changed = true;
        else
            field[n++] = char(c);
    }
    if (n > 0 && field[n - 1] == '\r') {
        field[--n] = '\0';
        changed = true;
    }
    // Save writes a CR inside a text as a blank; taking it as one here keeps
    // the diary in memory equal to the one the next save writes.
    for (int i = 0; i < n; ++i) {
        if (field[i] == '\r') {
            field[i] = ' ';
            changed = true;
        }
    }
    return changed;
}

entryRead entry::Load(std::istream& in) {
    myDate d;
    if (!(in >> d.day >> d.month >> d.year)) return entryRead::none;
    date = d;

    // Whatever follows the year on its line (a blank, a CR) is skipped.
    bool dropped = false;
    int c;
    while ((c = nextChar(in)) != EOF && c != '\n') dropped = true;
    if (c == EOF) dropped = true;  // the name and description lines are missing

    dropped |= readLine(in, name, mx);
    std::printf("%s - not working\n", name);
    dropped |= readLine(in, desc, mx2);
    return dropped ? entryRead::cut : entryRead::whole;
}

static bool onlyWhitespace(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Keeps the file as it is in "data.txt.bak", so that the next save cannot
// destroy what the loader could not take.
static void keepBackup(const std::string& content) {
    int err = writeFileAtomic(backupFile, content);
    if (err == 0)
        std::printf("%s could not be read whole: kept a copy in %s\n", diaryFile, backupFile);
    else
        std::printf("%s could not be read whole, and copying it to %s failed: %s\n",
                    diaryFile, backupFile, std::strerror(err));
}

void organiser::Load() {
    std::ifstream file(diaryFile, std::ios::in | std::ios::binary);
    if (!file) return;
    // In one piece, not a character at a time through an iterator.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string content = bytes.str();
    file.close();

    std::istringstream in(content);
    bool whole = true;
    int32_t count = 0;
    if (!(in >> count)) {
        count = 0;
        whole = onlyWhitespace(content);
    }
    if (count < 0) {
        count = 0;
        whole = false;
    }
    if (count > diaryCapacity) {
        count = diaryCapacity;
        whole = false;
    }

    for (int32_t i = 1; i <= count; ++i) {
        entryRead r = entries[i].Load(in);
        if (r == entryRead::none) {
            whole = false;
            break;
        }
        if (r == entryRead::cut) whole = false;
        eNum = i;
    }

    // Text after the last counted entry would be lost by the next save.
    if (whole && in.good()) {
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        whole = onlyWhitespace(rest);
    }
    if (!whole) keepBackup(content);
}

bool organiser::Save() const {
    std::ostringstream out;
    int32_t n = eNum < 0 ? 0 : (eNum > diaryCapacity ? diaryCapacity : eNum);
    out << n << '\n';
    for (int32_t i = 1; i <= n; ++i) entries[i].Save(out);

    int err = writeFileAtomic(diaryFile, out.str());
    if (err != 0) {
        std::fprintf(stderr, "Cannot save %s: %s\n", diaryFile, std::strerror(err));
        return false;
    }
    return true;
}
