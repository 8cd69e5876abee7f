// Pieces of the HTTP client that do not depend on the platform.
#include "platform/http.hpp"

#include <exception>

#include "common/text.hpp"
#include "platform/http_internal.hpp"
#include "common/log.hpp"

namespace velmora::platform {

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    const std::string wanted = common::lower(name);
    for (const auto& [key, value] : headers) {
        if (common::lower(key) == wanted) return value;
    }
    return std::nullopt;
}

const char* http_error_name(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::None: return "none";
        case HttpErrorKind::Resolve: return "resolve";
        case HttpErrorKind::Connect: return "connect";
        case HttpErrorKind::Timeout: return "timeout";
        case HttpErrorKind::Reset: return "reset";
        case HttpErrorKind::Tls: return "tls";
        case HttpErrorKind::TooLarge: return "too large";
        case HttpErrorKind::Aborted: return "aborted";
        case HttpErrorKind::Other: return "other";
    }
    return "other";
}

HttpResponse detail::guarded_exchange(const HttpRequest& request,
                                      const std::function<void(HttpResponse&)>& exchange) {
    HttpResponse response;
    response.final_url = request.url;
    try {
        exchange(response);
    } catch (const std::exception& e) {
        response.error = HttpErrorKind::Other;
        response.error_message = e.what();
    } catch (...) {
        common::log_caught("http guarded_exchange");
        response.error = HttpErrorKind::Other;
        response.error_message = "unexpected error";
    }
    return response;
}

}  // namespace velmora::platform
