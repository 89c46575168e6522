// windows_zones.h: the time zone names Windows programs (Outlook, Exchange)
// write as a TZID, as the IANA names libical and this system know.
//
// libical 3.0 has no such table. This is a small one of the common zones,
// each Windows name with the zone CLDR's windowsZones.xml gives it for the
// world at large (territory "001"). An unknown name gets nullptr.
#pragma once

// The IANA name for the Windows zone `name` ("W. Europe Standard Time" is
// "Europe/Berlin"), matched whole but for case; nullptr when not in the table.
const char* ianaZoneOfWindows(const char* name);
