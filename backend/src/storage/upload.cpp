/*
 * Works out what an upload request carries: the file's bytes, its content type, its cache
 * directives and the user's metadata. One path reads a body held in memory, the other a body lying
 * in an open file, where it answers an offset and a length instead of the bytes. Both first ask
 * whether the Content-Type names a usable multipart boundary; if so the body is split into parts
 * and the file and text fields are picked among them, otherwise the whole body is the file and the
 * headers supply the rest. Malformed input ends in BadUpload, a failed read in a plain
 * runtime_error. The functions share no state, but the two paths apply the same choice of parts,
 * so a change to it belongs in both.
 */
#include "upload.hpp"

#include "../core/request.hpp"
#include "../core/text.hpp"

#include <boost/beast/core/detail/base64.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <stdexcept>

namespace kavix::backend::storage {

namespace {

using text::lower;
using text::trim;

// Parameters of a header value "value; a=b; c=\"d\"", names lower-cased. Quoted strings may hold
// ';' and backslash escapes.
struct HeaderValue {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;
  // Names were lower-cased on parsing, so callers must ask in lower case. Of a repeated parameter
  // the first one counts.
  std::optional<std::string> param(std::string_view name) const {
    for (const auto& [k, v] : params)
      if (k == name) return v;
    return std::nullopt;
  }
};

// Parameter values keep their case, which a boundary needs because it is matched byte for byte
// against the body. For example, form-data; name="a;b"; x gives the value form-data and the single
// parameter name = a;b, as x has no '=' and is skipped.
HeaderValue parse_header_value(std::string_view s) {
  HeaderValue out;
  std::size_t i = s.find(';');
  out.value = lower(trim(s.substr(0, i)));
  while (i != std::string_view::npos && i < s.size()) {
    ++i;  // past ';'
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t eq = s.find_first_of("=;", i);
    if (eq == std::string_view::npos || s[eq] == ';') {
      i = eq;
      continue;
    }
    std::string key = lower(trim(s.substr(i, eq - i)));
    std::string val;
    i = eq + 1;
    if (i < s.size() && s[i] == '"') {
      ++i;
      // A quote that is never closed runs to the end of the text instead of failing.
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        val += s[i++];
      }
      if (i < s.size()) ++i;  // closing quote
      // Anything between the closing quote and the next ';' is dropped; with no further ';' this
      // gives npos, which ends the outer loop.
      i = s.find(';', i);
    } else {
      std::size_t end = s.find(';', i);
      val = std::string(trim(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
      i = end;
    }
    out.params.emplace_back(std::move(key), std::move(val));
  }
  return out;
}

// "3600" -> "max-age=3600"; a full directive list from a raw upload is kept when it is plain.
std::string cache_control_of(std::string_view v) {
  v = trim(v);
  if (v.empty()) return "max-age=3600";
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) && v.size() <= 10)
    return "max-age=" + std::string(v);
  // Only these characters pass, so no line break or quote can reach the returned directive.
  // "no-cache, max-age=0" is kept, while "max-age=60; x" holds a ';' and becomes the default hour.
  bool plain = v.size() <= 200 && std::all_of(v.begin(), v.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) || c == '=' || c == '-' || c == ',' || c == ' ';
               });
  return plain ? std::string(v) : "max-age=3600";
}

// A Content-Type as stored: something a browser can be given back. Anything with control
// characters or without a slash falls back to a neutral type.
std::string stored_type(std::string_view v, std::string_view fallback) {
  v = trim(v);
  if (v.empty() || v.size() > 255 || v.find('/') == std::string_view::npos) return std::string(fallback);
  for (unsigned char c : v)
    if (c < 0x20 || c >= 0x7F) return std::string(fallback);
  return std::string(v);
}

// Empty text means no metadata and gives a JSON null, but the literal text null is refused like an
// array or a number, since only an object passes.
Json parse_metadata(std::string_view text) {
  if (text.empty()) return nullptr;
  try {
    Json j = Json::parse(text);
    if (!j.is_object()) throw BadUpload("Los metadatos deben ser un objeto JSON.");
    return j;
  } catch (const Json::parse_error&) {
    throw BadUpload("Los metadatos no son JSON válido.");
  }
}

