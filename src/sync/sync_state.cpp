// sync_state.cpp: the state file, its lines and its place.
#include "sync_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "calendar_day.h"

namespace {

const char* const header = "quorb-organiser sync state 1";

// Tabs and line ends would split a record; every control character and the
// backslash are written as escapes, so a line holds exactly its fields.
std::string escaped(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// Lowercase only, as %02x writes; an uppercase digit makes unescaped refuse the field.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The field's bytes; false for an escape we never write.
bool unescaped(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out->push_back(s[i]);
            continue;
        }
        // A backslash at the end of the field has nothing to escape and is refused.
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case '\\': out->push_back('\\'); break;
        case 't': out->push_back('\t'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 'x': {
            if (i + 2 >= s.size()) return false;
            const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(char(hi * 16 + lo));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Splits at every tab; there is always at least one field, so f[0] exists even for an empty line,
// and "a\t" gives "a" and "".
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return out;
        from = tab + 1;
    }
}

// A whole decimal number in [low, high], as we write it: no sign but '-',
// no blanks, no leading zeros to hide a longer one.
bool number(const std::string& s, long long low, long long high, long long* out) {
    // More than 20 characters cannot be a long long, so longer text is refused before strtoll.
    if (s.empty() || s.size() > 20) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end != '\0' || s[0] == '+' || s[0] == ' ' || v < low || v > high) return false;
    // Only the form to_string would give is taken: "07", "+7" and "-0" read as numbers but differ
    // from "7" or "0" and are refused.
    if (std::to_string(v) != s) return false;
    *out = v;
    return true;
}

// A diary field: Latin-1 bytes the diary can hold, shorter than `size`.
bool fieldText(const std::string& s, char* into, int size) {
    // The text must be shorter than size so a NUL still fits; the buffer is zeroed whole first, so
    // nothing of earlier contents follows the text.
    if (s.size() >= size_t(size)) return false;
    for (const char c : s)
        if (!fieldMayHold(static_cast<unsigned char>(c))) return false;
    std::memset(into, 0, size_t(size));
    std::memcpy(into, s.data(), s.size());
    return true;
}

// One item's fields after its "item" tag; false with *why naming the field.
bool itemOf(const std::vector<std::string>& f, pairedItem* it, std::string* why) {
    // The tag and 11 fields, in the order formatSyncState writes them: day, month, year, name,
    // description, occurrence, UID, address, ETag, content hash, timed mark.
    if (f.size() != 12) {
        *why = "an item has " + std::to_string(f.size() - 1) + " fields, not 11";
        return false;
    }
    long long day, month, year, occurrence;
    // The ranges only bound each number; whether the three make a day is left to realDate.
    if (!number(f[1], 1, 31, &day) || !number(f[2], 1, 12, &month) || !number(f[3], 1, 9999, &year)) {
        *why = "the date is no date";
        return false;
    }
    it->e.date = myDate{int32_t(day), int32_t(month), int32_t(year)};
    if (!realDate(it->e.date)) {
        *why = "the date is no day of the calendar";
        return false;
    }
    std::string text;
    if (!unescaped(f[4], &text) || !fieldText(text, it->e.name, mx)) {
        *why = "the name is no diary name";
        return false;
    }
    if (!unescaped(f[5], &text) || !fieldText(text, it->e.desc, mx2)) {
        *why = "the description is no diary description";
        return false;
    }
    if (!number(f[6], 1, 1000000, &occurrence)) {
        *why = "the occurrence is no count";
        return false;
    }
    it->occurrence = int(occurrence);
    // UID, address and ETag share one rule: escapes valid, at most stateTextMax bytes, no NUL, and
    // only the ETag may be empty.
    const struct {
        const std::string& field;
        std::string* into;
        bool mayBeEmpty;
        const char* name;
    } texts[] = {{f[7], &it->uid, false, "UID"}, {f[8], &it->href, false, "address"}, {f[9], &it->etag, true, "ETag"}};
    for (const auto& t : texts) {
        if (!unescaped(t.field, t.into) || t.into->size() > stateTextMax || (t.into->empty() && !t.mayBeEmpty) ||
            t.into->find('\0') != std::string::npos) {
            *why = std::string("the ") + t.name + " is malformed";
            return false;
        }
    }
    // Exactly 16 lowercase hex digits, as %016llx writes them, so strtoull below cannot overflow
    // or meet anything else.
    if (f[10].size() != 16 || f[10].find_first_not_of("0123456789abcdef") != std::string::npos) {
        *why = "the content hash is not 16 hex digits";
        return false;
    }
    it->content = std::strtoull(f[10].c_str(), nullptr, 16);
    if (f[11] != "0" && f[11] != "1") {
        *why = "the timed mark is neither 0 nor 1";
        return false;
    }
    it->timed = f[11] == "1";
    return true;
}

}  // namespace

// The header, one token line (written even when the token is ""), one item line per pair in order,
// and an end line with their count, which lets parseSyncState tell a whole file from a cut one.
std::string formatSyncState(const syncState& s) {
    std::string out = std::string(header) + "\n";
    out += "token\t" + escaped(s.token) + "\n";
    for (const pairedItem& it : s.items) {
        char head[96];
        std::snprintf(head, sizeof head, "item\t%d\t%d\t%d\t", int(it.e.date.day), int(it.e.date.month),
                      int(it.e.date.year));
        char tail[48];
        std::snprintf(tail, sizeof tail, "\t%016llx\t%d\n", it.content, it.timed ? 1 : 0);
        // strnlen stops at mx or mx2 even when a name or description fills its buffer without a
        // NUL.
        out += head + escaped(std::string(it.e.name, strnlen(it.e.name, mx))) + "\t" +
               escaped(std::string(it.e.desc, strnlen(it.e.desc, mx2))) + "\t" + std::to_string(it.occurrence) +
               "\t" + escaped(it.uid) + "\t" + escaped(it.href) + "\t" + escaped(it.etag) + tail;
    }
    out += "end\t" + std::to_string(s.items.size()) + "\n";
    return out;
}

