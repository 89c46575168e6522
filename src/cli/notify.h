// notify.h: one desktop notification, through the freedesktop notification
// service on the session bus (org.freedesktop.Notifications over D-Bus).
#pragma once

#include <string>

// Sends a notification from "Quorb Organiser" with `summary` (plain text)
// and `body` (plain text; escaped here for servers that read markup).
// Returns true once the service has taken it; false, with *why (D-Bus's own
// message), when there is no session bus or no service on it.
bool sendNotification(const std::string& summary, const std::string& body, std::string* why);
