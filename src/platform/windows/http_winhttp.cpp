// HttpClient on WinHTTP: one session for the process (WinHTTP sessions are
// safe to share between threads), one connection and request per call.
#include "platform/http.hpp"

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "platform/wide_text.hpp"
#include "platform/http_internal.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

// Owns one WinHTTP handle and closes it at the end of its life. Copying is deleted because two
// owners would close the same handle twice.
struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET value) : h(value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

HttpErrorKind kind_of(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return HttpErrorKind::Resolve;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return HttpErrorKind::Connect;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // Wine passes the socket's own error through
            return HttpErrorKind::Timeout;
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return HttpErrorKind::Reset;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return HttpErrorKind::Tls;
        default:
            return HttpErrorKind::Other;
    }
}

std::string describe(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "host name not resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "could not connect (refused or unreachable)";
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return "timed out";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "connection reset or closed";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "invalid server response";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "redirect failed";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "unsupported address scheme";
        case ERROR_WINHTTP_INVALID_URL:
            return "invalid address";
        default:
            break;
    }
    if (kind_of(code) == HttpErrorKind::Tls) return "TLS failure (error " + std::to_string(code) + ")";
    return "WinHTTP error " + std::to_string(code);
}

// Asks twice: the first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
// leaving the needed size in bytes. Any other outcome, such as an absent header, gives nullopt.
std::optional<std::wstring> query_header_text(HINTERNET request, DWORD level) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // Sizes are in bytes and wchar_t has two on Windows. For the text OK the first call reports 6
    // bytes with the terminator, so the buffer gets 6 / 2 + 1 = 4 characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // After success size no longer counts the terminator: OK gives 4 bytes, and the text is cut to
    // 2 characters.
    text.resize(size / sizeof(wchar_t));
    return text;
}

