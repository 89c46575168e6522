// The CalDAV client's decisions and readers, without a server: where plain
// http and redirects may go, servers' multistatus answers (hostile ones
// too), the settings file and the password command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dav_xml.h"
#include "http.h"
#include "sync_settings.h"
#include "test_support.h"
#include "work_dir.h"

namespace {

TEST(Http, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        const char* address;
        bool allowed;
    };
    // A name such as "localhost" given as the address counts as no address; scheme case does not
    // matter, and schemes other than http and https are refused.
    const Case cases[] = {
        {"https://cal.example.org/dav/", "203.0.113.9", true},
        {"https://cal.example.org/dav/", "", true},
        {"http://127.0.0.1:5232/", "127.0.0.1", true},
        {"http://localhost:5232/", "127.255.0.9", true},
        {"http://localhost/", "::1", true},
        {"http://localhost/", "::ffff:127.0.0.1", true},
        {"HTTP://127.0.0.1/", "127.0.0.1", true},
        // The name says loopback, the address reached does not.
        {"http://localhost/", "192.168.1.10", false},
        {"http://127.0.0.1/", "128.0.0.1", false},
        {"http://cal.example.org/", "10.0.0.1", false},
        {"http://cal.example.org/", "0.0.0.0", false},
        {"http://cal.example.org/", "::2", false},
        {"http://cal.example.org/", "::ffff:10.0.0.1", false},
        {"http://cal.example.org/", "localhost", false},
        {"http://cal.example.org/", "", false},
        {"ftp://127.0.0.1/", "127.0.0.1", false},
        {"no url at all", "127.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plainHttpAllowed(c.url, c.address), c.allowed) << c.url << " reached at " << c.address;
}

// redirectAllowed accepts the same scheme, host and port, with host case and a spelled-out default
// port ignored, or a move from http to https on the same host, whatever the ports.
TEST(Http, RedirectsOnlyToTheSameServerOrToHttps) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Refused: https to http, any other host including one that only begins with the same name,
    // any other port without the move to https, user information in the target, other schemes and
    // empty URLs.
    const Case cases[] = {
        {"https://cal.example.org/.well-known/caldav", "https://cal.example.org/remote.php/dav/", true},
        {"https://cal.example.org/", "https://CAL.Example.org/dav/", true},
        {"https://cal.example.org/", "https://cal.example.org:443/dav/", true},
        {"http://127.0.0.1:5232/a", "http://127.0.0.1:5232/b", true},
        {"http://cal.example.org/", "https://cal.example.org/", true},
        {"http://cal.example.org:8080/", "https://cal.example.org:8443/", true},
        {"https://cal.example.org/", "http://cal.example.org/", false},
        {"https://cal.example.org/", "https://evil.example.net/", false},
        {"https://cal.example.org/", "https://cal.example.org.evil.example.net/", false},
        {"https://cal.example.org/", "https://cal.example.org:8443/", false},
        {"http://127.0.0.1:5232/", "http://127.0.0.1:5233/", false},
        {"http://127.0.0.1/", "http://localhost/", false},
        {"https://cal.example.org/", "https://user:pw@cal.example.org/", false},
        {"https://cal.example.org/", "file:///etc/passwd", false},
        {"https://cal.example.org/", "ftp://cal.example.org/", false},
        {"https://cal.example.org/", "", false},
        {"", "https://cal.example.org/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(redirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

// An absolute path replaces the request's path, a bare name joins its folder, and a full URL
// stands as it is; urlOrigin lowercases the host, keeps a non-default port and IPv6 brackets, and
// gives "" for text that is no URL.
TEST(Http, HrefsResolveAgainstTheRequest) {
    EXPECT_EQ(resolveUrl("http://127.0.0.1:5232/user/cal/", "/user/cal/a.ics"), "http://127.0.0.1:5232/user/cal/a.ics");
    EXPECT_EQ(resolveUrl("http://127.0.0.1:5232/user/cal/", "b.ics"), "http://127.0.0.1:5232/user/cal/b.ics");
    EXPECT_EQ(resolveUrl("https://a.example/x/", "https://b.example/y"), "https://b.example/y");
    EXPECT_EQ(urlOrigin("https://Cal.example.org/dav/x"), "https://cal.example.org");
    EXPECT_EQ(urlOrigin("http://127.0.0.1:5232/user/"), "http://127.0.0.1:5232");
    EXPECT_EQ(urlOrigin("http://[::1]:8080/"), "http://[::1]:8080");
    EXPECT_EQ(urlOrigin("not a url"), "");
}

// ---- Multistatus answers -------------------------------------------------------

const std::string calendarUrl = "https://cal.example.org/home/ann/calendars/work/";

// A sync-collection answer cut short (RFC 6578's example, shortened): one
// change, one removal, the 507 for the collection, and the token to go on from.
const char* const truncatedSync = R"(<?xml version="1.0" encoding="utf-8" ?>
<D:multistatus xmlns:D="DAV:">
  <D:response>
    <D:href>/home/ann/calendars/work/test.ics</D:href>
    <D:propstat>
      <D:prop><D:getetag>"00001-abcd1"</D:getetag></D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
  </D:response>
  <D:response>
    <D:href>old.ics</D:href>
    <D:status>HTTP/1.1 404 Not Found</D:status>
  </D:response>
  <D:response>
    <D:href>/home/ann/calendars/work/</D:href>
    <D:status>HTTP/1.1 507 Insufficient Storage</D:status>
    <D:error><D:number-of-matches-within-limits/></D:error>
  </D:response>
  <D:sync-token>http://example.com/ns/sync/1233</D:sync-token>
</D:multistatus>)";

// The 507 entry for the collection itself must set truncated and be left out of responses, so two
// remain of three.
TEST(DavXml, ASyncCollectionCutShort) {
    davMultistatus ms;
    std::string why;
    ASSERT_TRUE(parseMultistatus(truncatedSync, calendarUrl, &ms, &why)) << why;
    EXPECT_TRUE(ms.truncated);
    EXPECT_EQ(ms.syncToken, "http://example.com/ns/sync/1233");
    ASSERT_EQ(ms.responses.size(), 2u);
    // Relative hrefs are resolved against the request URL: "old.ics" becomes calendarUrl +
    // "old.ics".
    EXPECT_EQ(ms.responses[0].href, calendarUrl + "test.ics");
    // status is expected to be 0 for an entry that has propstats instead of a status of its own;
    // the ETag keeps its quotes.
    EXPECT_EQ(ms.responses[0].status, 0);
    EXPECT_TRUE(hasProp(ms.responses[0], davProp::etag));
    EXPECT_EQ(ms.responses[0].etag, "\"00001-abcd1\"");
    EXPECT_EQ(ms.responses[1].href, calendarUrl + "old.ics");
    EXPECT_EQ(ms.responses[1].status, 404);
    // A 404 entry carries no properties, so its etag is not marked present.
    EXPECT_FALSE(hasProp(ms.responses[1], davProp::etag));
}

// A principal's answer with other prefixes (the default namespace for
// DAV:), a relative home, and the properties it lacks in a 404 propstat.
const char* const principalAnswer = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">
 <response>
  <href>/principals/ann/</href>
  <propstat>
   <prop>
    <current-user-principal><href>/principals/ann/</href></current-user-principal>
    <cal:calendar-home-set><href>../../home/ann/calendars/</href></cal:calendar-home-set>
    <resourcetype><collection/><principal/></resourcetype>
   </prop>
   <status>HTTP/1.1 200 OK</status>
  </propstat>
  <propstat>
   <prop><displayname>not this one</displayname><cal:supported-calendar-component-set/></prop>
   <status>HTTP/1.1 404 Not Found</status>
  </propstat>
 </response>
</multistatus>)";

TEST(DavXml, APrincipalAndItsCalendarHome) {
    davMultistatus ms;
    std::string why;
    ASSERT_TRUE(parseMultistatus(principalAnswer, "https://cal.example.org/principals/ann/", &ms, &why)) << why;
    ASSERT_EQ(ms.responses.size(), 1u);
    const davResource& r = ms.responses[0];
    EXPECT_EQ(r.principal, "https://cal.example.org/principals/ann/");
    ASSERT_EQ(r.homes.size(), 1u);
    EXPECT_EQ(r.homes[0], "https://cal.example.org/home/ann/calendars/");
    // resourcetype has collection but not calendar, so the principal counts as a collection and
    // not as a calendar.
    EXPECT_TRUE(r.collection);
    EXPECT_FALSE(r.calendar);
    EXPECT_FALSE(hasProp(r, davProp::displayName)) << "a 404 propstat's properties are absent";
    EXPECT_EQ(r.displayName, "");
    EXPECT_TRUE(r.takesEvents) << "an absent component set takes anything";
}

// A home listed at depth 1: a calendar of events, one of to-dos only, and
// a collection that is no calendar.
const char* const homeListing = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/">
 <d:response><d:href>/home/ann/calendars/</d:href>
  <d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>
   <d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/home/ann/calendars/work/</d:href>
  <d:propstat><d:prop>
   <d:resourcetype><d:collection/><c:calendar/></d:resourcetype>
   <d:displayname>Work &amp; play</d:displayname>
   <c:supported-calendar-component-set><c:comp name="VEVENT"/><c:comp name="VTODO"/></c:supported-calendar-component-set>
   <cs:getctag>"ctag-7"</cs:getctag>
   <d:sync-token>http://radicale.org/ns/sync/abc</d:sync-token>
  </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/home/ann/calendars/tasks/</d:href>
  <d:propstat><d:prop>
   <d:resourcetype><d:collection/><c:calendar/></d:resourcetype>
   <c:supported-calendar-component-set><c:comp name="VTODO"/></c:supported-calendar-component-set>
   <d:getetag>W/"weak-1"</d:getetag>
  </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)";

// Depth-1 listing: the home itself comes first and is no calendar; &amp; in the name is decoded;
// VEVENT among the components makes takesEvents true, a VTODO-only set false; ctag and etag keep
// their quotes and the W/ weak prefix.
TEST(DavXml, AHomeOfCalendars) {
    davMultistatus ms;
    std::string why;
    ASSERT_TRUE(parseMultistatus(homeListing, "https://cal.example.org/home/ann/calendars/", &ms, &why)) << why;
    ASSERT_EQ(ms.responses.size(), 3u);
    EXPECT_FALSE(ms.responses[0].calendar);
    const davResource& work = ms.responses[1];
    EXPECT_TRUE(work.calendar);
    EXPECT_EQ(work.displayName, "Work & play");
    EXPECT_TRUE(work.takesEvents);
    EXPECT_EQ(work.ctag, "\"ctag-7\"");
    EXPECT_EQ(work.syncToken, "http://radicale.org/ns/sync/abc");
    const davResource& tasks = ms.responses[2];
    EXPECT_TRUE(tasks.calendar);
    EXPECT_FALSE(tasks.takesEvents);
    EXPECT_EQ(tasks.etag, "W/\"weak-1\"");
}

// Each body must be refused with a reason, and no displayName read before the refusal may hold
// expanded entity text.
TEST(DavXml, AnswersThatAreRefused) {
    struct Case {
        const char* what;
        std::string body;
    };
    // Nine nested entities, each but the first holding ten references to the one before, so &i;
    // would expand to 10^8 copies of a.
    const std::string lol = "<!ENTITY a \"lollollollollollollollollollol\">"
                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                            "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">";
    // Puts the given DTD in a DOCTYPE and the given text into a displayname, so the entity cases
    // differ only there.
    auto withName = [](const std::string& dtd, const std::string& name) {
        return "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [" + dtd +
               "]><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a/</d:href><d:propstat><d:prop>"
               "<d:displayname>" + name + "</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
               "</d:propstat></d:response></d:multistatus>";
    };
    // Besides entities: a body that is no multistatus, a multistatus element without the DAV:
    // namespace, the sync answer cut after 300 characters, and an empty body.
    const std::vector<Case> cases = {
        {"a billion laughs", withName(lol, "&i;")},
        {"an external file", withName("<!ENTITY x SYSTEM \"file:///etc/hostname\">", "&x;")},
        {"an external DTD", "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus SYSTEM \"http://127.0.0.1:9/x.dtd\">"
                            "<d:multistatus xmlns:d=\"DAV:\"/>"},
        {"an entity never declared", "<d:multistatus xmlns:d=\"DAV:\"><d:sync-token>&x;</d:sync-token></d:multistatus>"},
        {"a web page", "<html><body>Log in</body></html>"},
        {"multistatus outside DAV:", "<multistatus><response/></multistatus>"},
        {"cut off", std::string(truncatedSync).substr(0, 300)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        davMultistatus ms;
        std::string why;
        EXPECT_FALSE(parseMultistatus(c.body, calendarUrl, &ms, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        for (const davResource& r : ms.responses) EXPECT_EQ(r.displayName.find("lol"), std::string::npos) << c.what;
    }
}

// Hrefs and texts put into request bodies are escaped for XML: &, < and > in hrefs, & in a token,
// the double quote in a name while the apostrophe stays; an empty sync token gives an empty
// element, the request for a first sync.
TEST(DavXml, RequestBodiesEscapeWhatTheyCarry) {
    std::string body = multigetBody({"/cal/a&b.ics", "/cal/<x>.ics"});
    EXPECT_NE(body.find("<d:href>/cal/a&amp;b.ics</d:href>"), std::string::npos) << body;
    EXPECT_NE(body.find("<d:href>/cal/&lt;x&gt;.ics</d:href>"), std::string::npos) << body;
    EXPECT_NE(syncCollectionBody("t&1").find(">t&amp;1<"), std::string::npos);
    EXPECT_NE(syncCollectionBody("").find("<d:sync-token/>"), std::string::npos);
    EXPECT_NE(mkcalendarBody("Ann's \"diary\"").find("Ann's &quot;diary&quot;"), std::string::npos);
}

// ---- The settings file -----------------------------------------------------------

TEST(SyncSettings, LinesReadAndRefused) {
    // Comment and blank lines are skipped, spaces round "=" are optional, a CR before the line end
    // is dropped, and a value splits only at the first "=", keeping inner spaces: "pass show cal =
    // x" stays whole.
    syncSettings s;
    std::string why;
    ASSERT_TRUE(parseSettings("# mine\n\nurl = https://cal.example.org/dav/\nuser=ann\r\n"
                              "password-command = pass show cal = x\nca-file = /etc/my ca.pem\n"
                              "connect-timeout = 5\nrequest-timeout=60\nsync-minutes = 0\n",
                              &s, &why))
        << why;
    EXPECT_EQ(s.url, "https://cal.example.org/dav/");
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.passwordCommand, "pass show cal = x");
    EXPECT_EQ(s.caFile, "/etc/my ca.pem");
    EXPECT_EQ(s.connectSeconds, 5);
    EXPECT_EQ(s.requestSeconds, 60);
    // 0 is inside sync-minutes' range, unlike the timeouts, which start at 1.
    EXPECT_EQ(s.syncMinutes, 0);

    // formatSettings and parseSettings must round-trip: the text written parses back to settings
    // that format the same.
    syncSettings back;
    ASSERT_TRUE(parseSettings(formatSettings(s), &back, &why)) << why;
    EXPECT_EQ(formatSettings(back), formatSettings(s));

    struct Case {
        const char* text;
        const char* why;
    };
    const Case bad[] = {
        {"url = x\nno equals sign\n", "line 2: is no \"key = value\""},
        {"password = hunter2\n", "line 1: \"password\" is no setting"},
        {"\n\nconnect-timeout = 0\n", "line 3: connect-timeout is 1 to 3600 seconds"},
        {"request-timeout = 30s\n", "line 1: request-timeout is 1 to 3600 seconds"},
        {"sync-minutes = -1\n", "line 1: sync-minutes is 0 to 10080"},
        {"connect-timeout = 99999999999999\n", "line 1: connect-timeout is 1 to 3600 seconds"},
    };
    // untouched.url shows that a refused text changes nothing in the settings, not even keys read
    // before the bad line.
    for (const Case& c : bad) {
        syncSettings untouched;
        untouched.url = "kept";
        EXPECT_FALSE(parseSettings(c.text, &untouched, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(untouched.url, "kept") << "a refused file changes nothing: " << c.text;
    }
}

// readSettings refuses a file that group or others may write, or one owned by another user;
// readable by all is accepted. missing is false for all of these, the file being there.
TEST(SyncSettings, FilesOthersMayWriteAreRefused) {
    TempDir dir;
    const std::string path = dir.file("sync.conf");
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        bool taken;
    };
    const Case cases[] = {
        {"the user's own, 0600", 0600, false, true},
        {"readable by all, 0644", 0644, false, true},
        {"group-writable", 0620, false, false},
        {"world-writable", 0602, false, false},
        {"another user's", 0600, true, false},
    };
    for (const Case& c : cases) {
        // Only root can give a file away, so this case is skipped for any other user.
        if (c.otherOwner && geteuid() != 0) {
            std::cout << "skipped (needs root to give the file away): " << c.what << "\n";
            continue;
        }
        // A fresh file each case, so the mode set for the last case does not linger.
        unlink(path.c_str());
        writeBytes(path, "url = https://cal.example.org/\n");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.otherOwner) {
            // Owner and group 65534, which differ from root's 0 that this case runs as.
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        syncSettings s;
        bool missing = true;
        std::string why;
        EXPECT_EQ(readSettings(path, &s, &missing, &why), c.taken) << c.what << ": " << why;
        EXPECT_FALSE(missing) << c.what;
        EXPECT_EQ(s.url, c.taken ? "https://cal.example.org/" : "") << c.what;
        // A refusal's reason names the path, and the target's url stays empty.
        if (!c.taken) {
            EXPECT_NE(why.find(path), std::string::npos) << "names the file: " << why;
        }
    }

    // A missing file fails with missing set; a folder fails with missing cleared; the last file is
    // 11 bytes over maxSettingsBytes: 8 for "url = x\n", 2 for "# ", 1 for the final newline.
    syncSettings s;
    bool missing = false;
    std::string why;
    EXPECT_FALSE(readSettings(dir.file("none.conf"), &s, &missing, &why));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(readSettings(dir.path(), &s, &missing, &why)) << "a folder";
    EXPECT_FALSE(missing);
    unlink(path.c_str());
    writeBytes(path, "url = x\n# " + std::string(maxSettingsBytes, 'x') + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_FALSE(readSettings(path, &s, &missing, &why)) << "over maxSettingsBytes";
}

// writeSettings makes the missing folders, and rewriting a file loosened to 0644 brings it back to
// 0600, its content exactly formatSettings' text.
TEST(SyncSettings, WrittenWholeAndPrivate) {
    TempDir dir;
    const std::string path = dir.path() + "/config/quorb-organiser/sync-1.conf";
    syncSettings s;
    s.url = "http://127.0.0.1:5232/ann/diary/";
    s.passwordCommand = "secret-tool lookup service quorb";
    std::string why;
    ASSERT_TRUE(writeSettings(path, s, &why)) << why;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    s.user = "ann";
    ASSERT_TRUE(writeSettings(path, s, &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    syncSettings back;
    bool missing = false;
    ASSERT_TRUE(readSettings(path, &back, &missing, &why)) << why;
    EXPECT_EQ(back.user, "ann");
    EXPECT_EQ(formatSettings(back), formatSettings(s));
    EXPECT_EQ(readFile(path), formatSettings(s));
    std::vector<std::string> names;
    // Names starting with '.' are left out, which drops '.' and '..'; exactly the settings file
    // must remain.
    if (DIR* d = opendir((dir.path() + "/config/quorb-organiser").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"sync-1.conf"}) << "no temporary file left beside it";
}

// settingsPath goes by the folder itself: a symlink to it gets the same path, another folder a
// different one, and a folder that does not exist "" with a reason naming it.
TEST(SyncSettings, OneFilePerDiaryFolderWhateverItsPath) {
    TempDir dir;
    makeDir(dir.file("diary"));
    ASSERT_EQ(symlink("diary", dir.file("link").c_str()), 0);
    makeDir(dir.file("other"));
    // setenv changes the whole process's environment, so it is undone at the end; EXPECT failures
    // do not return early, so unsetenv is still reached.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    std::string why;
    std::string a = settingsPath(dir.file("diary"), &why);
    // rfind with position 0 only matches at the start, so this is a prefix test under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(a.rfind(dir.file("config") + "/quorb-organiser/sync-", 0), 0u) << a;
    EXPECT_EQ(settingsPath(dir.file("link"), &why), a);
    EXPECT_NE(settingsPath(dir.file("other"), &why), a);
    EXPECT_EQ(settingsPath(dir.file("none"), &why), "");
    EXPECT_NE(why.find(dir.file("none")), std::string::npos) << why;
    unsetenv("XDG_CONFIG_HOME");
}

// ---- The password command --------------------------------------------------------

TEST(PasswordCommand, FirstLineWithoutAShell) {
    // The command is split into words without a shell: ; $ ` and | reach echo as plain text,
    // quotes group words, and a backslash inside single quotes stays. Only the first line is the
    // password, its CR dropped.
    struct Case {
        const char* command;
        bool ok;
        const char* password;  // or a part of the reason
    };
    const Case cases[] = {
        {"printf 'hunter2\\nsecond line\\n'", true, "hunter2"},
        {"printf 'crlf\\r\\n'", true, "crlf"},
        {"printf 'no line end'", true, "no line end"},
        {"echo a;b", true, "a;b"},
        {"echo $HOME `id` |x", true, "$HOME `id` |x"},
        {"echo \"two  words\" 'and\\ this'", true, "two  words and\\ this"},
        {"false", false, "failed with status 1"},
        {"sh -c 'echo hunter2; exit 3'", false, "failed with status 3"},
        {"true", false, "printed no password"},
        {"/nonexistent/quorb-password", false, "could not be run"},
        {"echo 'unclosed", false, "unclosed quote"},
        {"   ", false, "empty"},
    };
    for (const Case& c : cases) {
        std::string password, why;
        EXPECT_EQ(runPasswordCommand(c.command, &password, &why), c.ok) << c.command << ": " << why;
        if (c.ok) {
            EXPECT_EQ(password, c.password) << c.command;
        } else {
            EXPECT_EQ(password, "") << c.command;
            // A failure leaves password empty and the reason holds the expected words; a nonzero
            // exit fails even when the command printed a password.
            EXPECT_NE(why.find(c.password), std::string::npos) << c.command << ": " << why;
            // The sh -c case prints hunter2 and exits 3, so this catches output leaking into the
            // reason.
            EXPECT_EQ(why.find("hunter2"), std::string::npos) << "the output is never in the reason: " << why;
        }
    }
}

}  // namespace
