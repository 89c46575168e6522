// caldav.cpp: see caldav.h. Contents: helpers / discovery / listing /
// single events / messages.
#include "caldav.h"

#include <map>

#include <curl/curl.h>  // curl_url for an href's path

namespace {

// Content-Type header for every request that sends an XML body: PROPFIND, MKCALENDAR and the
// REPORTs.
const char* const xmlType = "Content-Type: application/xml; charset=utf-8";

// Copies only status, error and retryAfter; ok() then needs an empty error and a 2xx status.
davResult resultOf(const httpAnswer& a) {
    davResult r;
    r.status = a.status;
    r.error = a.error;
    r.retryAfter = a.retryAfter;
    return r;
}

// A 207 whose body would not parse is no answer we can use.
davResult unreadable(const httpAnswer& a, const std::string& why) {
    // Keeps the answer's 207 but sets an error, so ok() is false and notHere counts it as "look
    // elsewhere" during discovery.
    davResult r = resultOf(a);
    r.error = why;
    return r;
}

// The path (and query) of an absolute URL, as hrefs in a request are sent:
// some servers take nothing else there.
std::string urlPath(const std::string& url) {
    CURLU* h = curl_url();
    std::string out = url;
    char* path = nullptr;
    if (h && curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_PATH, &path, 0) == CURLUE_OK && path)
        out = path;
    // Both are called whether or not the steps above succeeded; curl accepts null for each.
    curl_free(path);
    curl_url_cleanup(h);
    return out;
}

// Two URLs of one collection, with or without its closing slash.
bool sameCollection(const std::string& a, const std::string& b) {
    auto bare = [](std::string s) {
        while (!s.empty() && s.back() == '/') s.pop_back();
        return s;
    };
    return bare(a) == bare(b);
}

// An answer that only says "no calendar data here", after which discovery
// looks elsewhere; anything else (no answer, a refused password, a busy or
// failing server) ends it with that answer.
bool notHere(const davResult& r) {
    return r.status == 400 || r.status == 403 || r.status == 404 || r.status == 405 || r.status == 501 ||
           (r.status == 207 && !r.error.empty());
}

davCalendar calendarOf(const davResource& r) {
    davCalendar c;
    c.url = r.href;
    c.displayName = r.displayName;
    c.takesEvents = r.takesEvents;
    c.ctag = r.ctag;
    c.syncToken = r.syncToken;
    return c;
}

}  // namespace

davResult caldavClient::propfind(const std::string& url, int depth, davMultistatus* out) {
    // Any nonzero depth is sent as "Depth: 1".
    httpAnswer a = http_.request("PROPFIND", url, {xmlType, depth ? "Depth: 1" : "Depth: 0"}, propfindBody());
    // Any status but 207 is handed back as is, with *out not touched.
    if (a.status != 207) return resultOf(a);
    std::string why;
    if (!parseMultistatus(a.body, a.url, out, &why)) return unreadable(a, why);
    return resultOf(a);
}

// ---- Discovery ---------------------------------------------------------------

davResult caldavClient::discover(const std::string& url, std::vector<davCalendar>* calendars, std::string* home) {
    // Both outputs are cleared first, so a failure before *home is set leaves both empty.
    calendars->clear();
    home->clear();
    davMultistatus ms;
    davResult r = propfind(url, 0, &ms);
    // A notHere answer does not end discovery; `here` is then null and the well-known address is
    // tried.
    if (!r.ok() && !notHere(r)) return r;

    // At depth 0 the first response describes `url` itself.
    const davResource* here = r.ok() && !ms.responses.empty() ? &ms.responses[0] : nullptr;
    // A pasted calendar is returned alone, and *home stays "".
    if (here && here->calendar) {
        calendars->push_back(calendarOf(*here));
        return r;
    }
    std::string principal = here ? here->principal : "";
    std::vector<std::string> homes = here ? here->homes : std::vector<std::string>();
    bool collection = here && here->collection;

    // The well-known address is asked only when the first answer named neither a principal nor a
    // home.
    if (principal.empty() && homes.empty()) {
        // RFC 6764: the server's well-known address leads to the principal.
        davMultistatus known;
        davResult k = propfind(urlOrigin(url) + "/.well-known/caldav", 0, &known);
        if (!k.ok() && !notHere(k)) return k;
        if (k.ok() && !known.responses.empty()) {
            principal = known.responses[0].principal;
            homes = known.responses[0].homes;
        }
    }
    // Here any failure of the principal's PROPFIND ends discovery, notHere answers included.
    if (homes.empty() && !principal.empty()) {
        davMultistatus p;
        davResult pr = propfind(principal, 0, &p);
        if (!pr.ok()) return pr;
        if (!p.responses.empty()) homes = p.responses[0].homes;
    }
    // Without a home anywhere, a collection that was pasted is taken as one.
    if (homes.empty() && collection) homes.push_back(here->href);
    // The first PROPFIND's status is kept; the added error makes the result not ok(), even after a
    // 207.
    if (homes.empty()) {
        davResult none = r;
        none.error = "no calendars were found from " + url;
        return none;
    }

    *home = homes[0];
    davMultistatus list;
    // Only the first home is listed; at depth 1 the home appears among its own members and is
    // skipped below.
    davResult l = propfind(*home, 1, &list);
    if (!l.ok()) return l;
    for (const davResource& c : list.responses)
        if (c.calendar && !sameCollection(c.href, *home)) calendars->push_back(calendarOf(c));
    return l;
}