// The headers of one part: its field name, file name and type. Throws BadUpload unless it has a
// form-data Content-Disposition with a name.
void read_part_headers(std::string_view heads, std::string& name, std::optional<std::string>& filename,
                       std::string& content_type) {
  bool disposition = false;
  while (!heads.empty()) {
    std::size_t eol = heads.find("\r\n");
    std::string_view line = heads.substr(0, eol);
    heads = eol == std::string_view::npos ? std::string_view() : heads.substr(eol + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) throw BadUpload("Cabecera de parte multipart mal formada.");
    std::string hname = lower(trim(line.substr(0, colon)));
    std::string_view hval = trim(line.substr(colon + 1));
    if (hname == "content-disposition") {
      auto hv = parse_header_value(hval);
      if (hv.value != "form-data") throw BadUpload("Parte multipart sin form-data.");
      auto n = hv.param("name");
      // Only a missing name is refused. An empty one (name="") passes, because that is the name
      // under which the readers below first look for the file.
      if (!n) throw BadUpload("Parte multipart sin nombre de campo.");
      name = *n;
      filename = hv.param("filename");
      disposition = true;
    } else if (hname == "content-type") {
      content_type = std::string(hval);
    }
  }
  if (!disposition) throw BadUpload("Parte multipart sin Content-Disposition.");
}

// The user metadata of a raw upload, from its x-metadata header (base64 JSON).
Json raw_metadata(const Request& req) {
  std::string meta = header(req, "x-metadata");
  if (meta.empty()) return nullptr;
  std::string decoded(boost::beast::detail::base64::decoded_size(meta.size()), '\0');
  auto [written, read] = boost::beast::detail::base64::decode(decoded.data(), meta.data(), meta.size());
  // Decoding stops at the first character outside the base64 alphabet, and what remains may only
  // be '=' padding. "e30=" stops after 3 characters with "{}" decoded and passes; "e30*" is
  // refused.
  if (read != meta.size() && meta.find_first_not_of("=", read) != std::string::npos)
    throw BadUpload("Los metadatos no son base64 válido.");
  decoded.resize(written);
  return parse_metadata(decoded);
}

// Reads exactly `n` bytes at `offset`, fewer only at the end of the file.
std::string read_at(int fd, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  // One pread may deliver less than asked, so it is repeated until n bytes are in or the file
  // ends. It takes its own offset and leaves the descriptor's file position alone.
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::runtime_error("cannot read the upload");
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

}  // namespace

// A boundary that is missing, empty, longer than 70 bytes or not printable ASCII also gives
// nullopt, and the readers then treat the whole body as a raw upload rather than failing.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
  auto hv = parse_header_value(content_type);
  if (hv.value != "multipart/form-data") return std::nullopt;
  auto b = hv.param("boundary");
  if (!b || b->empty() || b->size() > 70) return std::nullopt;
  for (unsigned char c : *b)
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
  return b;
}

// Each turn of the loop starts with pos on the "--" of a delimiter. Text before the first
// delimiter and after the closing one is ignored. The only return is at a closing delimiter, so a
// body cut short throws instead of giving a partial list.
std::vector<Part> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delim = "--" + std::string(boundary);
  std::vector<Part> parts;
  // The first delimiter may follow a preamble; it starts the body or a line.
  std::size_t pos;
  if (body.substr(0, delim.size()) == delim) {
    pos = 0;
  } else {
    pos = body.find("\r\n" + delim);
    if (pos == std::string_view::npos) throw BadUpload("Cuerpo multipart sin delimitador.");
    pos += 2;
  }
  const std::string next = "\r\n" + delim;
  for (;;) {
    pos += delim.size();
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    // Transport padding, then the line break that ends the delimiter line.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // The search also stops at a line that merely begins with the delimiter: with boundary "b", a
    // line "--bc" is refused here. A client must pick a boundary that starts no line of its
    // content.
    if (body.substr(pos, 2) != "\r\n") throw BadUpload("Delimitador multipart mal formado.");
    pos += 2;
    std::size_t head_end = body.find("\r\n\r\n", pos);
    std::size_t end = body.find(next, pos);
    if (end == std::string_view::npos) throw BadUpload("Cuerpo multipart sin cierre.");
    Part part;
    if (body.substr(pos, 2) == "\r\n") {
      // This value lies before pos, so the call below passes an empty view instead of a negative
      // length, and read_part_headers then refuses the part for lacking a Content-Disposition.
      head_end = pos - 2;  // no headers at all
    } else if (head_end == std::string_view::npos || head_end > end) {
      throw BadUpload("Cabeceras de parte multipart sin terminar.");
    }
    read_part_headers(head_end >= pos ? body.substr(pos, head_end - pos) : std::string_view(), part.name, part.filename,
                      part.content_type);
    std::size_t data = head_end + 4;
    part.body = body.substr(data, end - data);
    parts.push_back(std::move(part));
    pos = end + 2;
  }
}

