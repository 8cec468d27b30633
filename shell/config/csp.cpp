/*
 * Builds the content security policy in two stages. csp_directives() makes the configured list
 * from the backend and media origins; build_csp_header() copies that list for one HTML answer,
 * fills the document's nonce placeholders, adds the matching nonces and hashes, and joins
 * everything into one value. The rewritten document must be the one that is sent, or its nonces
 * will not match the policy.
 */
#include "config/csp.hpp"

#include "src/platform/platform.hpp"

namespace kavix {

namespace {
// "http://h:p" -> "ws://h:p", "https://h" -> "wss://h".
std::string websocket_origin(std::string_view origin) {
  const bool secure = origin.starts_with("https://");
  return (secure ? "wss://" : "ws://") + std::string(origin.substr(origin.find("://") + 3));
}
}  // namespace

Directives csp_directives(std::string_view backend_origin, std::string_view media_domain,
                          std::string_view local_media_origin) {
  const std::string backend(backend_origin);
  const std::string media(media_domain);
  // The media servers are reached over TLS only, whatever the backend's scheme; a local media
  // server for development is named by its own origin.
  std::string connect = "'self' ipc: http://ipc.localhost " + backend + " " + websocket_origin(backend) +
                        " https://*." + media + " wss://*." + media;
  if (!local_media_origin.empty())
    connect += " " + std::string(local_media_origin) + " " + websocket_origin(local_media_origin);
  return {
      {"default-src", "'self'"},
      {"connect-src", connect},
      {"font-src", "'self' data:"},
      {"img-src", "'self' data: blob: " + backend},
      {"media-src", "'self' blob: mediastream: " + backend},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
}

namespace {

// Replaces each placeholder with its own random number and returns the nonce sources made.
std::vector<std::string> fill_nonces(std::string& document, std::string_view placeholder) {
  std::vector<std::string> sources;
  for (std::size_t at = document.find(placeholder); at != std::string::npos; at = document.find(placeholder, at)) {
    const std::string n = std::to_string(platform::random_u64());
    document.replace(at, placeholder.size(), n);
    // Resumes the search behind the inserted digits; each occurrence gets its own number and its
    // own source.
    at += n.size();
    sources.push_back("'nonce-" + n + "'");
  }
  return sources;
}

// Compares whole space-separated tokens, so a source that is merely part of a longer one does not
// count.
bool has_source(std::string_view sources, std::string_view one) {
  std::size_t i = 0;
  while (i <= sources.size()) {
    std::size_t j = sources.find(' ', i);
    if (j == std::string_view::npos) j = sources.size();
    if (sources.substr(i, j - i) == one) return true;
    i = j + 1;
  }
  return false;
}

void extend(Directives& map, const std::string& name, const std::vector<std::string>& nonces,
            const std::vector<std::string_view>& hashes) {
  // Leaving the directive untouched matters for style-src: browsers ignore 'unsafe-inline' once a
  // nonce or hash is listed, so adding one switches off unlisted inline styles.
  if (nonces.empty() && hashes.empty()) return;
  std::string* sources = nullptr;
  for (auto& [n, s] : map)
    if (n == name) sources = &s;
  // The pointer is taken from the new element after any reallocation, so it stays valid for the
  // additions below.
  if (!sources) sources = &map.emplace_back(name, "").second;
  auto add = [&](std::string_view src) {
    if (!sources->empty()) *sources += ' ';
    *sources += src;
  };
  if (!has_source(*sources, "'self'")) add("'self'");
  for (auto& n : nonces) add(n);
  for (auto h : hashes) add(h);
}

}  // namespace

std::string build_csp_header(const Directives& configured, const std::vector<HashSource>& hashes,
                             std::string& document) {
  // Works on a copy, so one answer's nonces never reach the configured list or the next answer.
  Directives map = configured;
  std::vector<std::string_view> scripts, styles;
  for (auto& h : hashes) (h.kind == HashSource::Script ? scripts : styles).push_back(h.value);
  extend(map, "script-src", fill_nonces(document, kScriptNoncePlaceholder), scripts);
  extend(map, "style-src", fill_nonces(document, kStyleNoncePlaceholder), styles);
  std::string out;
  for (auto& [name, sources] : map) {
    if (!out.empty()) out += "; ";
    out += name + " " + sources;
  }
  return out;
}

}  // namespace kavix
