/*
 * Turns a request URL into a response built from the embedded assets. serve_asset() normalizes the
 * URL with request_path() and key_form(), tries a few candidate keys in order, and picks the
 * content type from the requested path and the body. An HTML body is also made valid UTF-8 and
 * given its security policy, either as a response header or as a meta element inserted by
 * with_policy_element(). The policy has to be built before the body is stored, because building it
 * rewrites the nonces in the text.
 */
#include "config/serve.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kavix {

namespace {

// Returns -1 for a character that is not a hex digit, which percent_decode() uses to reject an
// escape.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    // An incomplete or invalid escape is copied as it stands: "%41" becomes "A", while "%4" and
    // "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex(s[i + 1])) >= 0 && (lo = hex(s[i + 2])) >= 0) {
      raw += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      raw += s[i];
    }
  }
  return raw;
}

std::string utf8_lossy(std::string_view raw) {
  // GLib substitutes the replacement character for invalid bytes and returns a new string that
  // must be released with g_free.
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Rebuilds the path with one leading slash and no empty segments, the form of the table's keys:
// "a//b/" becomes "/a/b". A path without segments becomes "/".
std::string key_form(std::string_view path) {
  std::string key;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) {
      key += '/';
      key.append(path.substr(i, j - i));
    }
    i = j + 1;
  }
  return key.empty() ? "/" : key;
}