davResult caldavClient::makeCalendar(const std::string& url, const std::string& displayName) {
    // Only the status is used; the answer's body is ignored.
    return resultOf(http_.request("MKCALENDAR", url, {xmlType}, mkcalendarBody(displayName)));
}

// ---- Listing -------------------------------------------------------------------

davChanges caldavClient::changesSince(const std::string& calendar, const std::string& token) {
    // The token starts as the caller's, so a failure on the first page returns it unchanged.
    davChanges out;
    out.token = token;
    // url -> its etag, or "" once removed: a later page overrides an earlier.
    std::map<std::string, std::pair<bool, std::string>> seen;
    // Hrefs in the order first seen: a later page changes an entry's state but not its place.
    std::vector<std::string> order;
    // Each truncated page moves the token on; a server that stops moving it
    // would keep us here, so the pages are bounded.
    for (int page = 0; page < 1000; page++) {
        // Each page asks from out.token, which moves on below.
        httpAnswer a = http_.request("REPORT", calendar, {xmlType, "Depth: 0"}, syncCollectionBody(out.token));
        // Overwritten on every page, so the last page's status is the one returned.
        out.result = resultOf(a);
        if (a.status != 207) {
            // RFC 6578's valid-sync-token precondition comes as 403 or 409;
            // some servers say 400, or 404 for a report they lack.
            out.tokenRefused = a.status == 400 || a.status == 403 || a.status == 404 || a.status == 409 ||
                               a.status == 501;
            return out;
        }
        davMultistatus ms;
        std::string why;
        if (!parseMultistatus(a.body, a.url, &ms, &why)) {
            out.result = unreadable(a, why);
            return out;
        }
        for (const davResource& r : ms.responses) {
            // The calendar itself may appear in the list; it is no member.
            if (sameCollection(r.href, calendar)) continue;
            if (!seen.count(r.href)) order.push_back(r.href);
            // A response matching neither test leaves any earlier state; a url only ever seen that
            // way gets no entry here, and seen[url] below then creates {false, ""}, putting it
            // among `removed`.
            if (r.status == 404)
                seen[r.href] = {false, ""};
            else if (hasProp(r, davProp::etag) || r.status == 0 || r.status == 200)
                seen[r.href] = {true, r.etag};
        }
        // Worked out before out.token is overwritten on the next line.
        bool moved = !ms.syncToken.empty() && ms.syncToken != out.token;
        if (!ms.syncToken.empty()) out.token = ms.syncToken;
        // An answer that is not truncated ends the loop whether or not the token moved.
        if (!ms.truncated) break;
        if (!moved) {
            // `changed` and `removed` are filled only after the loop, so this return carries
            // neither list.
            out.result.error = "the server cut its list of changes short without a new sync token";
            return out;
        }
    }
    // Reached after an answer that is not truncated, or after 1000 truncated pages with what they
    // gave.
    for (const std::string& url : order) {
        const auto& s = seen[url];
        if (s.first)
            out.changed.push_back({url, s.second, ""});
        else
            out.removed.push_back(url);
    }
    return out;
}

