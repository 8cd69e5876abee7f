// Pieces of the HTTP client that do not depend on the platform.
#include "platform/http.hpp"

#include <cmath>
#include <cstdint>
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

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    static constexpr std::string_view SEPARATORS = "()<>@,;:\\\"/[]?={} \t";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || SEPARATORS.find(ch) != std::string_view::npos) return false;
    }
    return true;
}

bool valid_header_value(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::optional<std::size_t> parse_content_length(std::string_view text) {
    const std::string digits = common::trim(text);
    if (digits.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::size_t>(c - '0');
        if (value > (SIZE_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::string detail::whole_seconds(double seconds) {
    const double rounded = std::ceil(seconds);
    return std::to_string(rounded < 1.0 || !std::isfinite(rounded) ? 1LL : static_cast<long long>(rounded));
}

HttpResponse detail::guarded_exchange(const HttpRequest& request,
                                      const std::function<void(HttpResponse&)>& exchange) {
    HttpResponse response;
    response.final_url = request.url;
    // The header's name alone goes into the message: its value may be a key.
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_name(name)) {
            response.error = HttpErrorKind::Other;
            response.error_message = "request refused: a header name is not a plain token";
            return response;
        }
        if (!valid_header_value(value)) {
            response.error = HttpErrorKind::Other;
            response.error_message = "request refused: header " + name + " holds a control character";
            return response;
        }
    }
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