Upload read_upload(const Request& req) {
  Upload up;
  const std::string ctype = header(req, http::field::content_type);
  if (auto boundary = multipart_boundary(ctype)) {
    auto parts = parse_multipart(req.body(), *boundary);
    const Part* file = nullptr;
    std::string cache;
    for (const auto& p : parts) {
      // The first part with an empty name is the file. Of a repeated text field the last one
      // counts, and other names are ignored.
      if (p.name.empty() && !file)
        file = &p;
      else if (p.name == "cacheControl")
        cache = std::string(p.body);
      else if (p.name == "metadata")
        up.user_metadata = parse_metadata(p.body);
    }
    // Without an unnamed part, the first one that carries a filename parameter is taken, whatever
    // its field is called.
    if (!file)
      for (const auto& p : parts)
        if (p.filename && !file) file = &p;
    if (!file) throw BadUpload("La subida no contiene ningún archivo.");
    up.data = file->body;
    up.content_type = stored_type(file->content_type, "application/octet-stream");
    // A non-empty cacheControl field outranks the request's own Cache-Control header.
    up.cache_control = cache_control_of(cache.empty() ? header(req, http::field::cache_control) : cache);
    return up;
  }
  up.data = req.body();
  up.content_type = stored_type(ctype, "text/plain;charset=UTF-8");
  up.cache_control = cache_control_of(header(req, http::field::cache_control));
  // Only a raw upload looks at x-metadata; a form brings its metadata as a field.
  up.user_metadata = raw_metadata(req);
  return up;
}

std::vector<FilePart> scan_multipart_file(int fd, std::uint64_t size, std::string_view boundary) {
  const std::string delim = "--" + std::string(boundary);
  const std::string next = "\r\n" + delim;
  // Where each delimiter ("--" and the boundary) starts: at the very start of the body, or after a
  // line break. The file is searched a piece at a time, each piece overlapping the previous one by
  // less than a delimiter, so a delimiter split between two pieces is still found once.
  std::vector<std::uint64_t> delims;
  // The search below looks for the delimiter with a line break before it, so one at byte 0 has to
  // be tested apart.
  if (read_at(fd, 0, delim.size()) == delim) delims.push_back(0);
  constexpr std::size_t kPiece = 1 << 20;
  const std::boyer_moore_horspool_searcher searcher(next.begin(), next.end());
  std::string piece;
  for (std::uint64_t at = 0; at < size;) {
    piece = read_at(fd, at, kPiece);
    if (piece.empty()) break;
    for (auto it = piece.cbegin();;) {
      auto found = std::search(it, piece.cend(), searcher);
      if (found == piece.cend()) break;
      // The match starts at the line break; adding 2 records the position of the "--" itself.
      delims.push_back(at + static_cast<std::uint64_t>(found - piece.cbegin()) + 2);
      it = found + static_cast<std::ptrdiff_t>(next.size());
    }
    if (at + piece.size() >= size) break;
    // With a 10-character boundary, next is 14 bytes and consecutive pieces share 13. A delimiter
    // cut by the end of a piece is whole in the following one, and none fits inside the shared
    // bytes, so none is found twice.
    at += piece.size() - (next.size() - 1);
  }
  // The loop below takes delims[k + 1] as the end of part k, so it relies on ascending positions
  // without repeats.
  std::sort(delims.begin(), delims.end());
  delims.erase(std::unique(delims.begin(), delims.end()), delims.end());
  if (delims.empty()) throw BadUpload("Cuerpo multipart sin delimitador.");

  constexpr std::size_t kMaxHeaders = std::size_t{16} * 1024;
  std::vector<FilePart> parts;
  for (std::size_t k = 0;; ++k) {
    std::uint64_t pos = delims[k] + delim.size();
    // Padding and headers must fit in this one read; if the blank line that ends the headers lies
    // beyond it, the part is refused.
    std::string head = read_at(fd, pos, kMaxHeaders + 4);
    if (head.substr(0, 2) == "--") return parts;  // closing delimiter
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
    if (head.substr(i, 2) != "\r\n") throw BadUpload("Delimitador multipart mal formado.");
    i += 2;
    // This must come before delims[k + 1] is read: a last delimiter that is not the closing one
    // has no successor.
    if (k + 1 >= delims.size()) throw BadUpload("Cuerpo multipart sin cierre.");
    const std::uint64_t end = delims[k + 1] - 2;  // where "\r\n--boundary" of the next one begins
    FilePart part;
    std::size_t head_end;
    if (head.substr(i, 2) == "\r\n") {
      head_end = i - 2;  // no headers at all
    } else {
      head_end = head.find("\r\n\r\n", i);
      // head_end counts from pos while end is a position in the file. A blank line found past end
      // belongs to the content or to a later part, not to these headers.
      if (head_end == std::string::npos || pos + head_end > end)
        throw BadUpload("Cabeceras de parte multipart sin terminar.");
    }
    read_part_headers(head_end >= i ? std::string_view(head).substr(i, head_end - i) : std::string_view(), part.name,
                      part.filename, part.content_type);
    // With boundary "b", one part whose only header is the 39-byte Content-Disposition: form-data;
    // name="" and the content "hi", the delimiters are at 0 and 52. So pos is 3, head_end 41, the
    // offset 48, end 50 and the length 2.
    part.offset = pos + head_end + 4;
    // The break that completes the blank line may be the same one that opens the next delimiter.
    // The offset is then two past end, and the unsigned subtraction below would wrap to a huge
    // length.
    if (part.offset > end) throw BadUpload("Cabeceras de parte multipart sin terminar.");
    part.length = end - part.offset;
    parts.push_back(std::move(part));
  }
}

