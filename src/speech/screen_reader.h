// screen_reader.h: whether the desktop's screen reader is on.
//
// Desktops keep it as the ScreenReaderEnabled property of the interface
// org.a11y.Status, on the object /org/a11y/bus of the name org.a11y.Bus on
// the session bus; a screen reader (Orca) sets it, and PropertiesChanged
// tells every change. Only the session bus named by DBUS_SESSION_BUS_ADDRESS
// is used: none is ever launched for this. The speech thread alone calls
// these; each call waits screenReaderWaitMs at most.
#pragma once

#include <string>

struct DBusConnection;

constexpr int screenReaderWaitMs = 2000;

// A private connection to the session bus, listening for changes of the
// property, and its value now in *enabled (false when nobody answers).
// Null, with *why, when there is no session bus to ask.
DBusConnection* OpenScreenReaderWatch(bool* enabled, std::string* why);
// The descriptor to poll for the bus's messages; -1 when there is none.
int ScreenReaderFd(DBusConnection* bus);
// Reads what the bus sent and updates *enabled from each change of the
// property. False when the bus has gone (the watch is then closed by the caller).
bool TakeScreenReaderNews(DBusConnection* bus, bool* enabled);
void CloseScreenReaderWatch(DBusConnection* bus);
