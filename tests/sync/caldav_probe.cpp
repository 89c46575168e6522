// caldav_probe: the CalDAV client against a real server, driven by
// caldav_server_test.py. Credentials come from ~/.netrc (the test sets
// HOME), never from the command line.
//
//   caldav_probe steps URL           discovery, MKCALENDAR, conditional writes,
//                                    sync tokens; leaves one event for the phone
//   caldav_probe has CALENDAR UID    lists the calendar, fetches it, finds UID
//   caldav_probe discover URL [CA]   discovery only; the failure's line on error
//   caldav_probe changes CALENDAR TOKEN   what changed since TOKEN ("-" for none)
//
// QUORB_PROBE_REQUEST_SECONDS shortens the per-request time-out, for a
// server that never answers.
//
// Each step prints "ok: ..."; the first that fails prints "FAIL: ..." and
// the probe ends with status 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "caldav.h"

namespace {

// Counts failed checks across a whole mode; steps and has turn any nonzero count into exit status
// 1, even when they went on past the failure.
int failures = 0;

// Prints one "ok: what" or "FAIL: what" line and flushes at once, so lines already printed reach
// the reader even if the probe is stopped later; returns ok so callers can stop early.
bool check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) failures++;
    return ok;
}

// Builds a calendar holding one all-day event on a fixed date, with CRLF line ends; uid and
// summary go in as given, unescaped.
std::string event(const std::string& uid, const std::string& summary) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorb//probe//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20261218T000000Z\r\nDTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\nSUMMARY:" +
           summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Suffix for a check's line: " [201]" for a successful answer, otherwise describeFailure's text in
// the brackets.
std::string said(const davResult& r) {
    return " [" + (r.ok() ? std::to_string(r.status) : describeFailure(r, "server")) + "]";
}

// Exact string match on the item URL; on the first match, copies that item's ETag out when etag is
// given.
bool listed(const std::vector<davItem>& items, const std::string& url, std::string* etag = nullptr) {
    for (const davItem& i : items)
        if (i.url == url) {
            if (etag) *etag = i.etag;
            return true;
        }
    return false;
}

bool named(const std::vector<std::string>& urls, const std::string& url) {
    for (const std::string& u : urls)
        if (u == url) return true;
    return false;
}

