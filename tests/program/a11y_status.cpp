// a11y_status: a stand-in for the desktop's accessibility bus launcher on a
// private session bus, for the speech tests. It owns org.a11y.Bus, answers
// Get and GetAll for org.a11y.Status's ScreenReaderEnabled on /org/a11y/bus,
// and reads lines from standard input: "1" or "0" sets the property and
// sends PropertiesChanged, as Orca's start and end do.
//
//   a11y_status 0|1      the property's value at start
//
// Prints "ready" once it owns the name. Exit status 1 on failure, with a
// line on standard error.
#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Serves one boolean D-Bus property on the session bus and lets standard input change it. main
// takes the bus name, then loops: it hands queued method calls to answer, flushes, and polls both
// standard input and the bus socket. Get and GetAll replies and the PropertiesChanged signal all
// read the shared enabled flag through appendVariantBool and appendProps, so each reply carries
// the latest value. Input collects one byte at a time until a newline, which sets the flag and
// makes announce send the change.
const char* const iface = "org.a11y.Status";
const char* const prop = "ScreenReaderEnabled";
const char* const path = "/org/a11y/bus";
// Shared by every reply and signal; set once from argv and then by each complete input line.
dbus_bool_t enabled = FALSE;

// Writes the flag as a variant holding one boolean ("b"), the form used both by Get's reply and by
// the dictionary values.
void appendVariantBool(DBusMessageIter* it) {
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "b", &v);
    dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &enabled);
    dbus_message_iter_close_container(it, &v);
}

// Builds an a{sv} dictionary with a single entry mapping the property's name to its variant; it is
// GetAll's whole reply and the signal's changed-properties argument. &prop is passed because
// appending a string takes a pointer to the char pointer.
void appendProps(DBusMessageIter* it) {
    DBusMessageIter dict, entry;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &prop);
    appendVariantBool(&entry);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(it, &dict);
}

// Replies to every method call it is given: Get only when the path is the bus object and both
// string arguments name this interface and property, GetAll on any path and with any arguments,
// and an UnknownMethod error otherwise. The reply is sent but not flushed here; the main loop
// flushes after the queue is drained.
void answer(DBusConnection* bus, DBusMessage* call) {
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get") &&
        std::strcmp(dbus_message_get_path(call) ? dbus_message_get_path(call) : "", path) == 0) {
        const char *i = nullptr, *p = nullptr;
        // A Get without two string arguments fails get_args (with a null error) and falls through
        // to the error reply.
        if (dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &i, DBUS_TYPE_STRING, &p, DBUS_TYPE_INVALID) &&
            std::strcmp(i, iface) == 0 && std::strcmp(p, prop) == 0) {
            reply = dbus_message_new_method_return(call);
            DBusMessageIter it;
            dbus_message_iter_init_append(reply, &it);
            appendVariantBool(&it);
        }
    } else if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "GetAll")) {
        reply = dbus_message_new_method_return(call);
        DBusMessageIter it;
        dbus_message_iter_init_append(reply, &it);
        appendProps(&it);
    }
    // Also reached by a Get that names another interface or property, so no call is left
    // unanswered.
    if (!reply) reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not here");
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
}

// Emits PropertiesChanged with signature s a{sv} as: the interface name, the current value, and an
// empty list of invalidated names. The flush sends the signal before the loop returns to poll.
void announce(DBusConnection* bus) {
    DBusMessage* sig = dbus_message_new_signal(path, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged");
    DBusMessageIter it, none;
    dbus_message_iter_init_append(sig, &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
    appendProps(&it);
    // The empty invalidated list must still be opened and closed, because the signature requires
    // the third argument.
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &none);
    dbus_message_iter_close_container(&it, &none);
    dbus_connection_send(bus, sig, nullptr);
    dbus_message_unref(sig);
    dbus_connection_flush(bus);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: a11y_status 0|1\n");
        return 1;
    }
    // Anything other than exactly "1" starts the property false, so "0", "yes" and "" all mean
    // false.
    enabled = std::strcmp(argv[1], "1") == 0;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &err);
    if (!bus) {
        std::fprintf(stderr, "a11y_status: no session bus: %s\n", err.message);
        return 1;
    }
    // DO_NOT_QUEUE fails at once if another connection owns the name instead of waiting in line;
    // anything short of primary ownership is treated as failure.
    if (dbus_bus_request_name(bus, "org.a11y.Bus", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "a11y_status: cannot own org.a11y.Bus\n");
        return 1;
    }
    // Printed only after the name is owned, so a test that waits for this line can query the
    // property without racing startup.
    std::printf("ready\n");
    std::fflush(stdout);
    int fd = -1;
    // The connection's socket is polled next to standard input, so the loop sleeps until either
    // side has something.
    dbus_connection_get_unix_fd(bus, &fd);
    // Holds at most 15 characters of the current line plus its terminator; longer lines keep only
    // their first 15.
    char line[16];
    size_t used = 0;
    for (;;) {
        // Messages already read off the socket are handled before polling; otherwise a call
        // buffered by an earlier read_write would wait for new bytes. Signals and replies are
        // dropped.
        while (DBusMessage* m = dbus_connection_pop_message(bus)) {
            if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(bus, m);
            dbus_message_unref(m);
        }
        dbus_connection_flush(bus);
        pollfd p[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
        // With no timeout the process wakes only for input or bus traffic; a poll error exits with
        // status 1.
        if (poll(p, 2, -1) < 0) return 1;
        if (p[0].revents) {
            char c;
            const ssize_t n = read(0, &c, 1);
            if (n <= 0) return 0;  // the test closed its end
            // A carriage return is kept as a character, so "1\r" reads as false.
            if (c != '\n' && used < sizeof line - 1) line[used++] = c;
            if (c == '\n') {
                line[used] = '\0';
                used = 0;
                // Each newline announces, even when the value is unchanged; an empty line sets
                // false.
                enabled = std::strcmp(line, "1") == 0;
                announce(bus);
            }
        }
        // read_write with timeout 0 moves waiting bytes between socket and queue without blocking;
        // it returns false once the connection is closed, ending the process with status 0.
        if (p[1].revents && !dbus_connection_read_write(bus, 0)) return 0;
    }
}
