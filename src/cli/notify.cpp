// notify.cpp: the Notify call of the freedesktop notification service,
// through libdbus. The call waits for the service's answer, so that the
// notification has arrived when the program ends.
#include "notify.h"

#include <dbus/dbus.h>


namespace {

// The body may hold markup on some servers: its own <, > and & are escaped.
std::string escapedBody(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Only these three characters are replaced and every other byte passes through unchanged,
        // so "a<b & c" becomes "a&lt;b &amp; c".
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// How long the service may take to answer, in milliseconds.
constexpr int answerWaitMs = 10000;

}  // namespace

// Opens its own connection to the session bus, builds one Notify call, then blocks up to
// answerWaitMs for the reply; *why is set only on a false return, and the connection is closed and
// released on every path after it was opened.
bool sendNotification(const std::string& summary, const std::string& body, std::string* why) {
    DBusError err;
    dbus_error_init(&err);
    // A private connection rather than the shared one, so that closing it at the end is allowed.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!bus) {
        *why = std::string("no session bus: ") + (err.message ? err.message : "unknown reason");
        dbus_error_free(&err);
        return false;
    }
    // Otherwise libdbus would exit the whole program if the bus dropped the connection.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
    const std::string markedBody = escapedBody(body);
    const char* app = "Quorb Organiser";
    const char* icon = "quorb-organiser";
    const char* summaryText = summary.c_str();
    const char* bodyText = markedBody.c_str();
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t timeout = -1;  // the server's own
    DBusMessageIter args, actions, hints;
    bool built = call != nullptr;
    if (built) {
        dbus_message_iter_init_append(call, &args);
        // Arguments follow the Notify signature in order: app name, the id to replace (0 for a new
        // one), icon, summary, body, an empty actions array, empty hints and the expiry; the first
        // failed append stops the chain.
        built = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) &&
                dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
                dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
                dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summaryText) &&
                dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText) &&
                dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
                dbus_message_iter_close_container(&args, &actions) &&
                dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
                dbus_message_iter_close_container(&args, &hints) &&
                dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    }
    bool sent = false;
    // A failed message allocation and a failed append both land here.
    if (!built) {
        *why = "out of memory";
    } else if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, answerWaitMs, &err)) {
        sent = true;
        dbus_message_unref(reply);
    } else {
        *why = std::string("the notification service did not take it: ") + (err.message ? err.message : "no answer");
        dbus_error_free(&err);
    }
    if (call) dbus_message_unref(call);
    // A private connection must be closed by its owner before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return sent;
}