// Each step relies on the server state the earlier ones left, so the order cannot change;
// discovery, MKCALENDAR, rediscovery and the first sync token end the run at once, later checks
// only count.
int steps(const std::string& server) {
    caldavClient dav(httpSettings{});
    std::vector<davCalendar> calendars;
    std::string home;
    davResult r = dav.discover(server, &calendars, &home);
    if (!check(r.ok() && !home.empty(), "the user's calendar home is found from " + server + ": " + home + said(r)))
        return 1;

    const std::string calendar = home + "diary/";
    r = dav.makeCalendar(calendar, "Diary");
    if (!check(r.status == 201, "MKCALENDAR makes " + calendar + said(r))) return 1;

    // found ends as the verdict on the last calendar whose URL matches; that one must carry the
    // name and take events.
    r = dav.discover(server, &calendars, &home);
    bool found = false;
    for (const davCalendar& c : calendars)
        if (c.url == calendar) found = c.displayName == "Diary" && c.takesEvents;
    if (!check(r.ok() && found, "discovery from the bare address lists it, named, taking events" + said(r)))
        return 1;

    std::vector<davCalendar> again;
    r = dav.discover(urlOrigin(server) + "/.well-known/caldav", &again, &home);
    found = false;
    for (const davCalendar& c : again) found = found || c.url == calendar;
    check(r.ok() && found, "so does discovery from /.well-known/caldav, its redirect followed" + said(r));

    // An empty token asks for everything; the calendar being new, nothing may come back, and
    // first.token is the base for the next sync.
    davChanges first = dav.changesSince(calendar, "");
    if (!check(first.result.ok() && !first.token.empty() && first.changed.empty(),
               "an empty calendar's sync token: " + first.token + said(first.result)))
        return 1;

    const std::string a = calendar + "probe-1.ics";
    std::string etag1, ignored;
    // An empty match ETag makes the PUT create-only; etag1 stays empty when the server sends no
    // ETag, and the GET below then fills it.
    r = dav.put(a, event("probe-1@quorb-test", "Christmas Eve"), "", &etag1);
    check(r.status == 201, "a new event is PUT with If-None-Match: *" + said(r));
    std::printf("   its ETag: %s\n", etag1.empty() ? "(none)" : etag1.c_str());
    r = dav.put(a, event("probe-1@quorb-test", "Twin"), "", &ignored);
    check(r.status == 412, "the same address PUT new again is refused (412)" + said(r));
    r = dav.put(a, event("probe-1@quorb-test", "Stale"), "\"not-its-etag\"", &ignored);
    check(r.status == 412, "a PUT over a stale ETag is refused (412)" + said(r));

    davItem got;
    r = dav.get(a, &got);
    check(r.status == 200 && got.data.find("SUMMARY:Christmas Eve") != std::string::npos,
          "GET gives the first version, untouched by the refused ones" + said(r));
    if (etag1.empty()) etag1 = got.etag;  // a server that gave none with the PUT
    check(!etag1.empty() && got.etag == etag1, "GET's ETag is the PUT's: " + got.etag);

    std::string etag2;
    // Passing etag1 as the condition lets the write through only while the event is unchanged
    // since that ETag.
    r = dav.put(a, event("probe-1@quorb-test", "Christmas Eve!"), etag1, &etag2);
    check(r.ok(), "a PUT over the current ETag changes it" + said(r));
    // A server that sends no ETag with the PUT is asked with a GET instead, so etag2 can be
    // compared.
    if (etag2.empty()) {
        dav.get(a, &got);
        etag2 = got.etag;
    }
    check(etag2 != etag1, "the change has a new ETag: " + etag2);

    // Sync since the first token must report the event at its latest ETag and hand out a new
    // token.
    davChanges second = dav.changesSince(calendar, first.token);
    std::string listedEtag;
    check(second.result.ok() && listed(second.changed, a, &listedEtag) && listedEtag == etag2 &&
              second.token != first.token,
          "sync-collection since the first token lists the event at its new ETag" + said(second.result));

    const std::string b = calendar + "probe-2.ics";
    std::string etagB;
    r = dav.put(b, event("probe-2@quorb-test", "Doomed"), "", &etagB);
    check(r.status == 201, "a second event is written" + said(r));
    if (etagB.empty()) {
        dav.get(b, &got);
        etagB = got.etag;
    }
    // Since the second token only b changed; a, unchanged since then, must not be listed.
    davChanges third = dav.changesSince(calendar, second.token);
    check(third.result.ok() && listed(third.changed, b) && !listed(third.changed, a),
          "the next token lists only what changed after it" + said(third.result));
    r = dav.remove(b, "\"not-its-etag\"");
    check(r.status == 412, "a DELETE over a stale ETag is refused (412)" + said(r));
    r = dav.remove(b, etagB);
    check(r.ok(), "a DELETE over its ETag removes it" + said(r));
    davChanges fourth = dav.changesSince(calendar, third.token);
    check(fourth.result.ok() && named(fourth.removed, b) && fourth.changed.empty(),
          "sync-collection names the removal" + said(fourth.result));

    // A made-up token; only tokenRefused is checked, the status being printed for the log, and no
    // early return follows.
    davChanges refused = dav.changesSince(calendar, "http://radicale.org/ns/sync/no-such-token");
    check(refused.tokenRefused, "a token the server never gave is refused (status " +
                                    std::to_string(refused.result.status) + "): list everything instead");

    std::vector<davItem> items;
    r = dav.listEvents(calendar, &items);
    check(r.ok() && items.size() == 1 && listed(items, a, &listedEtag) && listedEtag == etag2,
          "calendar-query lists every event and its ETag" + said(r));
    std::vector<davItem> fetched;
    r = dav.fetch(calendar, {a}, &fetched);
    check(r.ok() && fetched.size() == 1 && fetched[0].data.find("SUMMARY:Christmas Eve!") != std::string::npos,
          "calendar-multiget gives its data" + said(r));
    // The calendar and event a stay on the server; nothing here removes them.
    std::printf("requests: %d\n", dav.requestsSent());
    std::printf("calendar: %s\n", calendar.c_str());
    return failures ? 1 : 0;
}

