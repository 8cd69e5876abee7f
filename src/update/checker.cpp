#include "update/checker.hpp"

#include <exception>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "platform/sha256.hpp"
#include "platform/signature.hpp"
#include "update/version_compare.hpp"
#include "version/version.hpp"
#include "common/log.hpp"

namespace velmora::update {
namespace fs = std::filesystem;
using common::contains;
using common::lower;
using common::trim;

namespace {

constexpr std::size_t CHUNK_BYTES = 262'144;
// latest.json is a handful of short fields; anything near this size is not a
// manifest, and the bound keeps a misbehaving server from filling memory.
constexpr std::size_t MANIFEST_MAX_BYTES = 1u << 20;
constexpr int MANIFEST_MAX_DEPTH = 64;
constexpr int MAX_REDIRECTS = 10;
constexpr const char* DEFAULT_INSTALLER_NAME = "Velmora-Setup.exe";

struct UrlParts {
    UpdateAddress address;
    std::string authority;  // as written (userinfo@host:port)
    std::string path;       // without query and fragment
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Our own reading of an absolute address, strict enough that what passes is
// what the transport will contact: a scheme, an authority whose host is a
// plain name, an IPv4 address or a bracketed IPv6 address, and an optional
// port of digits. Blanks, control characters and backslashes anywhere, and
// anything between "]" and the port ("[::1]junk"), make it no address.
std::optional<UrlParts> split_url(std::string_view url) {
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '\\') return std::nullopt;
    }
    const auto text = platform::cut_url(url);
    if (!text || text->scheme.empty() || !is_alpha(text->scheme.front())) return std::nullopt;
    for (char c : text->scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    UrlParts parts;
    parts.address.scheme = lower(text->scheme);
    const std::string_view authority = text->authority;
    parts.authority = std::string(authority);
    parts.path = std::string(text->path);

    const auto at = authority.rfind('@');
    std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view host, port;
    if (!host_port.empty() && host_port.front() == '[') {
        const auto close = host_port.find(']');
        if (close == std::string_view::npos || close < 2) return std::nullopt;
        host = host_port.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2)) {
            const char l = static_cast<char>(c | 0x20);
            if (!is_digit(c) && !(l >= 'a' && l <= 'f') && c != ':' && c != '.') return std::nullopt;
        }
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) port = after.substr(1);
        if (!after.empty() && port.empty()) return std::nullopt;
    } else {
        const auto colon = host_port.find(':');
        host = host_port.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = host_port.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != '~') return std::nullopt;
        }
    }
    if (!port.empty()) {
        if (port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value == 0 || value > 65535) return std::nullopt;
        parts.address.port = value;
    }
    parts.address.host = lower(host);
    return parts;
}

// Refuses what the policy does not admit (by default anything but HTTPS):
// the manifest names the installer and its hash, so a readable and forgeable
// channel would let anyone on the path substitute the program the user then
// runs.
void require_secure(std::string_view url, const std::string& what, const AddressPolicy& allowed) {
    const std::string scheme = lower(url.substr(0, url.find("://")));
    if (scheme != "http" && scheme != "https") throw UpdateCheckError(what + " must use HTTPS");
    auto parts = split_url(url);
    if (!parts) throw UpdateCheckError(what + " is invalid");
    if (!allowed(parts->address)) throw UpdateCheckError(what + " must use HTTPS");
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the transport should go next, or absent when this response is final.
std::optional<std::string> next_hop(const platform::HttpRequest& request, const platform::HttpResponse& response,
                                    const AddressPolicy& allowed) {
    if (!is_redirect(response.status)) return std::nullopt;
    auto location = response.header("Location");
    if (!location || trim(*location).empty()) return std::nullopt;
    std::string next = platform::resolve_location(request.url, *location);
    auto parts = split_url(next);
    if (!parts || !allowed(parts->address)) throw UpdateCheckError("redirect to a non-HTTPS address refused");
    return next;
}

bool nested_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// A manifest value as text: null, false, 0 and "" are empty; other values in
// their JSON text form (so the number 1.2 reads "1.2").
std::string field_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return "";
    const auto& v = *it;
    if (v.is_null()) return "";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "";
    if (v.is_string()) return trim(v.get_ref<const std::string&>());
    if (v.is_number_integer() && v.get<long long>() == 0) return "";
    if (v.is_number_unsigned() && v.get<unsigned long long>() == 0) return "";
    if (v.is_number_float() && v.get<double>() == 0.0) return "";
    return trim(v.dump());
}

fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace

LatestRelease::LatestRelease(Fields fields) : _f(std::move(fields)) {
    if (_f.version_public.empty()) _f.version_public = _f.version;
}

const std::string& LatestRelease::notes_for(std::optional<std::string_view> lang) const {
    bool english = lang && common::starts_with(lower(*lang), "en");
    if (english) return _f.notes_en.empty() ? _f.notes_pt : _f.notes_en;
    return _f.notes_pt.empty() ? _f.notes_en : _f.notes_pt;
}

std::string user_agent() { return std::string("Velmora/") + version::VERSION; }

LatestRelease parse_manifest(std::string_view body) {
    if (nested_deeper_than(body, MANIFEST_MAX_DEPTH)) throw UpdateCheckError("invalid JSON");
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) throw UpdateCheckError("invalid JSON");
    if (!doc.is_object()) throw UpdateCheckError("latest.json must be an object");
    LatestRelease::Fields f;
    f.version = field_text(doc, "version");
    f.installer_url = field_text(doc, "installer_url");
    if (f.version.empty() || f.installer_url.empty())
        throw UpdateCheckError("latest.json missing version or installer_url");
    f.version_public = field_text(doc, "version_public");
    f.min_supported = field_text(doc, "min_supported");
    f.notes_pt = field_text(doc, "notes_pt");
    f.notes_en = field_text(doc, "notes_en");
    f.installer_sha256 = lower(field_text(doc, "installer_sha256"));
    f.published_at = field_text(doc, "published_at");
    return LatestRelease(std::move(f));
}

bool https_only(const UpdateAddress& address) { return address.scheme == "https"; }

std::optional<UpdateAddress> parse_update_address(std::string_view url) {
    auto parts = split_url(url);
    if (!parts) return std::nullopt;
    return parts->address;
}

namespace {

// One small GET of the check (the manifest or its signature), redirects
// followed one hop at a time so that every hop is held to the same rule.
// Absent for a 404, which for the signature means "not signed".
std::optional<std::string> fetch_small(const std::string& address, const char* what, double timeout_sec,
                                       std::size_t max_bytes, platform::HttpClient& http,
                                       const AddressPolicy& allowed) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.headers = {{"User-Agent", user_agent()}, {"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
    request.connect_timeout_sec = timeout_sec;
    request.read_timeout_sec = timeout_sec;
    request.follow_redirects = false;
    request.max_body_bytes = max_bytes;

    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        platform::HttpResponse response = http.send(request);
        if (!response.ok()) {
            switch (response.error) {
                case platform::HttpErrorKind::Timeout:
                    throw UpdateCheckError("timeout");
                case platform::HttpErrorKind::TooLarge:
                    throw UpdateCheckError(std::string(what) + " is too large");
                default:
                    throw UpdateCheckError("network: " + response.error_message);
            }
        }
        if (auto next = next_hop(request, response, allowed)) {
            request.url = *next;
            continue;
        }
        if (response.status == 404) return std::nullopt;
        if (response.status < 200 || response.status >= 300)
            throw UpdateCheckError("HTTP " + std::to_string(response.status));
        return std::move(response.body);
    }
    throw UpdateCheckError("network: too many redirects");
}

// A signature file holds 64 bytes (r ‖ s) in Base64, perhaps with a final line break.
constexpr std::size_t SIGNATURE_MAX_BYTES = 4096;

}  // namespace

std::vector<unsigned char> built_in_release_key() {
#ifdef VELMORA_UPDATE_PUBLIC_KEY
    if (auto key = common::base64_decode(VELMORA_UPDATE_PUBLIC_KEY)) return *key;
#endif
    return {};
}

void verify_manifest_signature(std::string_view manifest, std::optional<std::string_view> signature_file,
                               const std::vector<unsigned char>& release_key) {
    if (release_key.empty())
        throw UpdateSignatureError(UpdateSignatureError::Kind::NO_KEY, "this build holds no release key");
    if (!signature_file || trim(*signature_file).empty())
        throw UpdateSignatureError(UpdateSignatureError::Kind::MISSING, "latest.json.sig is missing or empty");
    auto raw = common::base64_decode(trim(*signature_file));
    if (!raw || raw->size() != 64)
        throw UpdateSignatureError(UpdateSignatureError::Kind::MALFORMED,
                                   "latest.json.sig is not a 64-byte signature in Base64");
    if (!platform::verify_p256_sha256(release_key, manifest, *raw))
        throw UpdateSignatureError(UpdateSignatureError::Kind::INVALID, "latest.json is not signed by the release key");
}

