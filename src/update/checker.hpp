#pragma once
// The release manifest (latest.json) and the verified installer download.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"

namespace velmora::update {

// The one error of the update check and download: a short English message
// that callers show after their own localised text.
class UpdateCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The manifest was refused because its signature is missing, malformed or
// not the release key's; nothing of it was read and nothing is downloaded.
class UpdateSignatureError : public UpdateCheckError {
public:
    enum class Kind { NO_KEY, MISSING, MALFORMED, INVALID };
    UpdateSignatureError(Kind kind, const std::string& message) : UpdateCheckError(message), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// One release as the manifest describes it. Immutable once built.
class LatestRelease {
public:
    struct Fields {
        std::string version;
        std::string version_public;  // falls back to `version` when empty
        std::string min_supported;   // empty: no floor
        std::string notes_pt;
        std::string notes_en;
        std::string installer_url;
        std::string installer_sha256;  // lower-case hexadecimal, empty when absent
        std::string published_at;      // free text, carried only
    };

    explicit LatestRelease(Fields fields);

    const std::string& version() const { return _f.version; }
    const std::string& version_public() const { return _f.version_public; }
    const std::string& min_supported() const { return _f.min_supported; }
    const std::string& notes_pt() const { return _f.notes_pt; }
    const std::string& notes_en() const { return _f.notes_en; }
    const std::string& installer_url() const { return _f.installer_url; }
    const std::string& installer_sha256() const { return _f.installer_sha256; }
    const std::string& published_at() const { return _f.published_at; }

    // English notes for a code starting with "en" (any case), else Portuguese;
    // each falls back to the other language when empty.
    const std::string& notes_for(std::optional<std::string_view> lang) const;

private:
    Fields _f;
};

// One address of the update check as our own parse reads it: the manifest's,
// the installer's and every redirect's.
struct UpdateAddress {
    std::string scheme;       // lower case
    std::string host;         // lower case; an IPv6 address keeps its brackets
    std::optional<int> port;  // when the address names one
};

// Which addresses the check and the download may contact. The shipped rule is
// `https_only`; a caller that trusts other hosts (a staging server, a test's
// loopback server) passes its own.
using AddressPolicy = std::function<bool(const UpdateAddress&)>;
bool https_only(const UpdateAddress& address);

// Our own strict reading of an absolute address (the one the policy sees):
// absent for blanks, control characters or backslashes anywhere, a host that
// is not a plain name, IPv4 or bracketed IPv6 address, text between "]" and
// the port ("[::1]junk"), or a port that is not 1…65535 in digits.
std::optional<UpdateAddress> parse_update_address(std::string_view url);

// "Velmora/" + VERSION.
std::string user_agent();

// Steps after the transport: the body of latest.json to a release.
LatestRelease parse_manifest(std::string_view body);

// The project's release public key built into this program (the uncompressed
// P-256 point, 65 bytes); empty when the build was given none.
std::vector<unsigned char> built_in_release_key();

// Throws UpdateSignatureError unless `signature_file` (the text of
// latest.json.sig: r ‖ s in Base64) is `release_key`'s ECDSA P-256 / SHA-256
// signature over the exact bytes of `manifest`.
void verify_manifest_signature(std::string_view manifest, std::optional<std::string_view> signature_file,
                               const std::vector<unsigned char>& release_key);

// Decides whether a manifest's bytes may be read, given the text of its
// signature file (absent when the host has none); throws to refuse. The
// shipped rule is the built-in release key's signature.
using ManifestVerifier = std::function<void(std::string_view manifest, std::optional<std::string_view> signature)>;
ManifestVerifier signed_by(std::vector<unsigned char> release_key);

// Reads the manifest at `url` and its signature at `url` + ".sig" (each, like
// every redirect, must pass `allowed`), and returns the release only when
// `verify` accepts them.
LatestRelease fetch_latest(std::string_view url, double timeout_sec = 12.0,
                           platform::HttpClient& http = platform::default_http_client(),
                           const AddressPolicy& allowed = https_only,
                           const ManifestVerifier& verify = signed_by(built_in_release_key()));

bool is_update_available(std::string_view current, const LatestRelease& latest);
bool is_below_min_supported(std::string_view current, const LatestRelease& latest);

// Called after every 256 KiB chunk on the downloading thread; `total_bytes` is
// absent when the server sends no usable length.
using DownloadProgressFn = std::function<void(std::uint64_t done_bytes, std::optional<std::uint64_t> total_bytes)>;

// The installer's file name in the download folder, from the URL's path.
std::string installer_file_name(std::string_view installer_url);

// Downloads the installer into `dest_dir` (else the system's temporary
// folder) through "<name>.part", verifies its SHA-256 and returns the final
// path. Nothing is left behind on failure.
std::filesystem::path download_installer(const LatestRelease& release,
                                         const std::optional<std::filesystem::path>& dest_dir = std::nullopt,
                                         const DownloadProgressFn& on_progress = {}, double timeout_sec = 120.0,
                                         platform::HttpClient& http = platform::default_http_client(),
                                         const AddressPolicy& allowed = https_only);

}  // namespace velmora::update