// Lists the calendar, then fetches every listed URL in one multiget and prints each event whose
// UID line matches.
int has(const std::string& calendar, const std::string& uid) {
    caldavClient dav(httpSettings{});
    std::vector<davItem> items;
    davResult r = dav.listEvents(calendar, &items);
    if (!check(r.ok(), "the calendar is listed" + said(r))) return 1;
    std::vector<std::string> urls;
    for (const davItem& i : items) urls.push_back(i.url);
    std::vector<davItem> fetched;
    r = dav.fetch(calendar, urls, &fetched);
    // found turns true only when the UID line ends right after uid, so a uid that is a prefix of
    // another does not match.
    bool found = false;
    // calendar-data comes inside XML, whose readers turn CRLF into LF.
    for (const davItem& i : fetched)
        if (i.data.find("UID:" + uid + "\n") != std::string::npos ||
            i.data.find("UID:" + uid + "\r\n") != std::string::npos) {
            found = true;
            std::printf("%s", i.data.c_str());
        }
    check(r.ok() && found, "an event of UID " + uid + " is among the " + std::to_string(fetched.size()) + said(r));
    return failures ? 1 : 0;
}

// Only discover and changes read this; steps and has use default settings, so the variable has no
// effect on them. atol yields 0 for text it cannot read.
httpSettings probeSettings() {
    httpSettings settings;
    if (const char* seconds = std::getenv("QUORB_PROBE_REQUEST_SECONDS")) settings.requestSeconds = std::atol(seconds);
    return settings;
}

int changes(const std::string& calendar, const std::string& token) {
    caldavClient dav(probeSettings());
    // "-" on the command line stands for no token, which asks for the whole calendar.
    davChanges c = dav.changesSince(calendar, token == "-" ? "" : token);
    for (const davItem& i : c.changed) std::printf("changed %s %s\n", i.url.c_str(), i.etag.c_str());
    for (const std::string& u : c.removed) std::printf("removed %s\n", u.c_str());
    std::printf("token %s\n", c.token.c_str());
    if (c.tokenRefused) std::printf("token refused\n");
    if (!c.result.ok()) std::printf("%s\n", describeFailure(c.result, calendar).c_str());
    std::printf("requests: %d\n", dav.requestsSent());
    // Exit status follows only c.result.ok(), not tokenRefused.
    return c.result.ok() ? 0 : 1;
}

// Exit status 1 with describeFailure's line when discovery fails, else one "calendar:" line per
// calendar found and 0, even when none is found.
int discoverOnly(const std::string& server, const char* caFile) {
    httpSettings settings = probeSettings();
    if (caFile) settings.caFile = caFile;
    caldavClient dav(settings);
    std::vector<davCalendar> calendars;
    std::string home;
    davResult r = dav.discover(server, &calendars, &home);
    if (!r.ok()) {
        std::printf("%s\n", describeFailure(r, server).c_str());
        return 1;
    }
    for (const davCalendar& c : calendars) std::printf("calendar: %s\n", c.url.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // Mode and argument count must both match; any other form falls through to the usage text.
    if (mode == "steps" && argc == 3) return steps(argv[2]);
    if (mode == "has" && argc == 4) return has(argv[2], argv[3]);
    if (mode == "changes" && argc == 4) return changes(argv[2], argv[3]);
    if (mode == "discover" && (argc == 3 || argc == 4)) return discoverOnly(argv[2], argc == 4 ? argv[3] : nullptr);
    std::fprintf(stderr, "usage: caldav_probe steps URL | has CALENDAR UID | discover URL [CA-FILE] | "
                         "changes CALENDAR TOKEN\n");
    return 2;
}