ManifestVerifier signed_by(std::vector<unsigned char> release_key) {
    return [key = std::move(release_key)](std::string_view manifest, std::optional<std::string_view> signature) {
        verify_manifest_signature(manifest, signature, key);
    };
}

LatestRelease fetch_latest(std::string_view url, double timeout_sec, platform::HttpClient& http,
                           const AddressPolicy& allowed, const ManifestVerifier& verify) {
    std::string address = trim(url);
    if (address.empty() || !contains(address, "://")) throw UpdateCheckError("update_check_url is empty or invalid");
    std::string folded = lower(address);
    if (contains(folded, "your_") || contains(folded, "owner/repo") || contains(folded, "example.com"))
        throw UpdateCheckError("update_check_url is still a placeholder");
    require_secure(address, "update_check_url", allowed);

    // The manifest names what to download and run, so nothing of it is read
    // before its exact bytes are proven to come from the release key.
    auto body = fetch_small(address, "latest.json", timeout_sec, MANIFEST_MAX_BYTES, http, allowed);
    if (!body) throw UpdateCheckError("HTTP 404");
    auto signature = fetch_small(address + ".sig", "latest.json.sig", timeout_sec, SIGNATURE_MAX_BYTES, http, allowed);
    verify(*body, signature ? std::optional<std::string_view>(*signature) : std::nullopt);
    return parse_manifest(*body);
}

bool is_update_available(std::string_view current, const LatestRelease& latest) {
    return compare_versions(current, latest.version()) == -1;
}

bool is_below_min_supported(std::string_view current, const LatestRelease& latest) {
    std::string floor = trim(latest.min_supported());
    if (floor.empty()) return false;
    return compare_versions(current, floor) == -1;
}

namespace {

// The path of an address for its file name only: no rule on the host, since
// the download refuses a bad address before it names any file.
std::string loose_path(std::string_view url) {
    const auto text = platform::cut_url(url);
    return text ? std::string(text->path) : std::string();
}

// Windows opens a device, not a file, for these names whatever extension
// follows (and ignores blanks and dots before it): NUL.exe is the null device.
bool is_reserved_device_name(std::string_view name) {
    std::string stem = lower(name.substr(0, name.find('.')));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    static const char* const RESERVED[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* r : RESERVED)
        if (stem == r) return true;
    if (stem.size() >= 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0)) {
        const std::string_view tail = std::string_view(stem).substr(3);
        // COM1…COM9 and LPT1…LPT9, and the superscript digits ¹ ² ³ Windows also reserves.
        if (tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') return true;
        if (tail == "\xc2\xb9" || tail == "\xc2\xb2" || tail == "\xc2\xb3") return true;
    }
    return false;
}

}  // namespace

std::string installer_file_name(std::string_view installer_url) {
    std::string path = loose_path(trim(installer_url));
    // A backslash is a folder separator on Windows: never let the URL pick a
    // folder outside the download folder.
    auto cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') c = '_';
    }
    if (name.empty()) return DEFAULT_INSTALLER_NAME;
    if (!common::ends_with(lower(name), ".exe")) name += ".exe";
    if (is_reserved_device_name(name)) name = "_" + name;
    return name;
}

namespace {

// The partial file of one download: written in fixed chunks, hashed as it
// goes, removed by the destructor unless the download was finalised.
class PartialDownload {
public:
    PartialDownload(fs::path part, const DownloadProgressFn& on_progress)
        : _part(std::move(part)), _on_progress(on_progress) {
        _buffer.reserve(CHUNK_BYTES);
    }
    ~PartialDownload() {
        if (_out.is_open()) _out.close();
        if (!_kept) {
            std::error_code ec;
            fs::remove(_part, ec);
        }
    }

    // Starts over (a redirect hop, or the first request).
    void restart() {
        if (_out.is_open()) _out.close();
        errno = 0;
        _out.open(_part, std::ios::binary | std::ios::trunc);
        if (!_out)
            throw UpdateCheckError("download write: cannot create " + _part.filename().string() + ": " +
                                   errno_text(errno));
        _hasher = platform::Sha256();
        _buffer.clear();
        _done = 0;
        _total.reset();
    }

