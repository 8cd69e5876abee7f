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
        case HttpErrorKind::None:
            return "none";
        case HttpErrorKind::Resolve:
            return "resolve";
        case HttpErrorKind::Connect:
            return "connect";
        case HttpErrorKind::Timeout:
            return "timeout";
        case HttpErrorKind::Reset:
            return "reset";
        case HttpErrorKind::Tls:
            return "tls";
        case HttpErrorKind::TooLarge:
            return "too large";
        case HttpErrorKind::Aborted:
            return "aborted";
        case HttpErrorKind::Other:
            return "other";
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

std::optional<UrlText> cut_url(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    UrlText parts;
    parts.scheme = url.substr(0, sep);
    const std::string_view rest = url.substr(sep + 3);
    const auto auth_end = rest.find_first_of("/?#");
    parts.authority = rest.substr(0, auth_end);
    if (auth_end != std::string_view::npos && rest[auth_end] == '/') {
        const std::string_view path = rest.substr(auth_end);
        parts.path = path.substr(0, path.find_first_of("?#"));
    }
    return parts;
}

namespace {
// A scheme as RFC 3986 writes one: a letter, then letters, digits, "+", "-", ".".
bool is_scheme(std::string_view s) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !alpha(s.front())) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}
}  // namespace

std::string resolve_location(std::string_view base, std::string_view location) {
    const std::string loc = common::trim(location);
    if (auto own = cut_url(loc); own && is_scheme(own->scheme)) return loc;
    const auto from = cut_url(base);
    if (!from) return loc;
    const std::string scheme(from->scheme);
    if (common::starts_with(loc, "//")) return scheme + ":" + loc;
    const std::string prefix = scheme + "://" + std::string(from->authority);
    if (common::starts_with(loc, "/")) return prefix + loc;
    const std::string path = from->path.empty() ? "/" : std::string(from->path);
    if (common::starts_with(loc, "?")) return prefix + path + loc;
    return prefix + path.substr(0, path.rfind('/') + 1) + loc;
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

HttpResponse detail::guarded_exchange(const HttpRequest& request, const std::function<void(HttpResponse&)>& exchange) {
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