std::string extension_of(std::string_view path) {
  // Only the last segment counts, so the dot in "v1.2/readme" does not produce an extension.
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(last.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool starts(std::span<const std::uint8_t> c, std::string_view sig, std::size_t at = 0) {
  // The length check comes first, so content shorter than the signature is a mismatch and memcmp
  // stays within the data.
  return c.size() >= at + sig.size() && std::memcmp(c.data() + at, sig.data(), sig.size()) == 0;
}

bool looks_like_html(std::span<const std::uint8_t> c) {
  std::size_t i = 0;
  if (starts(c, "\xEF\xBB\xBF")) i = 3;
  while (i < c.size() && std::isspace(c[i])) ++i;
  std::string head;
  // 14 characters are just enough to hold "<!doctype html", the longer of the two prefixes.
  for (std::size_t j = i; j < c.size() && head.size() < 14; ++j) head += static_cast<char>(std::tolower(c[j]));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// Known file signatures; empty when none matches.
std::string sniff(std::span<const std::uint8_t> c) {
  if (starts(c, "wOFF") || starts(c, "wOF2")) return "application/font-woff";
  if (starts(c, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts(c, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(c, "GIF87a") || starts(c, "GIF89a")) return "image/gif";
  // RIFF is a container shared by several formats, so the type name at offset 8 has to match too.
  if (starts(c, "RIFF") && starts(c, "WEBP", 8)) return "image/webp";
  if (starts(c, "%PDF-")) return "application/pdf";
  if (starts(c, "OTTO")) return "font/otf";
  // The explicit length is needed because the signature contains zero bytes; built from the bare
  // literal, the view would be empty and match any content.
  if (starts(c, std::string_view("\x00\x01\x00\x00\x00", 5))) return "font/ttf";
  if (starts(c, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (starts(c, "ftyp", 4)) return "video/mp4";
  if (starts(c, "PK\x03\x04")) return "application/zip";
  if (looks_like_html(c)) return "text/html";
  return {};
}

}  // namespace

std::string request_path(std::string_view url, std::string_view origin) {
  // When neither mark is present both finds give npos and the whole URL is kept. Cutting before
  // decoding keeps an escaped "%3F" as part of the path. After the origin, "/a%20b/?x=1" ends up
  // as "a b".
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  if (url.starts_with(origin)) url.remove_prefix(origin.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(url));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  const std::string ext = extension_of(path);
  static const std::pair<std::string_view, std::string_view> text_types[] = {
      {"html", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},
      {"less", "text/css"},         {"sass", "text/css"},
      {"styl", "text/css"},         {"csv", "text/csv"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"svg", "image/svg+xml"},     {"txt", "text/plain"},
  };
  // A listed extension decides alone; the content is examined only when none matches.
  for (auto& [e, t] : text_types)
    if (ext == e) return std::string(t);
  if (std::string s = sniff(content); !s.empty() && s != "text/plain") return s;
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "bin" || ext.empty()) return "application/octet-stream";
  // Any other extension whose content was not recognized falls back to HTML.
  return "text/html";
}

std::string with_policy_element(std::string_view document, std::string_view policy) {
  std::string escaped;
  // The policy goes inside a double-quoted attribute, so these characters must be escaped; the
  // single quotes around CSP sources can stay.
  for (char ch : policy) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += ch;
    }
  }
  const std::string element = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped + "\">";
  // The first "<head" start tag (case-insensitive, not "<header").
  std::size_t at = std::string_view::npos;
  for (std::size_t i = document.find('<'); i != std::string_view::npos; i = document.find('<', i + 1)) {
    if (i + 5 > document.size()) break;
    std::string tag;
    for (std::size_t j = i + 1; j < i + 5; ++j)
      tag += static_cast<char>(std::tolower(static_cast<unsigned char>(document[j])));
    // The character after "head" tells "<head>" and "<head lang=...>" apart from "<header>".
    const char next = i + 5 < document.size() ? document[i + 5] : '\0';
    if (tag == "head" && (next == '>' || std::isspace(static_cast<unsigned char>(next)))) {
      // If the tag is never closed, the position stays npos and the branch for a missing head tag
      // applies.
      at = document.find('>', i);
      if (at != std::string_view::npos) ++at;
      break;
    }
  }
  std::string out;
  out.reserve(document.size() + element.size());
  if (at == std::string_view::npos) {
    // No head start tag: before the content, after a doctype when there is one.
    std::size_t start = 0;
    std::string head;
    // 9 is the length of "<!doctype". Inserting after the doctype rather than before it keeps the
    // browser out of quirks mode.
    for (std::size_t j = 0; j < document.size() && head.size() < 9; ++j)
      head += static_cast<char>(std::tolower(static_cast<unsigned char>(document[j])));
    if (head.starts_with("<!doctype"))
      start = document.find('>') == std::string_view::npos ? 0 : document.find('>') + 1;
    at = start;
  }
  out.append(document.substr(0, at));
  out += element;
  out.append(document.substr(at));
  return out;
}

AssetResponse serve_asset(const AssetDescriptor& assets, const Directives& csp, std::string_view url,
                          std::string_view origin, PolicyPlacement placement) {
  const std::string path = request_path(url, origin);
  const std::string key = key_form(path);
  // For "docs" the order is /docs, /docs.html, /docs/index.html, /index.html. The last entry lets
  // page routes without a file of their own load the main document.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  AssetResponse r;
  std::string served;
  for (auto& c : candidates) {
    if (auto bytes = assets.get(c)) {
      r.body = std::move(*bytes);
      served = c;
      break;
    }
  }
  // Reached only when /index.html also could not be found or decoded.
  if (served.empty()) {
    r.status = 500;
    r.content_type = "text/plain";
    const std::string msg = "asset not found: " + path;
    r.body.assign(msg.begin(), msg.end());
    return r;
  }
  std::string csp_value;
  if (served.ends_with(".html")) {
    std::string text = utf8_lossy({reinterpret_cast<const char*>(r.body.data()), r.body.size()});
    csp_value = build_csp_header(csp, assets.page_hashes(served), text);
    if (placement == PolicyPlacement::Document) {
      text = with_policy_element(text, csp_value);
      // An emptied value suppresses the header below, so the policy is carried in one place only.
      csp_value.clear();
    }
    r.body.assign(text.begin(), text.end());
  }
  // Uses the requested path, not the candidate served: a route such as "about" answered by
  // /index.html has no extension and is typed by its content.
  r.content_type = content_type_for(path, r.body);
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (!csp_value.empty()) r.headers.emplace_back("Content-Security-Policy", csp_value);
  return r;
}

}  // namespace kavix
