// The body of an upload: multipart/form-data as browsers and the client's FormData send it (text
// fields, then the file part under the empty field name), or the raw bytes with their headers.
#pragma once

#include "../core/http.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend::storage {

struct BadUpload : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Part {
  std::string name;                     // the field name of Content-Disposition
  std::optional<std::string> filename;  // present for file parts
  std::string content_type;             // empty when the part gave none
  std::string_view body;                // a view into the request body
};

// The boundary parameter of a multipart Content-Type, or nullopt when the type is not
// multipart/form-data or names no usable boundary.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Splits a multipart body. Throws BadUpload when it is malformed (no opening or closing delimiter,
// a part without Content-Disposition form-data, headers without their blank line).
std::vector<Part> parse_multipart(std::string_view body, std::string_view boundary);

// What an upload stores.
struct Upload {
  std::string_view data;
  std::string content_type;   // as stored and served: never empty
  std::string cache_control;  // e.g. "max-age=3600"
  Json user_metadata = nullptr;
};

// Reads an upload request. For multipart, the file part is the one with the empty name (or the
// first with a filename); its own type is the object's type. A raw body takes the request's
// Content-Type. `cacheControl` in seconds becomes "max-age=N".
Upload read_upload(const Request& req);

// A part of a multipart body kept in a file: its headers read, its body a range of the file.
struct FilePart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::uint64_t offset = 0, length = 0;
};

// Splits a multipart body held in the file `fd` of `size` bytes, reading it a piece at a time
// (never the whole body at once). Same rules and refusals as parse_multipart.
std::vector<FilePart> scan_multipart_file(int fd, std::uint64_t size, std::string_view boundary);

// What an upload held in a file stores: a range of that file and the same fields as Upload.
struct FileUpload {
  std::uint64_t offset = 0, length = 0;
  std::string content_type;
  std::string cache_control;
  Json user_metadata = nullptr;
};

// read_upload for a request whose body the front door wrote to the file `fd` of `size` bytes.
FileUpload read_upload_file(const Request& req, int fd, std::uint64_t size);

// The media type without parameters, lower-cased ("Image/PNG; x=1" -> "image/png").
std::string media_type(std::string_view content_type);

// Whether `type` is allowed by a bucket's list (exact types or "image/*"); an empty list allows all.
bool type_allowed(std::string_view type, const std::vector<std::string>& allowed);

}  // namespace kavix::backend::storage
