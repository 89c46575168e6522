// dav_xml.h: a WebDAV server's multistatus answer (RFC 4918) as plain
// structs, and the XML bodies of the requests a CalDAV client sends.
//
// Parsing goes through libxml2 with the network off, entities left
// unexpanded and no DTD loaded; a document that carries a DTD at all is
// refused, since no server answer needs one and one that brings entities
// is an attack (an external file, a billion laughs). Names are matched by
// namespace (DAV:, urn:ietf:params:xml:ns:caldav, Calendar Server's getctag)
// whatever their prefixes. Every href is resolved against the URL the
// request went to, so callers handle absolute URLs only.
//
// Only properties in a propstat of status 200 are taken; the rest are as if
// absent. Texts are the concatenated text of an element, never an entity's.
#pragma once

#include <string>
#include <vector>

// One <response>: a resource and what it said of itself.
struct davResource {
    std::string href;              // absolute URL
    int status = 0;                // the response's own status line, 0 when it has none (propstats only)
    bool found[8] = {};            // which of davProp came back with status 200
    std::string etag;              // getetag, quotes kept; weak ones keep their W/
    std::string displayName;       // displayname
    std::string calendarData;      // calendar-data
    std::string ctag;              // Calendar Server's getctag
    std::string syncToken;         // sync-token as a property
    std::string principal;         // current-user-principal's href, absolute
    std::vector<std::string> homes;  // calendar-home-set's hrefs, absolute
    bool collection = false;       // resourcetype holds DAV:collection
    bool calendar = false;         // resourcetype holds caldav:calendar
    bool takesEvents = true;       // supported-calendar-component-set names VEVENT, or is absent (any)
};

// The properties davResource::found tells about.
enum class davProp { etag, displayName, calendarData, ctag, syncToken, principal, homes, componentSet };

inline bool hasProp(const davResource& r, davProp p) { return r.found[(int)p]; }

struct davMultistatus {
    std::vector<davResource> responses;
    std::string syncToken;         // the multistatus's own sync-token (RFC 6578); "" when none
    bool truncated = false;        // a response said 507 for the collection asked: ask again from syncToken
};

// Parses `body`, the answer to a request sent to `requestUrl`. False with
// *why when it is no multistatus, not well formed, or carries a DTD.
bool parseMultistatus(const std::string& body, const std::string& requestUrl, davMultistatus* out,
                      std::string* why);

// `text` with &, <, >, " escaped, for an element's text or an attribute.
std::string xmlEscaped(const std::string& text);

// Request bodies.
std::string propfindBody();                                 // every property davResource holds but calendar-data
std::string syncCollectionBody(const std::string& token);   // RFC 6578, getetag; "" token for the first
std::string multigetBody(const std::vector<std::string>& hrefs);  // RFC 4791, getetag and calendar-data
std::string eventQueryBody();                               // every VEVENT's getetag
std::string mkcalendarBody(const std::string& displayName); // a calendar of VEVENTs
