// http.cpp: see http.h. Contents: URLs (parsing, the two decisions) /
// libcurl's callbacks / the client.
#include "http.h"

#include <arpa/inet.h>  // inet_pton for the loopback test
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>  // _exit, for the test hook below

#include <curl/curl.h>

namespace {

// ---- URLs ------------------------------------------------------------------

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

struct urlParts {
    std::string scheme, host, port, user;
};

// The parts of an absolute http or https URL; false when it is not one.
bool splitUrl(const std::string& url, urlParts* out) {
    CURLU* h = curl_url();
    if (!h) return false;
    bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, unsigned flags, std::string* to) {
        char* text = nullptr;
        if (curl_url_get(h, which, &text, flags) == CURLUE_OK && text) *to = text;
        curl_free(text);
    };
    if (ok) {
        part(CURLUPART_SCHEME, 0, &out->scheme);
        part(CURLUPART_HOST, 0, &out->host);
        part(CURLUPART_PORT, CURLU_DEFAULT_PORT, &out->port);
        part(CURLUPART_USER, 0, &out->user);
        out->scheme = lower(out->scheme);
        out->host = lower(out->host);
        ok = (out->scheme == "http" || out->scheme == "https") && !out->host.empty();
    }
    curl_url_cleanup(h);
    return ok;
}

bool loopbackAddress(const std::string& address) {
    unsigned char v4[4];
    if (inet_pton(AF_INET, address.c_str(), v4) == 1) return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, address.c_str(), v6) != 1) return false;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6, one, 16) == 0) return true;
    return std::memcmp(v6, mapped, 12) == 0 && v6[12] == 127;
}

// ---- libcurl's callbacks ---------------------------------------------------

// What one request gathers while libcurl runs it.
struct exchange {
    httpAnswer* answer;
    std::string scheme;        // of the URL asked for, for the plain-http check
    std::string refused;       // why the request was stopped before sending; "" when it was not
    std::string location;      // the Location header as sent
    bool tooBig = false;
};

size_t takeBody(char* data, size_t size, size_t count, void* user) {
    exchange* x = (exchange*)user;
    size_t n = size * count;
    if (x->answer->body.size() + n > maxBody) {
        x->tooBig = true;
        return 0;  // libcurl stops the transfer
    }
    x->answer->body.append(data, n);
    return n;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) a++;
    while (b > a && std::isspace((unsigned char)s[b - 1])) b--;
    return s.substr(a, b - a);
}

// Seconds from a Retry-After value: a number of seconds or an HTTP date.
long retrySeconds(const std::string& value) {
    if (value.empty()) return -1;
    bool digits = true;
    for (char c : value) digits = digits && std::isdigit((unsigned char)c);
    if (digits) return value.size() > 9 ? 999999999L : std::atol(value.c_str());
    time_t when = curl_getdate(value.c_str(), nullptr);
    if (when < 0) return -1;
    time_t now = time(nullptr);
    return when > now ? (long)(when - now) : 0;
}

