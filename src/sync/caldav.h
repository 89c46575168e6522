// caldav.h: a CalDAV client (RFC 4791) for one calendar server: finding
// the user's calendars, making one, listing what changed, and reading,
// writing and removing events, each as one request or a few. It decides
// nothing about a sync; that is the sync engine's work.
//
// A caldavClient owns an httpClient (one connection, kept open). Every call
// gives the server's status back: 0 means no answer (see `error`), and a
// caller tells a refused password (401), a conflict (412) or a full server
// apart by it. describeFailure makes the one line a user reads of it.
//
// Finding calendars takes what users paste: the calendar itself, the
// user's home or principal, or just the server's address, from which
// /.well-known/caldav (RFC 6764), current-user-principal (RFC 5397) and
// calendar-home-set lead to the calendars.
#pragma once

#include <string>
#include <vector>

#include "dav_xml.h"
#include "http.h"

// A calendar collection on the server.
struct davCalendar {
    std::string url;           // absolute
    std::string displayName;   // "" when it has none
    bool takesEvents = true;   // its supported components include VEVENT
    std::string ctag;          // Calendar Server's getctag; "" when none
    std::string syncToken;     // RFC 6578's token as a property; "" when none
};

// An event's address and version.
struct davItem {
    std::string url;           // absolute
    std::string etag;          // quotes kept; W/ kept when weak; "" when the server gave none
    std::string data;          // the iCalendar text, when the call fetched it
};

// The outcome of a request that has no more to give than its status.
struct davResult {
    int status = 0;            // HTTP status; 0 when no answer came (see error)
    std::string error;         // no answer, or an answer we could not read
    long retryAfter = -1;      // seconds asked by the server; -1 none
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
};

// What changed since a sync token.
struct davChanges {
    davResult result;
    std::vector<davItem> changed;      // url and etag of each new or changed item
    std::vector<std::string> removed;  // urls of items gone
    std::string token;                 // the token to ask from next time
    bool tokenRefused = false;         // the server no longer knows the token: list everything instead
};

class caldavClient {
public:
    explicit caldavClient(const httpSettings& settings) : http_(settings) {}

    // The calendars found from `url`, as described above; an empty list with
    // a result that is ok() when the user has none. *home is set to the
    // collection new calendars go into ("" when none was found).
    davResult discover(const std::string& url, std::vector<davCalendar>* calendars, std::string* home);
    // Makes a calendar of events named `displayName` at `url` (MKCALENDAR).
    davResult makeCalendar(const std::string& url, const std::string& displayName);

    // RFC 6578: what changed in `calendar` since `token` ("" for all), every
    // page of a truncated (507) answer followed.
    davChanges changesSince(const std::string& calendar, const std::string& token);
    // Every event's url and etag (calendar-query), for servers without tokens.
    davResult listEvents(const std::string& calendar, std::vector<davItem>* items);
    // The data and etags of `urls`, in one calendar-multiget; items the
    // server did not give are left out.
    davResult fetch(const std::string& calendar, const std::vector<std::string>& urls, std::vector<davItem>* items);
    // One event by GET.
    davResult get(const std::string& url, davItem* item);
    // Writes `data` at `url`: new when `etag` is "" (If-None-Match: *),
    // else only over that version (If-Match). *newEtag is the strong ETag
    // the server answered with, "" when it gave none (fetch it then).
    davResult put(const std::string& url, const std::string& data, const std::string& etag, std::string* newEtag);
    // Removes `url`, only if it is still at `etag` ("" for any version).
    davResult remove(const std::string& url, const std::string& etag);

    // The properties of `url` (depth 0) or of it and its members (depth 1):
    // a calendar's ctag and sync token before deciding to list it.
    davResult propfind(const std::string& url, int depth, davMultistatus* out);

    int requestsSent() const { return http_.requestsSent(); }

private:
    httpClient http_;
};

// The line a user reads about a failed result, naming `server` (an
// address): "the server refused the user name or password (401)"...
std::string describeFailure(const davResult& r, const std::string& server);
