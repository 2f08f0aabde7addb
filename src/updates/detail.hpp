// The update module's inner parts, kept apart so each can be tested alone:
// versions, the manifest, the HTTPS client, the signature check, the download
// progress and the installer's start.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "updates/updates.hpp"

namespace zv::updates::detail {

// ------------------------------------------------------------------ versions

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // dot-separated identifiers
};

std::optional<Version> parse_version(std::string_view text);
// Precedence by major, minor, patch, then the pre-release part, then the build part.
int compare_versions(const Version& a, const Version& b);

// ------------------------------------------------------------------ manifest

std::string percent_encode_version(std::string_view version);
std::string fill_placeholders(std::string address, std::string_view version);
std::vector<std::string> platform_keys();

// Whether the text is an absolute https address with a host.
bool is_https_address(std::string_view address);

// Reads a manifest's fields; the release's platform entry is chosen later.
struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::int64_t> published;
  std::string json;
  // Top-level url/signature or the "platforms" object, as JSON text.
  std::optional<std::string> url, signature;
  std::optional<std::string> platforms_json;
};
Result<Manifest> read_manifest(std::string_view json_text);
Result<FoundUpdate> choose_platform(const Manifest& manifest);

// RFC 3339 date and time, in seconds since 1970 with its offset applied.
Result<std::int64_t> parse_rfc3339(std::string_view text);

// ------------------------------------------------------------------ HTTPS

struct HttpOptions {
  std::chrono::milliseconds timeout{7000};
  std::filesystem::path ca_file;
  std::string accept;
  std::string user_agent;
  std::uint64_t max_body = 0;  // 0: no limit
  // What a refused answer's failure says, beside the bound in bytes; an
  // answer past `max_body` is refused whatever its status, and its bytes are
  // counted as they arrive (after any decompression).
  std::string too_large = "the update package is larger than the {max} bytes this program accepts";
  // Called for each piece of a 2xx body with the announced total; returning
  // false stops the transfer.
  std::function<void(std::size_t piece, std::optional<std::uint64_t> total)> on_piece;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // only for 2xx answers
};

// One GET over https only (redirects too). A failure before any answer names
// the request ("error sending request for url ..."), so the user sees the
// unreachable text; a status outside 2xx is an answer, not a failure.
Result<HttpResponse> https_get(const std::string& url, const HttpOptions& options);

// ------------------------------------------------------------------ signature

// `public_key` is the Base64 of a minisign public key file, `signature` the
// Base64 of a minisign signature file. Checks the key id, the signature over
// the data (or its BLAKE2b-512 hash for prehashed signatures) and the global
// signature over the signature and its trusted comment.
Result<void> verify_minisign(std::string_view data, std::string_view signature,
                             std::string_view public_key);

std::optional<std::string> base64_decode(std::string_view text);

// ------------------------------------------------------------------ download

// Turns received pieces into whole-percent reports: one per change of the
// whole percent, the first piece always reporting.
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  int last_percent = -1;
  // The fraction and the percent to report, or nothing for this piece.
  struct Report {
    float fraction;
    int percent;
  };
  std::optional<Report> piece(std::uint64_t length, std::optional<std::uint64_t> total);
};

// ------------------------------------------------------------------ installer

// Writes the verified package with exclusive creation into a new private
// folder and starts exactly that file, passively, in a session of its own.
// Returns the path that was started.
Result<std::filesystem::path> start_installer(std::string_view package, const UpdaterConfig& config);

// The installer's arguments: passive mode, an update in place, the folder to
// install into and the program to reopen.
std::vector<std::string> installer_args(const UpdaterConfig& config);

}  // namespace zv::updates::detail