// *out is emptied first and set only at the end, so a refused file leaves an empty state. Every
// line, the last too, must end in '\n'; a missing token line leaves the token "".
bool parseSyncState(const std::string& bytes, syncState* out, std::string* why) {
    *out = syncState();
    syncState s;
    std::set<std::string> hrefs;
    bool ended = false, hasToken = false;
    size_t from = 0;
    for (int line = 1; from < bytes.size(); ++line) {
        const size_t nl = bytes.find('\n', from);
        if (nl == std::string::npos) {
            *why = "line " + std::to_string(line) + " is cut: the file ends inside it";
            return false;
        }
        const std::string text = bytes.substr(from, nl - from);
        from = nl + 1;
        const auto refuse = [&](const std::string& reason) {
            *why = "line " + std::to_string(line) + ": " + reason;
            return false;
        };
        // Nothing may follow the end line, not even an empty line.
        if (ended) return refuse("there is more after the end line");
        if (line == 1) {
            if (text != header) return refuse("not the header \"" + std::string(header) + "\"");
            continue;
        }
        const std::vector<std::string> f = fieldsOf(text);
        if (f[0] == "token") {
            if (hasToken || f.size() != 2) return refuse("a second token, or a token with more fields");
            if (!unescaped(f[1], &s.token) || s.token.size() > stateTextMax) return refuse("the token is malformed");
            hasToken = true;
        } else if (f[0] == "item") {
            // The cap is checked before the item is parsed, so a file can hold no more than
            // stateItemsMax.
            if (s.items.size() >= size_t(stateItemsMax))
                return refuse("more than " + std::to_string(stateItemsMax) + " items");
            pairedItem it;
            std::string reason;
            if (!itemOf(f, &it, &reason)) return refuse(reason);
            // Two items for one address are refused; insert's second member is false for an
            // address already seen.
            if (!hrefs.insert(it.href).second) return refuse("a second item for the address " + it.href);
            s.items.push_back(it);
        } else if (f[0] == "end") {
            long long count;
            if (f.size() != 2 || !number(f[1], 0, stateItemsMax, &count)) return refuse("the end line is malformed");
            // A count that differs from the items read means lines were lost or added.
            if (size_t(count) != s.items.size())
                return refuse("the end line counts " + f[1] + " items, the file has " +
                              std::to_string(s.items.size()));
            ended = true;
        } else {
            return refuse("no record of a sync state");
        }
    }
    // An empty file never enters the loop, so it is caught here rather than as a missing end line.
    if (bytes.empty()) {
        *why = "it is empty";
        return false;
    }
    if (!ended) {
        *why = "it has no end line: it was cut";
        return false;
    }
    *out = s;
    return true;
}

// A file that is not there is stateRead::missing with *why untouched; any other failure is
// unreadable with *why set; *out stays an empty state unless loaded.
stateRead loadSyncState(const std::string& path, syncState* out, std::string* why) {
    *out = syncState();
    // O_NONBLOCK keeps the open from hanging on a FIFO; fstat then refuses anything but a regular
    // file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return stateRead::missing;
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return stateRead::unreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = path + " is no regular file";
        close(fd);
        return stateRead::unreadable;
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return stateRead::unreadable;
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > size_t(stateReadLimit)) {
            *why = path + " is larger than " + std::to_string(stateReadLimit / 1024) + " KiB, more than any sync state";
            close(fd);
            return stateRead::unreadable;
        }
        bytes.append(chunk, size_t(n));
    }
    close(fd);
    std::string reason;
    if (!parseSyncState(bytes, out, &reason)) {
        *why = path + " is no sync state: " + reason;
        return stateRead::unreadable;
    }
    return stateRead::loaded;
}

// Returns 0 or an errno value; writeFileAtomic's result is passed on as it is.
int saveSyncState(const std::string& path, const syncState& s) {
    // writeFileAtomic keeps an old file's mode: the first one is made
    // private here, and one made otherwise is made private before it is
    // written again.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    } else if (errno != EEXIST) {
        return errno;
    } else {
        struct stat st;
        // Group and other bits are cleared and the owner's kept: 0644 becomes 0600; a file already
        // private is left alone.
        if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && chmod(path.c_str(), st.st_mode & 0700) != 0)
            return errno;
    }
    return writeFileAtomic(path, formatSyncState(s));
}

// Returns 0 and sets *path, or an errno value; the folder is made under the XDG state base, each
// missing level with mode 0700.
int syncStatePath(const std::string& folder, const std::string& calendarUrl, std::string* path) {
    std::string base;
    if (int err = xdgBase("XDG_STATE_HOME", ".local/state", &base)) return err;
    const std::string dir = base + "/quorb-organiser";
    // mkdir at each '/' after the leading one and at the end: "/h/u/s/quorb-organiser" tries "/h",
    // "/h/u", "/h/u/s" and the whole; EEXIST is fine.
    for (size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        if (mkdir(dir.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    // The last level may exist as something other than a folder, which EEXIST hides; stat catches
    // that.
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // FNV-1a over both, the NUL between them so that no pair runs into another.
    unsigned long long h = fnvStart;
    for (const std::string* s : {&folder, &calendarUrl}) h = fnvMore(h, s->c_str(), s->size() + 1);
    char name[40];
    // "/", 16 hex digits and ".state" take 23 characters and the NUL, within the 40 of name.
    std::snprintf(name, sizeof name, "/%016llx.state", h);
    *path = dir + name;
    return 0;
}
