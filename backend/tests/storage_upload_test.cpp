/*
 * Checks how an upload request becomes file bytes plus metadata, from a body held in memory and
 * from one held in a file. The helpers form and request build the input, and BodyFile puts a body
 * on disk behind a descriptor. The in-memory parser is the reference for the file scanner, whose
 * parts carry an offset and a length instead of bytes, so the tests read those ranges back before
 * comparing. Malformed multipart bodies must end in BadUpload on both paths.
 */
#include "../src/storage/upload.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace kavix::backend;
using namespace kavix::backend::storage;

namespace {

// What the client's FormData sends for upload(path, blob): the cache field, then the file part
// under the empty name.
const std::string kBoundary = "----formdata-undici-0123456789";
// The extra text is spliced between the cache field and the file part, so it must consist of whole
// parts, each opening with the delimiter line and ending in CRLF.
std::string form(std::string_view file, std::string_view type, std::string_view extra = "") {
  std::string b = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n";
  b += extra;
  b += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: ";
  b += type;
  b += "\r\n\r\n";
  b += file;
  // The CRLF before the closing delimiter belongs to the delimiter, not to the file: form("bytes",
  // ...) must parse back to five bytes.
  b += "\r\n--" + kBoundary + "--\r\n";
  return b;
}

Request request(std::string content_type, std::string body) {
  Request req{http::verb::post, "/object/avatars/a.png", 11};
  // An empty type leaves the header out altogether instead of sending it blank, which is how the
  // default type of a raw upload gets tested.
  if (!content_type.empty()) req.set(http::field::content_type, content_type);
  req.body() = std::move(body);
  // Derives Content-Length from the body, so it has to follow the assignment above.
  req.prepare_payload();
  return req;
}

}  // namespace

TEST(StorageUpload, BoundaryFromContentType) {
  struct Case {
    const char* type;
    const char* boundary;  // nullptr: not multipart
  };
  // The media type and the parameter name match in any letter case. A quoted value may hold a
  // semicolon, while an unquoted one ends there, so "----x; charset=utf-8" gives "----x". An empty
  // boundary counts as none.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; Boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data;boundary=----x; charset=utf-8", "----x"},
      {"multipart/form-data", nullptr},
      {"multipart/form-data; boundary=", nullptr},
      {"multipart/mixed; boundary=abc", nullptr},
      {"image/png", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto b = multipart_boundary(c.type);
    if (c.boundary) {
      // Stops the test here, because the next line dereferences the optional.
      ASSERT_TRUE(b) << c.type;
      EXPECT_EQ(*b, c.boundary);
    } else {
      EXPECT_FALSE(b) << c.type;
    }
  }
}

TEST(StorageUpload, SplitsTheClientForm) {
  // Binary content with CR, LF and a lookalike delimiter line must come through byte for byte.
  const std::string file = std::string("\x89PNG\r\n\x1a\n\0\r\n--", 13) + "----formdata-undici-01234\r\nend";
  // The lookalike line agrees with the real delimiter up to "01234" and then breaks off, so a
  // parser that settled for a partial match would cut the file short.
  auto parts = parse_multipart(form(file, "image/png"), kBoundary);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "cacheControl");
  EXPECT_EQ(parts[0].body, "3600");
  // A missing filename is kept apart from an empty one.
  EXPECT_FALSE(parts[0].filename);
  EXPECT_EQ(parts[1].name, "");
  EXPECT_EQ(parts[1].filename.value_or(""), "blob");
  EXPECT_EQ(parts[1].content_type, "image/png");
  EXPECT_EQ(parts[1].body, file);
}

TEST(StorageUpload, EmptyFileAndPreamble) {
  // Text ahead of the first delimiter is skipped and does not count as a part. With an empty file,
  // the delimiter's own CRLF directly follows the blank line that ends the headers.
  auto parts = parse_multipart("preamble\r\n" + form("", "text/plain"), kBoundary);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].body, "");
}

