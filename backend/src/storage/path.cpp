/*
 * Checks and converts the strings that become object names, bucket ids, version ids and file
 * paths. A raw URL part goes through percent_decode first and normalise_name second, so escaped
 * slashes and dots are judged in their decoded form. Refusals come back as nullopt or false,
 * except that version_file throws. The functions share no mutable state and do not touch the disk.
 */
#include "path.hpp"

#include <stdexcept>

namespace kavix::backend::storage {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07;
    else
      return false;
    // The whole sequence must fit before its continuation bytes are read, otherwise the loop below
    // would run past the end of the view.
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Each length has a smallest code point. The bytes C0 AF decode to 0x2F, below 0x80, so this
    // second spelling of '/' is refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%2F" passes and
    // gives 2 * 16 + 15 = 47, a '/'.
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> normalise_name(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxNameBytes) return std::nullopt;
  if (!valid_utf8(raw)) return std::nullopt;
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fail the control
  // character test.
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = raw.find('/', start);
    std::string_view seg = raw.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment covers a leading, doubled or trailing slash: for "a/" the second pass
    // starts at 2, the end of the view, and gets an empty segment.
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(raw);
}

bool valid_bucket_id(std::string_view id) {
  if (id.empty() || id.size() > 63 || id.front() == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return id != "." && id != "..";
}

bool valid_version(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (v[i] != '-') return false;
    } else if (!((v[i] >= '0' && v[i] <= '9') || (v[i] >= 'a' && v[i] <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::filesystem::path version_file(const std::filesystem::path& root, std::string_view bucket,
                                   std::string_view version) {
  if (!valid_bucket_id(bucket) || !valid_version(version)) throw std::invalid_argument("bad object location");
  // The check above must stay ahead of this join, since an absolute component would replace root
  // and ".." would climb out of it.
  return root / std::string(bucket) / std::string(version.substr(0, 2)) / std::string(version);
}

std::string base_name(std::string_view name) {
  auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string attachment_disposition(std::string_view filename) {
  std::string ascii, encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    // A quote or backslash would break the quoted string, and control characters the header.
    // Replacement goes byte by byte, so "é.png" becomes "__.png" here and "%C3%A9.png" in the
    // encoded form.
    bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%';
    ascii += plain ? static_cast<char>(c) : '_';
    bool attr = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (attr) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  if (ascii.empty()) ascii = "download";
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace kavix::backend::storage