FileUpload read_upload_file(const Request& req, int fd, std::uint64_t size) {
  FileUpload up;
  const std::string ctype = header(req, http::field::content_type);
  if (auto boundary = multipart_boundary(ctype)) {
    const auto parts = scan_multipart_file(fd, size, *boundary);
    const FilePart* file = nullptr;
    std::string cache;
    // Text fields are small; a field too large to be one is not read.
    constexpr std::uint64_t kMaxField = std::uint64_t{64} * 1024;
    // Called only for cacheControl and metadata, so the limit does not touch the file part, whose
    // content is never gathered in memory here.
    auto text_of = [&](const FilePart& p) {
      if (p.length > kMaxField) throw BadUpload("Un campo de la subida es demasiado grande.");
      return read_at(fd, p.offset, static_cast<std::size_t>(p.length));
    };
    for (const auto& p : parts) {
      if (p.name.empty() && !file)
        file = &p;
      else if (p.name == "cacheControl")
        cache = text_of(p);
      else if (p.name == "metadata")
        up.user_metadata = parse_metadata(text_of(p));
    }
    if (!file)
      for (const auto& p : parts)
        if (p.filename && !file) file = &p;
    if (!file) throw BadUpload("La subida no contiene ningún archivo.");
    up.offset = file->offset;
    up.length = file->length;
    up.content_type = stored_type(file->content_type, "application/octet-stream");
    up.cache_control = cache_control_of(cache.empty() ? header(req, http::field::cache_control) : cache);
    return up;
  }
  // A raw body is the file from first byte to last, so the descriptor is not read at all.
  up.offset = 0;
  up.length = size;
  up.content_type = stored_type(ctype, "text/plain;charset=UTF-8");
  up.cache_control = cache_control_of(header(req, http::field::cache_control));
  up.user_metadata = raw_metadata(req);
  return up;
}

std::string media_type(std::string_view content_type) { return parse_header_value(content_type).value; }

// An empty list allows every type. Parameters are cut from the type but not from the entries, so
// an entry has to be a bare type such as text/plain.
bool type_allowed(std::string_view type, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  std::string t = media_type(type);
  for (const auto& a : allowed) {
    std::string want = lower(trim(a));
    if (want == t || want == "*/*") return true;
    if (want.size() > 2 && want.substr(want.size() - 2) == "/*" &&
        t.substr(0, want.size() - 1) == want.substr(0, want.size() - 1))
      return true;
  }
  return false;
}

}  // namespace kavix::backend::storage
