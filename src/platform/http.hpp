#pragma once
// One small HTTP(S) client for the whole program: libcurl on Linux, WinHTTP on
// Windows. Failures come back typed so that callers build their own messages.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double connect_timeout_sec = 10.0;  // to resolve and connect
    double read_timeout_sec = 30.0;     // longest silence while waiting for data
    bool follow_redirects = true;
    int max_redirects = 10;
    std::size_t max_body_bytes = 64u << 20;  // a larger buffered body fails as TooLarge
    // stream() only: hand on_chunk the body of a 2xx response alone; the body
    // of any other status goes into response.body as send() would keep it, so
    // a receiver never counts an error page or a redirect notice as its data.
    bool stream_only_success = false;
};

enum class HttpErrorKind {
    None,
    Resolve,   // host name could not be resolved
    Connect,   // connection refused, unreachable or not made within the connect timeout
    Timeout,   // connected, then no data for the read timeout
    Reset,     // connection closed or reset in the middle of the body
    Tls,       // TLS handshake or certificate failure
    TooLarge,  // the body exceeded max_body_bytes
    Aborted,   // the chunk callback asked to stop
    Other,     // also a request refused before sending (a header with a control character)
};

struct HttpResponse {
    int status = 0;                                            // 0 when no response arrived
    std::string reason;                                        // "OK", "Not Found", … as the server sent it
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;                                          // empty when the body was streamed
    std::string final_url;                                     // after redirects
    HttpErrorKind error = HttpErrorKind::None;
    std::string error_message;  // short English reason, empty without error

    bool ok() const { return error == HttpErrorKind::None; }
    // First header with this name, compared case-insensitively.
    std::optional<std::string> header(const std::string& name) const;
};

// Called with each chunk of the body as it arrives; return false to stop.
// `total` is the Content-Length when the server sent one.
using HttpChunkFn = std::function<bool(const char* data, std::size_t size, std::optional<std::size_t> total)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // The whole body in response.body. Never throws.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    // The body handed to `on_chunk` as it arrives (status and headers are known
    // before the first chunk). Never throws.
    virtual HttpResponse stream(const HttpRequest& request, const HttpChunkFn& on_chunk) = 0;
};

// Header rules that both clients enforce before anything is sent, so that a
// value from outside (an API key pasted with a line break) can never turn one
// header into two on the wire. A name is a token: visible ASCII without
// separators. A value holds no control character (NUL…US, DEL).
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// A Content-Length value: ASCII digits only (surrounding blanks aside) that
// fit in size_t; "+12", "12abc", "-1", "" and an overflow give absent.
std::optional<std::size_t> parse_content_length(std::string_view text);

// An absolute address cut at its delimiters as written, with no rule on what
// the parts hold (the caller judges them); absent without "://".
struct UrlText {
    std::string_view scheme;     // before "://", as written
    std::string_view authority;  // userinfo@host:port, as written
    std::string_view path;       // from its "/", without query and fragment; empty when none
};
std::optional<UrlText> cut_url(std::string_view url);

// Where a redirect's Location points, seen from the address `base` that
// answered: kept as it is when it has a scheme of its own, else completed
// from the base (a network path "//…", an absolute path "/…", a query "?…" or
// a path relative to the base's folder). `location` unchanged when `base` is
// no absolute address.
std::string resolve_location(std::string_view base, std::string_view location);

// The platform's client (shared, safe to use from several threads at once).
HttpClient& default_http_client();

// A short lower-case English name of the kind ("timeout", "reset", …) for logs.
const char* http_error_name(HttpErrorKind kind);

}  // namespace velmora::platform
