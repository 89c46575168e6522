// screen_reader.cpp: the desktop's screen-reader switch over D-Bus
// (screen_reader.h).
#include "screen_reader.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>

namespace {

// The match rule in OpenScreenReaderWatch spells these same names out in its own string, so a
// change here must be made there too.
const char* const a11yName = "org.a11y.Bus";
const char* const a11yPath = "/org/a11y/bus";
const char* const statusInterface = "org.a11y.Status";
const char* const property = "ScreenReaderEnabled";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

// A variant holding a boolean; false for anything else.
bool variantBool(DBusMessageIter* variant, bool* value) {
    // On false, *value is left untouched, so the caller's earlier value stands.
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return false;
    DBusMessageIter inner;
    dbus_message_iter_recurse(variant, &inner);
    if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_BOOLEAN) return false;
    dbus_bool_t b = FALSE;
    dbus_message_iter_get_basic(&inner, &b);
    *value = b != FALSE;
    return true;
}

// Calls Properties.Get(org.a11y.Status, ScreenReaderEnabled) and blocks for at most
// screenReaderWaitMs. False on any failure, with *enabled left as it was.
bool readProperty(DBusConnection* bus, bool* enabled) {
    DBusMessage* call = dbus_message_new_method_call(a11yName, a11yPath, propertiesInterface, "Get");
    if (!call) return false;
    // The pointer variables are passed by address because dbus_message_append_args reads each
    // string argument through a const char**.
    if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &statusInterface, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return false;
    }
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, screenReaderWaitMs, &err);
    dbus_message_unref(call);
    if (!reply) {
        dbus_error_free(&err);  // no accessibility bus: no screen reader
        return false;
    }
    DBusMessageIter it;
    // An empty reply fails at dbus_message_iter_init, so variantBool never reads it.
    const bool got = dbus_message_iter_init(reply, &it) && variantBool(&it, enabled);
    dbus_message_unref(reply);
    return got;
}

// PropertiesChanged(s interface, a{sv} changed, as invalidated).
void takeChange(DBusMessage* msg, bool* enabled) {
    // Only the changed-properties dictionary is read. A property that is only listed as
    // invalidated leaves *enabled unchanged. If the key repeats, the last boolean wins.
    DBusMessageIter it;
    if (!dbus_message_iter_init(msg, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return;
    const char* iface = nullptr;
    dbus_message_iter_get_basic(&it, &iface);
    if (!iface || std::strcmp(iface, statusInterface) != 0) return;
    if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return;
    DBusMessageIter dict;
    dbus_message_iter_recurse(&it, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&dict, &pair);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&pair, &key);
            if (key && std::strcmp(key, property) == 0 && dbus_message_iter_next(&pair)) variantBool(&pair, enabled);
        }
        // When the last entry is passed, the argument type is no longer DICT_ENTRY, which ends the
        // loop.
        dbus_message_iter_next(&dict);
    }
}

}  // namespace

DBusConnection* OpenScreenReaderWatch(bool* enabled, std::string* why) {
    *enabled = false;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty address is treated like an unset one.
    if (!address || !*address) {
        *why = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
        return nullptr;
    }
    DBusError err;
    dbus_error_init(&err);
    // A private connection, so that closing it in CloseScreenReaderWatch closes only this one.
    DBusConnection* bus = dbus_connection_open_private(address, &err);
    // Registering with the bus is needed before it delivers signals that match the rule.
    if (bus && !dbus_bus_register(bus, &err)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    if (!bus) {
        *why = err.message ? err.message : "the session bus cannot be reached";
        dbus_error_free(&err);
        return nullptr;
    }
    // A lost bus then shows as false from TakeScreenReaderNews rather than ending the process.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Changes first, so that none falls between the reading and the rule;
    // only from the accessibility bus's owner, not any program on the bus.
    dbus_bus_add_match(bus,
                       "type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
                       "member='PropertiesChanged',path='/org/a11y/bus',arg0='org.a11y.Status'",
                       nullptr);
    // Failure is ignored: *enabled stays false and the bus is still returned, so a later change
    // can turn speech on.
    readProperty(bus, enabled);
    return bus;
}

int ScreenReaderFd(DBusConnection* bus) {
    int fd = -1;
    if (!bus || !dbus_connection_get_unix_fd(bus, &fd)) return -1;
    return fd;
}

bool TakeScreenReaderNews(DBusConnection* bus, bool* enabled) {
    // A timeout of 0 reads and writes what is ready without waiting. It returns false once the
    // connection is gone.
    if (!dbus_connection_read_write(bus, 0)) return false;
    // Also drains messages that arrived during readProperty's blocking call. Messages that are not
    // PropertiesChanged are released unread.
    while (DBusMessage* msg = dbus_connection_pop_message(bus)) {
        if (dbus_message_is_signal(msg, propertiesInterface, "PropertiesChanged")) takeChange(msg, enabled);
        dbus_message_unref(msg);
    }
    return dbus_connection_get_is_connected(bus);
}

void CloseScreenReaderWatch(DBusConnection* bus) {
    // Null is accepted, so the speech thread closes its watch without checking it.
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}