class WinHttpClient final : public HttpClient {
public:
    WinHttpClient() {
        _session =
            WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    ~WinHttpClient() override {
        if (_session) WinHttpCloseHandle(_session);
    }

    HttpResponse send(const HttpRequest& request) override { return perform(request, nullptr); }
    HttpResponse stream(const HttpRequest& request, const HttpChunkFn& on_chunk) override {
        return perform(request, &on_chunk);
    }

private:
    HINTERNET _session = nullptr;

    HttpResponse perform(const HttpRequest& request, const HttpChunkFn* on_chunk) {
        return detail::guarded_exchange(request,
                                        [&](HttpResponse& response) { perform_into(request, on_chunk, response); });
    }

    // Callers pass GetLastError() straight after the failing call, before another API call can
    // replace it.
    static void fail(HttpResponse& response, DWORD code) {
        response.error = kind_of(code);
        response.error_message = describe(code);
    }

    // One request on the wire, up to its response head.
    struct Exchange {
        // Members are destroyed in reverse order, so the request closes before the connection it
        // was opened on. Keep them declared this way round.
        Handle connection;
        Handle request;
    };

    // Sends `method` to `url` and reads the head into `response` (status,
    // reason, headers). False with `response.error` set on failure.
    bool open(const HttpRequest& request, const std::string& url, const std::string& method, bool with_body,
              Exchange& ex, HttpResponse& response, std::optional<std::size_t>& content_length) {
        std::wstring wurl = platform::to_wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) {
            fail(response, GetLastError());
            return false;
        }
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            fail(response, ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
            return false;
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

        ex.connection.h = WinHttpConnect(_session, host.c_str(), parts.nPort, 0);
        if (!ex.connection.h) {
            fail(response, GetLastError());
            return false;
        }
        const std::wstring wmethod = platform::to_wide(method);
        ex.request.h = WinHttpOpenRequest(ex.connection.h, wmethod.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (!ex.request.h) {
            fail(response, GetLastError());
            return false;
        }
        const int connect_ms = static_cast<int>(std::max(1.0, request.connect_timeout_sec * 1000.0));
        const int read_ms = static_cast<int>(std::max(1.0, request.read_timeout_sec * 1000.0));
        WinHttpSetTimeouts(ex.request.h, connect_ms, connect_ms, read_ms, read_ms);
        // The wait for the response head has a limit of its own (90 s by default).
        DWORD head_ms = static_cast<DWORD>(read_ms);
        WinHttpSetOption(ex.request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof(head_ms));
        // Redirects are followed here, not by WinHTTP, so that the final
        // address and the redirect limit are ours on every Windows version.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(ex.request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
        // Cookies belong to no caller of ours.
        DWORD disable = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(ex.request.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));

        std::wstring header_block;
        for (const auto& [name, value] : request.headers) {
            header_block += platform::to_wide(name) + L": " + platform::to_wide(value) + L"\r\n";
        }
        const std::string& body = request.body;
        const DWORD body_size = with_body ? static_cast<DWORD>(body.size()) : 0;
        const BOOL sent = WinHttpSendRequest(
            ex.request.h, header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
            header_block.empty() ? 0 : static_cast<DWORD>(-1L),
            body_size == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), body_size, body_size, 0);
        if (!sent) {
            const DWORD code = GetLastError();
            fail(response, code);
            // Sending is where WinHTTP connects: a time-out here is the
            // connect limit, not a silent server.
            if (response.error == HttpErrorKind::Timeout) {
                response.error = HttpErrorKind::Connect;
                response.error_message =
                    "could not connect within " + detail::whole_seconds(request.connect_timeout_sec) + " s";
            }
            return false;
        }
        if (!WinHttpReceiveResponse(ex.request.h, nullptr)) {
            fail(response, GetLastError());
            if (response.error == HttpErrorKind::Timeout)
                response.error_message = "no data for " + detail::whole_seconds(request.read_timeout_sec) + " s";
            return false;
        }
        response.status = 0;
        response.reason.clear();
        response.headers.clear();
        content_length.reset();
        DWORD status = 0;
        DWORD status_size = sizeof(status);
        if (WinHttpQueryHeaders(ex.request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
            response.status = static_cast<int>(status);
        }
        if (auto reason = query_header_text(ex.request.h, WINHTTP_QUERY_STATUS_TEXT))
            response.reason = platform::from_wide(*reason);
        if (auto raw = query_header_text(ex.request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF)) {
            const auto lines = common::split_lines(platform::from_wide(*raw));
            for (std::size_t i = 1; i < lines.size(); ++i) {  // the first is the status line
                const auto colon = lines[i].find(':');
                if (colon == std::string::npos || colon == 0) continue;
                std::string name = common::trim(lines[i].substr(0, colon));
                std::string value = common::trim(lines[i].substr(colon + 1));
                if (common::lower(name) == "content-length") content_length = parse_content_length(value);
                response.headers.emplace_back(std::move(name), std::move(value));
            }
        }
        response.final_url = url;
        return true;
    }

    void perform_into(const HttpRequest& request, const HttpChunkFn* on_chunk, HttpResponse& response) {
        if (!_session) {
            fail(response, GetLastError());
            return;
        }
        std::string url = request.url;
        std::string method = request.method;
        bool with_body = true;
        std::optional<std::size_t> content_length;
        std::unique_ptr<Exchange> ex;
        for (int redirects = 0;; ++redirects) {
            ex.reset();
            ex = std::make_unique<Exchange>();
            if (!open(request, url, method, with_body, *ex, response, content_length)) return;
            const int st = response.status;
            const bool is_redirect = st == 301 || st == 302 || st == 303 || st == 307 || st == 308;
            const auto location = response.header("Location");
            if (!request.follow_redirects || !is_redirect || !location) break;
            if (redirects >= request.max_redirects) {
                response.error = HttpErrorKind::Other;
                response.error_message = "too many redirects";
                return;
            }
            url = resolve_location(url, *location);
            // As browsers do: 303, and 301/302 after a POST, continue as GET.
            if (st == 303 || ((st == 301 || st == 302) && method == "POST")) {
                if (method != "HEAD") method = "GET";
                with_body = false;
            }
        }
        if (method == "HEAD") return;

        std::vector<char> buffer(256 * 1024);
        std::size_t received = 0;
        // An error page or redirect notice is no part of a streamed download.
        if (on_chunk && request.stream_only_success && (response.status < 200 || response.status >= 300))
            on_chunk = nullptr;
        for (;;) {
            DWORD got = 0;
            if (!WinHttpReadData(ex->request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
                const DWORD code = GetLastError();
                fail(response, code);
                if (response.error == HttpErrorKind::Timeout)
                    response.error_message = "no data for " + detail::whole_seconds(request.read_timeout_sec) + " s";
                if (response.error == HttpErrorKind::Other) {
                    // Whatever broke the body, the server stopped part-way.
                    response.error = HttpErrorKind::Reset;
                }
                return;
            }
            if (got == 0) break;
            received += got;
            if (on_chunk) {
                if (!(*on_chunk)(buffer.data(), got, content_length)) {
                    response.error = HttpErrorKind::Aborted;
                    response.error_message = "stopped by the receiver";
                    return;
                }
            } else {
                if (response.body.size() + got > request.max_body_bytes) {
                    response.error = HttpErrorKind::TooLarge;
                    response.error_message = "body larger than " + std::to_string(request.max_body_bytes) + " bytes";
                    return;
                }
                response.body.append(buffer.data(), got);
            }
        }
        if (content_length && received < *content_length) {
            response.error = HttpErrorKind::Reset;
            response.error_message = "body shorter than its Content-Length";
        }
    }
};

}  // namespace

// The client is built on the first call, once even when threads race, and lives until the
// process's static objects are destroyed. Callers share its session and must not use the reference
// after that.
HttpClient& default_http_client() {
    static WinHttpClient client;
    return client;
}

}  // namespace velmora::platform
