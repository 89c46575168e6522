// dav_xml.cpp: see dav_xml.h. Contents: walking libxml2's tree / the
// multistatus / request bodies.
#include "dav_xml.h"

#include <cstdlib>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "http.h"  // resolveUrl

namespace {

// Elements are matched against these namespace URIs, never against prefixes, so `d:`, `D:` or no
// prefix at all read the same.
const char* const nsDav = "DAV:";
const char* const nsCaldav = "urn:ietf:params:xml:ns:caldav";
const char* const nsCalServer = "http://calendarserver.org/ns/";

// ---- Walking the tree --------------------------------------------------------

bool is(const xmlNode* n, const char* ns, const char* name) {
    // An element with no namespace never matches, even with the right local name. The null checks
    // let callers pass a missing node straight in.
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp((const char*)n->ns->href, ns) == 0 && std::strcmp((const char*)n->name, name) == 0;
}

// Only the first direct child with that name is returned. A null `n` gives null, so lookups can be
// chained without checks.
const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}

// The text directly inside `n`: its text and CDATA children only, so an
// entity reference left in the tree gives nothing.
std::string text(const xmlNode* n) {
    std::string out;
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += (const char*)c->content;
    return out;
}

std::string trimmed(const std::string& s) {
    // Example: " \n abc \t" gives "abc". A string of only blanks gives "".
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when it is no status line.
int statusOf(const xmlNode* n) {
    std::string line = trimmed(text(n));
    size_t space = line.find(' ');
    // Example: in "HTTP/1.1 404 Not Found" the first space is at 8, and atoi reads "404 Not Found"
    // as 404. A code outside 100 to 999 also gives 0.
    if (line.compare(0, 5, "HTTP/") != 0 || space == std::string::npos) return 0;
    int code = std::atoi(line.c_str() + space + 1);
    return code >= 100 && code <= 999 ? code : 0;
}

std::string hrefIn(const xmlNode* n, const std::string& base) {
    // Only the first DAV:href is read, made absolute against `base`. The result is "" when there
    // is none or it cannot be resolved.
    const xmlNode* h = child(n, nsDav, "href");
    return h ? resolveUrl(base, trimmed(text(h))) : "";
}

// `found` is indexed by davProp's order, so the enum and the eight-element array must stay in
// step.
void mark(davResource* r, davProp p) { r->found[(int)p] = true; }

// One <prop> of status 200 into `r`.
void takeProps(const xmlNode* prop, const std::string& base, davResource* r) {
    // Unknown properties are passed over. A repeated scalar property keeps its last value, while
    // repeated calendar-home-sets add to `homes`.
    for (const xmlNode* p = prop->children; p; p = p->next) {
        if (p->type != XML_ELEMENT_NODE) continue;
        if (is(p, nsDav, "getetag")) {
            r->etag = trimmed(text(p));
            mark(r, davProp::etag);
        } else if (is(p, nsDav, "displayname")) {
            r->displayName = trimmed(text(p));
            mark(r, davProp::displayName);
        } else if (is(p, nsCaldav, "calendar-data")) {
            // calendar-data is kept untrimmed, exactly as its text and CDATA children gave it.
            r->calendarData = text(p);
            mark(r, davProp::calendarData);
        } else if (is(p, nsCalServer, "getctag")) {
            r->ctag = trimmed(text(p));
            mark(r, davProp::ctag);
        } else if (is(p, nsDav, "sync-token")) {
            r->syncToken = trimmed(text(p));
            mark(r, davProp::syncToken);
        } else if (is(p, nsDav, "current-user-principal")) {
            r->principal = hrefIn(p, base);
            // The principal counts as found only when its href resolves. An empty one is treated
            // as absent.
            if (!r->principal.empty()) mark(r, davProp::principal);
        } else if (is(p, nsCaldav, "calendar-home-set")) {
            for (const xmlNode* h = p->children; h; h = h->next)
                if (is(h, nsDav, "href")) {
                    std::string url = resolveUrl(base, trimmed(text(h)));
                    if (!url.empty()) r->homes.push_back(url);
                }
            if (!r->homes.empty()) mark(r, davProp::homes);
        } else if (is(p, nsDav, "resourcetype")) {
            // resourcetype sets the two flags but marks no davProp. Without it, both flags stay
            // false.
            r->collection = child(p, nsDav, "collection") != nullptr;
            r->calendar = child(p, nsCaldav, "calendar") != nullptr;
        } else if (is(p, nsCaldav, "supported-calendar-component-set")) {
            // Once the set is present, only a comp named VEVENT turns `takesEvents` back on. An
            // empty set therefore means no events. Without the property, the default of true
            // stays.
            r->takesEvents = false;
            for (const xmlNode* c = p->children; c; c = c->next) {
                if (!is(c, nsCaldav, "comp")) continue;
                xmlChar* name = xmlGetProp(c, (const xmlChar*)"name");
                if (name && std::strcmp((const char*)name, "VEVENT") == 0) r->takesEvents = true;
                xmlFree(name);
            }
            mark(r, davProp::componentSet);
        }
    }
}

}  // namespace

