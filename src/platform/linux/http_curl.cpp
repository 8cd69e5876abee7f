// HttpClient on libcurl: one easy handle per call, so calls from several
// threads never share state; the global init runs once.
#include "platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/text.hpp"
#include "platform/http_internal.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

double now_sec() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Everything the callbacks of one transfer share.
struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    const HttpChunkFn* on_chunk = nullptr;  // null: buffer into response.body
    HttpResponse* response = nullptr;
    std::optional<std::size_t> content_length;  // of the response being received
    std::size_t body_bytes = 0;
    double last_activity = 0.0;  // s, steady clock
    curl_off_t last_down = -1;
    curl_off_t last_up = -1;
    bool stalled = false;
    bool too_large = false;
    bool aborted = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    t->last_activity = now_sec();
    if (line.substr(0, 5) == "HTTP/") {
        // A new response head (after a redirect or a 100 Continue): start over.
        t->response->headers.clear();
        t->response->reason.clear();
        t->content_length.reset();
        const auto first = line.find(' ');
        if (first != std::string_view::npos) {
            const auto second = line.find(' ', first + 1);
            if (second != std::string_view::npos) t->response->reason = common::trim(line.substr(second + 1));
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string name = common::trim(line.substr(0, colon));
    std::string value = common::trim(line.substr(colon + 1));
    if (common::lower(name) == "content-length") t->content_length = parse_content_length(value);
    t->response->headers.emplace_back(std::move(name), std::move(value));
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = now_sec();
    t->body_bytes += n;
    bool to_receiver = t->on_chunk != nullptr;
    if (to_receiver && t->request->stream_only_success) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        to_receiver = status >= 200 && status < 300;
    }
    if (to_receiver) {
        if (!(*t->on_chunk)(data, n, t->content_length)) {
            t->aborted = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
    if (t->response->body.size() + n > t->request->max_body_bytes) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->response->body.append(data, n);
    return n;
}

// Called by curl at least once a second while a transfer runs: it ends a
// transfer that has seen no byte in either direction for the read timeout.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const double now = now_sec();
    // Resolving and connecting are bounded by the connect timeout alone.
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK || pretransfer == 0) {
        t->last_activity = now;
        return 0;
    }
    if (down != t->last_down || up != t->last_up) {
        t->last_down = down;
        t->last_up = up;
        t->last_activity = now;
        return 0;
    }
    if (now - t->last_activity > t->request->read_timeout_sec) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

HttpErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpErrorKind::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::Resolve;
        case CURLE_COULDNT_CONNECT:
        // No overall limit is set, and the read limit is our own (on_progress),
        // so curl's time-out is always the connect limit.
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::Connect;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpErrorKind::Reset;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return HttpErrorKind::Tls;
        default:
            return HttpErrorKind::Other;
    }
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() { global_init_once(); }

    HttpResponse send(const HttpRequest& request) override { return perform(request, nullptr); }

    HttpResponse stream(const HttpRequest& request, const HttpChunkFn& on_chunk) override {
        return perform(request, &on_chunk);
    }

private:
    static HttpResponse perform(const HttpRequest& request, const HttpChunkFn* on_chunk) {
        return detail::guarded_exchange(request,
                                        [&](HttpResponse& response) { perform_into(request, on_chunk, response); });
    }

    static void perform_into(const HttpRequest& request, const HttpChunkFn* on_chunk, HttpResponse& response) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            response.error = HttpErrorKind::Other;
            response.error_message = "could not create a transfer";
            return;
        }
        Transfer t;
        t.curl = curl;
        t.request = &request;
        t.on_chunk = on_chunk;
        t.response = &response;
        t.last_activity = now_sec();

        char error_text[CURL_ERROR_SIZE] = {0};
        curl_slist* headers = nullptr;
        bool has_expect = false;
        for (const auto& [name, value] : request.headers) {
            if (common::lower(name) == "expect") has_expect = true;
            // "Name;" is curl's way of sending a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            headers = curl_slist_append(headers, line.c_str());
        }
        // A large POST would otherwise wait a second for "100 Continue".
        if (!has_expect) headers = curl_slist_append(headers, "Expect:");

        const auto connect_ms = static_cast<long>(std::max(1.0, request.connect_timeout_sec * 1000.0));
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

        if (request.method == "GET" && request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        const CURLcode code = curl_easy_perform(curl);

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        char* effective = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
            response.final_url = effective;
        }

        if (code != CURLE_OK) {
            if (t.stalled) {
                response.error = HttpErrorKind::Timeout;
                response.error_message = "no data for " + detail::whole_seconds(request.read_timeout_sec) + " s";
            } else if (t.too_large) {
                response.error = HttpErrorKind::TooLarge;
                response.error_message = "body larger than " + std::to_string(request.max_body_bytes) + " bytes";
            } else if (t.aborted) {
                response.error = HttpErrorKind::Aborted;
                response.error_message = "stopped by the receiver";
            } else {
                response.error = kind_of(code);
                response.error_message = error_text[0] ? error_text : curl_easy_strerror(code);
            }
        } else if (t.content_length && request.method != "HEAD" && t.body_bytes < *t.content_length) {
            // curl reports this itself; kept as a guard for a server that lies.
            response.error = HttpErrorKind::Reset;
            response.error_message = "body shorter than its Content-Length";
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

}  // namespace

HttpClient& default_http_client() {
    static CurlHttpClient client;
    return client;
}

}  // namespace velmora::platform