    void add(const char* data, std::size_t size, std::optional<std::size_t> total) {
        if (total) _total = *total;
        while (size > 0) {
            std::size_t take = std::min(size, CHUNK_BYTES - _buffer.size());
            _buffer.insert(_buffer.end(), data, data + take);
            data += take;
            size -= take;
            if (_buffer.size() == CHUNK_BYTES) flush();
        }
    }

    // Writes what is buffered (the last, short chunk of a body).
    void flush() {
        if (_buffer.empty()) return;
        errno = 0;
        _out.write(_buffer.data(), static_cast<std::streamsize>(_buffer.size()));
        if (!_out) throw UpdateCheckError("download write: " + errno_text(errno ? errno : EIO));
        _hasher.update(_buffer.data(), _buffer.size());
        _done += _buffer.size();
        _buffer.clear();
        if (_on_progress) _on_progress(_done, _total);
    }

    std::string finish() {
        flush();
        errno = 0;
        _out.flush();
        _out.close();
        if (_out.fail()) throw UpdateCheckError("download write: " + errno_text(errno ? errno : EIO));
        return _hasher.final_hex();
    }

    void keep() { _kept = true; }

private:
    fs::path _part;
    const DownloadProgressFn& _on_progress;
    std::ofstream _out;
    platform::Sha256 _hasher;
    std::vector<char> _buffer;
    std::uint64_t _done = 0;
    std::optional<std::uint64_t> _total;
    bool _kept = false;
};

}  // namespace

fs::path download_installer(const LatestRelease& release, const std::optional<fs::path>& dest_dir,
                            const DownloadProgressFn& on_progress, double timeout_sec, platform::HttpClient& http,
                            const AddressPolicy& allowed) {
    std::string expected = lower(trim(release.installer_sha256()));
    if (expected.empty())
        throw UpdateCheckError("latest.json has no installer_sha256; refusing an unverified installer");
    std::string url = trim(release.installer_url());
    require_secure(url, "installer_url", allowed);

    fs::path folder;
    std::error_code ec;
    if (dest_dir) {
        folder = *dest_dir;
    } else {
        folder = fs::temp_directory_path(ec);
        if (ec) throw UpdateCheckError("download write: no temporary folder: " + ec.message());
    }
    fs::create_directories(folder, ec);
    if (ec) throw UpdateCheckError("download write: " + ec.message());

    std::string name = installer_file_name(url);
    fs::path final_path = folder / utf8_path(name);
    PartialDownload part(folder / utf8_path(name + ".part"), on_progress);

    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = {{"User-Agent", user_agent()}};
    request.connect_timeout_sec = timeout_sec;
    request.read_timeout_sec = timeout_sec;
    request.follow_redirects = false;
    // The body of a redirect or an error page is never installer bytes: it
    // must neither move the progress nor reach the partial file.
    request.stream_only_success = true;

    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        part.restart();
        std::exception_ptr failure;
        auto on_chunk = [&](const char* data, std::size_t size, std::optional<std::size_t> total) {
            // Nothing may unwind through the transport's C callbacks: keep
            // the exception and stop the transfer.
            try {
                part.add(data, size, total);
                return true;
            } catch (...) {
                common::log_caught("checker download_installer");
                failure = std::current_exception();
                return false;
            }
        };
        platform::HttpResponse response = http.stream(request, on_chunk);
        if (failure) std::rethrow_exception(failure);
        if (!response.ok()) {
            switch (response.error) {
                case platform::HttpErrorKind::Resolve:
                case platform::HttpErrorKind::Connect:
                case platform::HttpErrorKind::Tls:
                    throw UpdateCheckError("download network: " + response.error_message);
                default:
                    throw UpdateCheckError("download write: " + response.error_message);
            }
        }
        if (auto next = next_hop(request, response, allowed)) {
            request.url = *next;
            continue;
        }
        if (response.status < 200 || response.status >= 300)
            throw UpdateCheckError("download HTTP " + std::to_string(response.status));
        if (part.finish() != expected) throw UpdateCheckError("sha256 mismatch");

        fs::remove(final_path, ec);
        ec.clear();
        fs::rename(folder / utf8_path(name + ".part"), final_path, ec);
        if (ec) throw UpdateCheckError("finalize: " + ec.message());
        part.keep();
        return final_path;
    }
    throw UpdateCheckError("download network: too many redirects");
}

}  // namespace velmora::update