TEST(StorageUpload, RefusesMalformedBodies) {
  const std::string d = "--" + kBoundary;
  // The cases with name="" rely on an empty field name being valid, as in the client's file part;
  // a disposition with no name at all is refused.
  const std::string cases[] = {
      "",
      "no delimiter at all",
      d + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\ndata",                  // never closed
      d + "\r\nContent-Disposition: form-data; name=\"\"\r\ndata\r\n" + d + "--",       // no blank line
      d + "\r\nContent-Type: text/plain\r\n\r\ndata\r\n" + d + "--",                    // no disposition
      d + "\r\nContent-Disposition: attachment; name=\"\"\r\n\r\ndata\r\n" + d + "--",  // not form-data
      d + "\r\nContent-Disposition: form-data\r\n\r\ndata\r\n" + d + "--",              // no field name
      d + "\r\nbroken header line\r\n\r\ndata\r\n" + d + "--",
      d + "garbage\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n" + d + "--",
  };
  for (const auto& body : cases) EXPECT_THROW(parse_multipart(body, kBoundary), BadUpload) << body;
}

TEST(StorageUpload, ReadsMultipartAndRawUploads) {
  auto meta = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{\"k\":1}\r\n";
  auto req = request("multipart/form-data; boundary=" + kBoundary, form("bytes", "image/webp", meta));
  auto up = read_upload(req);
  EXPECT_EQ(up.data, "bytes");
  EXPECT_EQ(up.content_type, "image/webp");
  // The form field carries bare seconds, which become a max-age directive; the raw upload below
  // hands over a complete Cache-Control header that is kept as it stands.
  EXPECT_EQ(up.cache_control, "max-age=3600");
  EXPECT_EQ(up.user_metadata, Json({{"k", 1}}));

  // A file part without a type is stored as opaque bytes.
  auto untyped =
      request("multipart/form-data; boundary=" + kBoundary,
              "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"f\"\r\n\r\nx\r\n--" +
                  kBoundary + "--");
  EXPECT_EQ(read_upload(untyped).content_type, "application/octet-stream");

  auto raw = request("image/png", "rawbytes");
  raw.set(http::field::cache_control, "max-age=60");
  // A raw upload has no form fields, so its metadata travels in a header as base64 of the JSON
  // text.
  raw.set("x-metadata", "eyJhIjoiYiJ9");  // {"a":"b"}
  auto r = read_upload(raw);
  EXPECT_EQ(r.data, "rawbytes");
  EXPECT_EQ(r.content_type, "image/png");
  EXPECT_EQ(r.cache_control, "max-age=60");
  EXPECT_EQ(r.user_metadata, Json({{"a", "b"}}));

  // A raw body without a type falls back to text, unlike an untyped file part, which falls back to
  // opaque bytes.
  EXPECT_EQ(read_upload(request("", "x")).content_type, "text/plain;charset=UTF-8");
  EXPECT_THROW(read_upload(request("multipart/form-data; boundary=" + kBoundary,
                                   "--" + kBoundary +
                                       "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n1\r\n--" +
                                       kBoundary + "--")),
               BadUpload);  // no file part
}

TEST(StorageUpload, AllowedTypes) {
  // The wildcard covers what follows the slash, so neither "imagex/png" nor a bare "image"
  // matches. Letter case and parameters are ignored, as "IMAGE/JPEG; q=1" shows.
  const std::vector<std::string> images = {"image/*"};
  const std::vector<std::string> logos = {"image/png", "image/jpeg", "image/webp", "image/svg+xml"};
  struct Case {
    const char* type;
    const std::vector<std::string>* allowed;
    bool ok;
  };
  // An empty list means no restriction, not that nothing is allowed.
  const std::vector<std::string> any;
  const Case cases[] = {
      {"image/png", &images, true},  {"IMAGE/JPEG; q=1", &images, true},
      {"text/html", &images, false}, {"imagex/png", &images, false},
      {"image", &images, false},     {"image/svg+xml", &logos, true},
      {"image/gif", &logos, false},  {"application/x-anything", &any, true},
  };
  for (const auto& c : cases) EXPECT_EQ(type_allowed(c.type, *c.allowed), c.ok) << c.type;
}

namespace {

// A body written to a temporary file, open for reading; removed with it.
struct BodyFile {
  std::string path;
  int fd = -1;
  explicit BodyFile(const std::string& body) {
    // mkstemp overwrites the X's in place, so this must be a writable array, and the path is
    // copied from it afterwards.
    char name[] = "/tmp/kavix-upload-XXXXXX";
    fd = ::mkstemp(name);
    path = name;
    std::size_t done = 0;
    while (done < body.size()) done += static_cast<std::size_t>(::write(fd, body.data() + done, body.size() - done));
  }
  ~BodyFile() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  std::string range(std::uint64_t offset, std::uint64_t length) const {
    std::string out(length, '\0');
    // pread takes an absolute offset and leaves the descriptor's position alone. A short read
    // yields a marker text instead of a half-filled buffer.
    if (::pread(fd, out.data(), length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length)) return "<short>";
    return out;
  }
};

}  // namespace

// The body of a streamed upload is read from its file a piece at a time: the parts must be exactly
// those of the in-memory reading, also when a delimiter or the file's own bytes straddle two pieces.
TEST(StorageUpload, ScansAFileLikeTheInMemoryReading) {
  // The explicit length keeps the NUL byte and what follows it; taken as a C string, the literal
  // would end after eight bytes.
  const std::string lookalike = std::string("\x89PNG\r\n\x1a\n\0\r\n--", 13) + "----formdata-undici-01234\r\nend";
  const std::string piece(1 << 20, 'a');
  std::vector<std::string> bodies = {
      form(lookalike, "image/png"),
      "preamble\r\n" + form("", "text/plain"),
      form(piece, "application/octet-stream"),
  };
  // Files ending at every offset around the one-mebibyte piece boundary.
  for (std::size_t cut : {40u, 60u, 100u, 140u, 200u}) bodies.push_back(form(std::string((1 << 20) - cut, 'b'), "x/y"));
  // At 3145735 bytes the file spans several pieces and ends seven bytes past a multiple of the
  // piece size.
  bodies.push_back(form(std::string(3 * (1 << 20) + 7, 'c'), "x/y"));
  for (const auto& body : bodies) {
    const auto expected = parse_multipart(body, kBoundary);
    BodyFile f(body);
    const auto parts = scan_multipart_file(f.fd, body.size(), kBoundary);
    ASSERT_EQ(parts.size(), expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].name, expected[i].name);
      EXPECT_EQ(parts[i].filename, expected[i].filename);
      EXPECT_EQ(parts[i].content_type, expected[i].content_type);
      // The length is settled first, since range allocates that many bytes.
      ASSERT_EQ(parts[i].length, expected[i].body.size());
      // Comparing inside EXPECT_TRUE keeps megabytes of file content out of a failure message.
      EXPECT_TRUE(f.range(parts[i].offset, parts[i].length) == expected[i].body);
    }
  }
  const std::string d = "--" + kBoundary;
  for (const std::string bad : {std::string(""), std::string("no delimiter at all"),
                                d + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\ndata",
                                d + "\r\nContent-Type: text/plain\r\n\r\ndata\r\n" + d + "--",
                                d + "garbage\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n" + d + "--"}) {
    BodyFile f(bad);
    EXPECT_THROW(scan_multipart_file(f.fd, bad.size(), kBoundary), BadUpload) << bad;
  }
}

TEST(StorageUpload, ReadsAnUploadFromItsFile) {
  auto meta = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{\"k\":1}\r\n";
  const std::string body = form("bytes", "image/webp", meta);
  BodyFile f(body);
  // The request supplies just the headers here; the body comes from the descriptor and the size
  // passed beside it.
  auto req = request("multipart/form-data; boundary=" + kBoundary, "");
  auto up = read_upload_file(req, f.fd, body.size());
  EXPECT_EQ(f.range(up.offset, up.length), "bytes");
  EXPECT_EQ(up.content_type, "image/webp");
  EXPECT_EQ(up.cache_control, "max-age=3600");
  EXPECT_EQ(up.user_metadata, Json({{"k", 1}}));

  BodyFile raw("raw bytes");
  // Without multipart the whole file is the upload, so the range starts at 0 and covers the nine
  // bytes of "raw bytes".
  auto r = read_upload_file(request("text/csv", ""), raw.fd, 9);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.length, 9u);
  EXPECT_EQ(r.content_type, "text/csv");
}