// ---- The multistatus ---------------------------------------------------------

bool parseMultistatus(const std::string& body, const std::string& requestUrl, davMultistatus* out,
                      std::string* why) {
    *out = davMultistatus();
    // xmlReadMemory takes an int length, so anything past INT_MAX is refused before the cast.
    if (body.size() > (size_t)0x7fffffff) {
        *why = "the answer is too large";
        return false;
    }
    // NONET: no fetching of anything the document names. No NOENT and no
    // DTDLOAD: entities stay references, an external DTD is never read.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // `requestUrl` becomes the document's base URL. With no encoding given, libxml2 goes by the
    // document's own declaration.
    xmlDoc* doc = xmlReadMemory(body.data(), (int)body.size(), requestUrl.c_str(), nullptr, options);
    if (!doc) {
        *why = "the server's answer is not well-formed XML";
        return false;
    }
    // `ok` stays false on each refusal below, and the document is freed at the end on every path.
    bool ok = false;
    const xmlNode* root = xmlDocGetRootElement(doc);
    // `intSubset` is set by any DOCTYPE, even one with no external DTD, so every DOCTYPE is
    // refused.
    if (doc->intSubset || doc->extSubset) {
        *why = "the server's answer carries a DTD, which no WebDAV answer needs";
    } else if (!is(root, nsDav, "multistatus")) {
        *why = "the server's answer is no WebDAV multistatus";
    } else {
        ok = true;
        for (const xmlNode* n = root->children; n; n = n->next) {
            // The collection's sync-token is a direct child of multistatus, not part of any
            // response. If it appears twice, the last one wins.
            if (is(n, nsDav, "sync-token")) {
                out->syncToken = trimmed(text(n));
                continue;
            }
            if (!is(n, nsDav, "response")) continue;
            davResource r;
            r.href = hrefIn(n, requestUrl);
            if (r.href.empty()) continue;  // a response about nothing we can name
            r.status = statusOf(child(n, nsDav, "status"));
            // A 507 response only marks the answer as truncated and is not added to `responses`.
            if (r.status == 507) {
                out->truncated = true;
                continue;
            }
            // Each propstat is judged by its own status. Example: one response may give its 200
            // properties while its 404 propstat is ignored.
            for (const xmlNode* ps = n->children; ps; ps = ps->next) {
                if (!is(ps, nsDav, "propstat")) continue;
                const xmlNode* prop = child(ps, nsDav, "prop");
                if (prop && statusOf(child(ps, nsDav, "status")) == 200) takeProps(prop, requestUrl, &r);
            }
            // A response with no 200 propstat is still kept, with its status line and no `found`
            // flags set.
            out->responses.push_back(r);
        }
    }
    xmlFreeDoc(doc);
    return ok;
}

// ---- Request bodies ----------------------------------------------------------

std::string xmlEscaped(const std::string& s) {
    std::string out;
    // Apostrophes are left as they are, so an attribute built from this text must be in double
    // quotes, as every body below uses.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {
// The XML declaration that starts every request body.
const char* const head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
}

// The d, c and cs prefixes here map to the same namespaces takeProps matches when the answer is
// read.
std::string propfindBody() {
    return std::string(head) +
           "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\""
           " xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>"
           "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:calendar-home-set/>"
           "<c:supported-calendar-component-set/><cs:getctag/><d:sync-token/><d:getetag/>"
           "</d:prop></d:propfind>";
}

std::string syncCollectionBody(const std::string& token) {
    // An empty token is sent as an empty sync-token element, which asks the server for the full
    // first sync of RFC 6578.
    std::string t = token.empty() ? "<d:sync-token/>" : "<d:sync-token>" + xmlEscaped(token) + "</d:sync-token>";
    return std::string(head) + "<d:sync-collection xmlns:d=\"DAV:\">" + t +
           "<d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
}

std::string multigetBody(const std::vector<std::string>& hrefs) {
    std::string out = std::string(head) +
                      "<c:calendar-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                      "<d:prop><d:getetag/><c:calendar-data/></d:prop>";
    // Each href is escaped. An empty list gives a multiget that names no resources.
    for (const std::string& h : hrefs) out += "<d:href>" + xmlEscaped(h) + "</d:href>";
    return out + "</c:calendar-multiget>";
}

// VEVENT is nested inside VCALENDAR, so only resources holding events are listed, each with its
// etag alone.
std::string eventQueryBody() {
    return std::string(head) +
           "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
           "<d:prop><d:getetag/></d:prop>"
           "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\"/></c:comp-filter>"
           "</c:filter></c:calendar-query>";
}

// The component set is limited to VEVENT, so the new calendar passes the `takesEvents` check when
// it is read back.
std::string mkcalendarBody(const std::string& displayName) {
    return std::string(head) +
           "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set><d:prop>"
           "<d:displayname>" + xmlEscaped(displayName) + "</d:displayname>"
           "<c:supported-calendar-component-set><c:comp name=\"VEVENT\"/></c:supported-calendar-component-set>"
           "</d:prop></d:set></c:mkcalendar>";
}