davResult caldavClient::listEvents(const std::string& calendar, std::vector<davItem>* items) {
    items->clear();
    httpAnswer a = http_.request("REPORT", calendar, {xmlType, "Depth: 1"}, eventQueryBody());
    if (a.status != 207) return resultOf(a);
    davMultistatus ms;
    std::string why;
    if (!parseMultistatus(a.body, a.url, &ms, &why)) return unreadable(a, why);
    // Only responses with status 0 or 200 are kept, other than the calendar itself; `data` stays
    // "".
    for (const davResource& r : ms.responses)
        if (!sameCollection(r.href, calendar) && (r.status == 0 || r.status == 200))
            items->push_back({r.href, r.etag, ""});
    return resultOf(a);
}

davResult caldavClient::fetch(const std::string& calendar, const std::vector<std::string>& urls,
                              std::vector<davItem>* items) {
    items->clear();
    // No request is made for an empty list; a 207 with no error counts as ok().
    if (urls.empty()) return davResult{207, "", -1};
    std::vector<std::string> paths;
    for (const std::string& u : urls) paths.push_back(urlPath(u));
    httpAnswer a = http_.request("REPORT", calendar, {xmlType, "Depth: 1"}, multigetBody(paths));
    if (a.status != 207) return resultOf(a);
    davMultistatus ms;
    std::string why;
    if (!parseMultistatus(a.body, a.url, &ms, &why)) return unreadable(a, why);
    // Responses without calendar-data are dropped, so `items` may be shorter than `urls`.
    for (const davResource& r : ms.responses)
        if (hasProp(r, davProp::calendarData)) items->push_back({r.href, r.etag, r.calendarData});
    return resultOf(a);
}

// ---- Single events -------------------------------------------------------------

davResult caldavClient::get(const std::string& url, davItem* item) {
    httpAnswer a = http_.request("GET", url, {}, "");
    // *item is changed only on a 200.
    if (a.status == 200) {
        item->url = a.url;
        // Puts back the weak prefix: a weak "abc" with its quotes is stored as W/"abc"; no ETag
        // gives "".
        item->etag = a.etag.empty() ? "" : (a.etagWeak ? "W/" : "") + a.etag;
        item->data = a.body;
    }
    return resultOf(a);
}

davResult caldavClient::put(const std::string& url, const std::string& data, const std::string& etag,
                            std::string* newEtag) {
    // With no etag the PUT fails with 412 if anything is already at `url`; with etag "7" (quoted)
    // it becomes If-Match: "7" (quoted).
    std::string condition = etag.empty() ? "If-None-Match: *" : "If-Match: " + etag;
    httpAnswer a = http_.request("PUT", url, {"Content-Type: text/calendar; charset=utf-8", condition}, data);
    // Cleared before the check, so a failure, a weak ETag or none at all all leave "".
    newEtag->clear();
    // A weak ETag names no bytes: If-Match would never match it.
    if (a.status >= 200 && a.status < 300 && !a.etagWeak) *newEtag = a.etag;
    return resultOf(a);
}

davResult caldavClient::remove(const std::string& url, const std::string& etag) {
    httpHeaders h;
    // Without an etag the DELETE is unconditional.
    if (!etag.empty()) h.push_back("If-Match: " + etag);
    return resultOf(http_.request("DELETE", url, h, ""));
}

// ---- Messages --------------------------------------------------------------------

std::string describeFailure(const davResult& r, const std::string& server) {
    std::string s = server + ": ";
    // Status 0: the transport's error text, or "no answer" when there is none.
    if (r.status == 0) return s + (r.error.empty() ? "no answer" : r.error);
    // Any error text outranks the status wording, as for an unreadable 207.
    if (!r.error.empty()) return s + r.error;
    std::string code = " (" + std::to_string(r.status) + ")";
    switch (r.status) {
    case 401: return s + "the server refused the user name or password" + code;
    case 403: return s + "the server refused access" + code;
    case 404: return s + "the server has no such calendar or event" + code;
    case 405: return s + "the server does not allow this there" + code;
    case 412: return s + "the event changed on the server meanwhile" + code;
    case 507: return s + "the server has no room left" + code;
    case 429:
    case 503: {
        // A 503 with retryAfter 30 reads "h: the server is busy; it asks to wait 30 seconds
        // (503)".
        std::string wait = r.retryAfter >= 0 ? "; it asks to wait " + std::to_string(r.retryAfter) + " seconds" : "";
        return s + "the server is busy" + wait + code;
    }
    default:
        if (r.status >= 500) return s + "the server failed" + code;
        // Other statuses name the code inline without the parenthesis: a 409 gives "h: the server
        // answered 409".
        return s + "the server answered " + std::to_string(r.status);
    }
}