size_t takeHeader(char* data, size_t size, size_t count, void* user) {
    exchange* x = (exchange*)user;
    size_t n = size * count;
    std::string line(data, n);
    // Each response in a row (a 100 Continue, an authentication round)
    // starts afresh: only the last one's headers count.
    if (line.compare(0, 5, "HTTP/") == 0) {
        httpAnswer* a = x->answer;
        a->etag.clear();
        a->etagWeak = false;
        a->retryAfter = -1;
        a->contentType.clear();
        x->location.clear();
        return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) return n;
    std::string name = lower(trim(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    if (name == "etag") {
        x->answer->etagWeak = value.compare(0, 2, "W/") == 0;
        x->answer->etag = x->answer->etagWeak ? value.substr(2) : value;
    } else if (name == "retry-after") {
        x->answer->retryAfter = retrySeconds(value);
    } else if (name == "content-type") {
        x->answer->contentType = value;
    } else if (name == "location") {
        x->location = value;
    }
    return n;
}

// Runs once the connection is made, before the request is sent.
int checkConnection(void* user, char* primaryIp, char* /*localIp*/, int /*primaryPort*/, int /*localPort*/) {
    exchange* x = (exchange*)user;
    std::string url = x->scheme + "://";
    if (plainHttpAllowed(url + "h/", primaryIp)) return CURL_PREREQFUNC_OK;
    x->refused = std::string("plain http to ") + primaryIp +
                 " refused: without TLS only this machine's own (loopback) addresses are reached";
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace

// ---- URLs: the decisions ---------------------------------------------------

bool plainHttpAllowed(const std::string& url, const std::string& connectedAddress) {
    urlParts p;
    if (!splitUrl(url, &p)) return false;
    if (p.scheme == "https") return true;
    return loopbackAddress(connectedAddress);
}

bool redirectAllowed(const std::string& from, const std::string& to) {
    urlParts a, b;
    if (!splitUrl(from, &a) || !splitUrl(to, &b)) return false;
    // Credentials written into a redirect's URL would be sent to whoever wrote it.
    if (!b.user.empty()) return false;
    if (a.host != b.host) return false;
    if (a.scheme == b.scheme) return a.port == b.port;
    return a.scheme == "http" && b.scheme == "https";
}

std::string resolveUrl(const std::string& base, const std::string& href) {
    CURLU* h = curl_url();
    if (!h) return "";
    std::string out;
    char* text = nullptr;
    if (curl_url_set(h, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(h, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
        out = text;
    curl_free(text);
    curl_url_cleanup(h);
    return out;
}

std::string urlOrigin(const std::string& url) {
    urlParts p;
    if (!splitUrl(url, &p)) return "";
    const std::string& host = p.host;  // libcurl keeps an IPv6 address's brackets
    bool usual = (p.scheme == "http" && p.port == "80") || (p.scheme == "https" && p.port == "443");
    return p.scheme + "://" + host + (usual ? "" : ":" + p.port);
}

// ---- The client ------------------------------------------------------------

httpClient::httpClient(const httpSettings& settings) : settings_(settings) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = curl_easy_init();
    curl_ = c;
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.connectSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings_.requestSeconds);
    if (settings_.useNetrc) curl_easy_setopt(c, CURLOPT_NETRC, (long)CURL_NETRC_OPTIONAL);
    if (!settings_.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    if (!settings_.password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    // Basic is sent with the first request: a round of asking which scheme
    // the server takes would double every request.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, (long)CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quorb-diary");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, takeHeader);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, checkConnection);
}

httpClient::~httpClient() {
    if (curl_) curl_easy_cleanup((CURL*)curl_);
}

// ---- Test hooks ------------------------------------------------------------------
// For the tests alone, which count requests and cut a sync after its k-th:
// QUORB_SYNC_TRACE=1 prints each request's method and path to standard
// error; QUORB_TEST_EXIT_AFTER_REQUESTS=k ends the process at once (as a
// kill -9 would) once the k-th request has been answered. Unset, nothing.
void httpClient::testHooks(const std::string& method, const std::string& url, int sent) {
    const char* trace = std::getenv("QUORB_SYNC_TRACE");
    if (trace && std::strcmp(trace, "1") == 0) {
        const std::string origin = urlOrigin(url);
        const std::string path = url.compare(0, origin.size(), origin) == 0 ? url.substr(origin.size()) : url;
        std::fprintf(stderr, "request: %s %s\n", method.c_str(), path.c_str());
    }
    const char* cut = std::getenv("QUORB_TEST_EXIT_AFTER_REQUESTS");
    if (cut && *cut && std::atoi(cut) == sent) {
        std::fflush(stderr);
        _exit(137);
    }
}

httpAnswer httpClient::once(const std::string& method, const std::string& url, const httpHeaders& headers,
                            const std::string& body, std::string* location) {
    httpAnswer answer;
    answer.url = url;
    location->clear();
    CURL* c = (CURL*)curl_;
    if (!c) {
        answer.error = "libcurl could not start";
        return answer;
    }
    urlParts parts;
    if (!splitUrl(url, &parts)) {
        answer.error = "\"" + url + "\" is no http or https address";
        return answer;
    }
    // Credentials in an address would end up in messages and settings files.
    if (!parts.user.empty()) {
        answer.error = "an address holding a user name or password is refused: the user goes in the "
                       "settings, the password in ~/.netrc or a password command";
        return answer;
    }
    exchange x{&answer, parts.scheme, "", "", false};

    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    // A 100 Continue round trip is wasted on bodies this small.
    list = curl_slist_append(list, "Expect:");

    char errors[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &x);
    if (body.empty() && method != "PUT") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body.size());
    }
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());

    sent_++;
    CURLcode rc = curl_easy_perform(c);
    testHooks(method, url, sent_);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(list);

    if (!x.refused.empty()) {
        answer.error = x.refused;
    } else if (x.tooBig) {
        answer.error = "the answer is larger than " + std::to_string(maxBody / 1024 / 1024) + " MB";
    } else if (rc != CURLE_OK) {
        answer.error = errors[0] ? errors : curl_easy_strerror(rc);
    }
    if (!answer.error.empty()) {
        answer.status = 0;
        answer.body.clear();
        return answer;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    answer.status = (int)status;
    // Resolved here against the address asked, not by libcurl, whose
    // resolution carries the credentials it sent along into the URL.
    if (!x.location.empty()) *location = resolveUrl(url, x.location);
    return answer;
}

httpAnswer httpClient::request(const std::string& method, const std::string& url, const httpHeaders& headers,
                               const std::string& body) {
    std::string at = url, method_ = method, body_ = body;
    for (int hop = 0;; hop++) {
        std::string location;
        httpAnswer a = once(method_, at, headers, body_, &location);
        bool redirect = a.status == 301 || a.status == 302 || a.status == 303 || a.status == 307 ||
                        a.status == 308;
        if (!redirect || location.empty()) return a;
        if (hop == maxRedirects) {
            a.status = 0;
            a.error = "more than " + std::to_string(maxRedirects) + " redirects from " + url;
            return a;
        }
        if (!redirectAllowed(at, location)) {
            a.status = 0;
            a.error = "a redirect from " + at + " to " + location +
                      " not followed: only the same server, or https on the same host, is";
            return a;
        }
        // 303 says "look there"; the others repeat the request as it was,
        // which WebDAV's PROPFIND and REPORT need.
        if (a.status == 303) {
            method_ = "GET";
            body_.clear();
        }
        at = location;
    }
}
