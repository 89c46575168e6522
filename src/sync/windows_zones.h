// windows_zones.h: the time zone names Windows programs (Outlook, Exchange)
// write as a TZID, as the IANA names libical and this system know.
//
// libical 3.0 has no such table. This is a small one of the common zones,
// each Windows name with the zone CLDR's windowsZones.xml gives it for the
// world at large (territory "001"). An unknown name gets nullptr.
#pragma once

#include <cstddef>

struct windowsZone {
    const char* windows;  // "W. Europe Standard Time"
    const char* iana;     // "Europe/Berlin"
};
// The table, for its tests: windowsZoneCount rows.
extern const windowsZone windowsZoneTable[];
extern const size_t windowsZoneCount;

// The IANA name for the Windows zone `name` ("W. Europe Standard Time" is
// "Europe/Berlin"), matched whole but for case; nullptr when not in the table.
const char* ianaZoneOfWindows(const char* name);
