// http.h: HTTP requests to one calendar server through libcurl, and the two
// decisions about where they may go.
//
// An httpClient owns one curl handle for its lifetime, so its requests share
// one connection where the server keeps it open. Each request has its own
// time-outs (httpSettings); nothing bounds a whole sync. Proxies come from
// the usual environment variables (libcurl's own reading of them). TLS is
// always verified, against the system's authorities or `caFile`.
//
// Where a request may go is decided here and nowhere else:
// - Plain http is sent only when the address actually connected to is a
//   loopback one (plainHttpAllowed); the check runs after the connection is
//   made and before a byte of the request, credentials included, is sent.
//   Through a proxy the address checked is the proxy's: plain http through
//   a proxy on this machine is let through, wherever the proxy sends it.
// - Redirects are followed by this layer, never by libcurl: at most
//   maxRedirects, each only where redirectAllowed says.
//
// Bad input gets a defined answer: a request that could not be made, or was
// refused here, has status 0 and `error` saying why; a body over maxBody
// bytes is cut off and refused the same way.
#pragma once

#include <string>
#include <vector>

// The most redirects one request follows.
constexpr int maxRedirects = 5;
// The largest answer body taken, in bytes: a calendar of a few thousand
// events, far beyond what a diary of 99 entries needs.
constexpr size_t maxBody = 32u * 1024u * 1024u;

// How requests are made. A zeroed-then-defaulted struct is a valid one.
struct httpSettings {
    long connectSeconds = 10;  // to open the connection, per request
    long requestSeconds = 30;  // for the whole of one request, per request
    std::string caFile;        // a PEM file of authorities to trust instead of the system's; "" none
    std::string user;          // "" for none (then ~/.netrc may still name one)
    std::string password;      // "" to take it from ~/.netrc's entry for the host
    bool useNetrc = true;      // read ~/.netrc for what user/password leave out
};

// One header line to send, "Name: value".
using httpHeaders = std::vector<std::string>;

// What the server answered.
struct httpAnswer {
    int status = 0;            // the final HTTP status; 0 when there was no answer (see error)
    std::string error;         // why there was no answer ("" when there was one)
    std::string etag;          // the ETag header as sent, quotes kept; "" when none
    bool etagWeak = false;     // it was a weak one (W/"..."), which If-Match never matches
    long retryAfter = -1;      // seconds the server asked us to wait (Retry-After); -1 when none
    std::string url;           // the URL that finally answered, after redirects
    std::string contentType;   // as sent; "" when none
    std::string body;          // at most maxBody bytes
};

// Whether a request over `url` may be sent when the connection reached
// `connectedAddress` (an IPv4 or IPv6 address in text). https: always; http:
// only to 127.0.0.0/8, ::1 or an IPv4-mapped loopback; anything else never.
bool plainHttpAllowed(const std::string& url, const std::string& connectedAddress);
// Whether a redirect from `from` to `to` (absolute URLs) may be followed:
// same scheme, host and port, or http to https on the same host. Host names
// are compared without case. False for anything that does not parse.
bool redirectAllowed(const std::string& from, const std::string& to);
// `href` (absolute, or relative as servers send them) resolved against
// `base`; "" when either does not parse.
std::string resolveUrl(const std::string& base, const std::string& href);
// The URL's scheme, host and port ("https://example.org:8443"); "" when it
// does not parse. The port is left out when it is the scheme's default.
std::string urlOrigin(const std::string& url);

class httpClient {
public:
    explicit httpClient(const httpSettings& settings);
    ~httpClient();
    httpClient(const httpClient&) = delete;
    httpClient& operator=(const httpClient&) = delete;

    // Sends `method` to `url` with `headers` and `body` ("" for none) and
    // follows the redirects allowed. The answer's status is 0 with a reason
    // when no answer came.
    httpAnswer request(const std::string& method, const std::string& url, const httpHeaders& headers,
                       const std::string& body);
    // How many requests went out, redirects counted, since this client was made.
    int requestsSent() const { return sent_; }

private:
    // Test hooks only (http.cpp): trace and cut after a count of requests.
    static void testHooks(const std::string& method, const std::string& url, int sent);
    httpAnswer once(const std::string& method, const std::string& url, const httpHeaders& headers,
                    const std::string& body, std::string* location);

    void* curl_ = nullptr;     // CURL*, kept for its connection
    httpSettings settings_;
    int sent_ = 0;
};
