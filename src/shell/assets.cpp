// Serving the bundled pages: lookup with the main page as the fallback, Brotli
// inflation on request, content types, and the pages' security policy.
#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/decode.h>

#include "shell/shell.hpp"
#include "shell/worker_policy.hpp"

namespace zv::shell {

namespace {

const AssetEntry* find(const AssetTable& table, std::string_view path) {
  for (const auto& e : table.entries)
    if (e.path == path) return &e;
  return nullptr;
}

Result<std::string> inflate(const AssetEntry& e) {
  std::string out(e.size, '\0');
  std::size_t got = out.size();
  if (BrotliDecoderDecompress(e.brotli_size, e.brotli, &got,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      got != e.size)
    return fail("The bundled file " + std::string(e.path) + " is damaged.");
  return out;
}

}  // namespace

Result<Asset> load_asset(const AssetTable& table, std::string_view request) {
  auto path = request.substr(0, request.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const AssetEntry* e = find(table, path);
  if (!e) e = find(table, "/index.html");
  if (!e) return fail("The bundle has no main page.");
  auto bytes = inflate(*e);
  if (!bytes) return bytes.error();
  return Asset{std::string(e->path), mime_for(e->path), std::move(*bytes)};
}

std::string mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".gif", "image/gif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto [e, t] : kTypes)
      if (e == ext) return std::string(t);
  }
  return "application/octet-stream";
}

std::string content_security_policy(const AssetTable& table) {
  // Module scripts and the script worker come from our own origin; inline
  // scripts run only when the bundle declared them. Styles are set inline by
  // the components. The pages talk to the core over loopback WebSocket and
  // load broker logos and update notes from the web.
  std::string scripts = "'self'";
  for (auto h : table.script_hashes) scripts += " '" + std::string(h) + "'";
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; font-src 'self' data:;"
         " connect-src 'self' ws://127.0.0.1:* https:; worker-src 'self' blob:;"
         " object-src 'none'; base-uri 'self'";
}

std::string with_policy(std::string_view html, std::string_view policy) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  meta += policy;
  meta += "\">";
  // The policy must come before any script the page names, so it goes right
  // after the opening <head> tag (matched without regard to case).
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto head = lower.find("<head");
  std::string out(html);
  if (head != std::string::npos) {
    auto close = lower.find('>', head);
    if (close != std::string::npos) return out.insert(close + 1, meta);
  }
  return meta + out;
}

std::string_view script_worker_policy() { return kScriptWorkerPolicy; }

bool is_script_worker(std::string_view path) {
  // "/" + the built name: the prefix, a content hash of letters, digits, "_"
  // and "-", and ".js".
  if (!path.starts_with('/')) return false;
  path.remove_prefix(1);
  if (!path.starts_with(kScriptWorkerPrefix) || !path.ends_with(".js")) return false;
  auto hash = path.substr(kScriptWorkerPrefix.size(), path.size() - kScriptWorkerPrefix.size() - 3);
  return !hash.empty() && std::all_of(hash.begin(), hash.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

std::string_view policy_for(std::string_view path, std::string_view page_policy) {
  return is_script_worker(path) ? script_worker_policy() : page_policy;
}

}  // namespace zv::shell
