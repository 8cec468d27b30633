#include "../src/storage/upload.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::storage;

namespace {

// What the client's FormData sends for upload(path, blob): the cache field, then the file part
// under the empty name.
const std::string kBoundary = "----formdata-undici-0123456789";
std::string form(std::string_view file, std::string_view type, std::string_view extra = "") {
  std::string b = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n";
  b += extra;
  b += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: ";
  b += type;
  b += "\r\n\r\n";
  b += file;
  b += "\r\n--" + kBoundary + "--\r\n";
  return b;
}

Request request(std::string content_type, std::string body) {
  Request req{http::verb::post, "/object/avatars/a.png", 11};
  if (!content_type.empty()) req.set(http::field::content_type, content_type);
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

}  // namespace

TEST(StorageUpload, BoundaryFromContentType) {
  struct Case {
    const char* type;
    const char* boundary;  // nullptr: not multipart
  };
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
  auto parts = parse_multipart(form(file, "image/png"), kBoundary);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "cacheControl");
  EXPECT_EQ(parts[0].body, "3600");
  EXPECT_FALSE(parts[0].filename);
  EXPECT_EQ(parts[1].name, "");
  EXPECT_EQ(parts[1].filename.value_or(""), "blob");
  EXPECT_EQ(parts[1].content_type, "image/png");
  EXPECT_EQ(parts[1].body, file);
}

TEST(StorageUpload, EmptyFileAndPreamble) {
  auto parts = parse_multipart("preamble\r\n" + form("", "text/plain"), kBoundary);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].body, "");
}

TEST(StorageUpload, RefusesMalformedBodies) {
  const std::string d = "--" + kBoundary;
  const std::string cases[] = {
      "",
      "no delimiter at all",
      d + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\ndata",                      // never closed
      d + "\r\nContent-Disposition: form-data; name=\"\"\r\ndata\r\n" + d + "--",            // no blank line
      d + "\r\nContent-Type: text/plain\r\n\r\ndata\r\n" + d + "--",                        // no disposition
      d + "\r\nContent-Disposition: attachment; name=\"\"\r\n\r\ndata\r\n" + d + "--",       // not form-data
      d + "\r\nContent-Disposition: form-data\r\n\r\ndata\r\n" + d + "--",                   // no field name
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
  EXPECT_EQ(up.cache_control, "max-age=3600");
  EXPECT_EQ(up.user_metadata, Json({{"k", 1}}));

  // A file part without a type is stored as opaque bytes.
  auto untyped = request("multipart/form-data; boundary=" + kBoundary,
                         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"f\"\r\n\r\nx\r\n--" +
                             kBoundary + "--");
  EXPECT_EQ(read_upload(untyped).content_type, "application/octet-stream");

  auto raw = request("image/png", "rawbytes");
  raw.set(http::field::cache_control, "max-age=60");
  raw.set("x-metadata", "eyJhIjoiYiJ9");  // {"a":"b"}
  auto r = read_upload(raw);
  EXPECT_EQ(r.data, "rawbytes");
  EXPECT_EQ(r.content_type, "image/png");
  EXPECT_EQ(r.cache_control, "max-age=60");
  EXPECT_EQ(r.user_metadata, Json({{"a", "b"}}));

  EXPECT_EQ(read_upload(request("", "x")).content_type, "text/plain;charset=UTF-8");
  EXPECT_THROW(read_upload(request("multipart/form-data; boundary=" + kBoundary,
                                   "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n1\r\n--" +
                                       kBoundary + "--")),
               BadUpload);  // no file part
}

TEST(StorageUpload, AllowedTypes) {
  const std::vector<std::string> images = {"image/*"};
  const std::vector<std::string> logos = {"image/png", "image/jpeg", "image/webp", "image/svg+xml"};
  struct Case {
    const char* type;
    const std::vector<std::string>* allowed;
    bool ok;
  };
  const std::vector<std::string> any;
  const Case cases[] = {
      {"image/png", &images, true},     {"IMAGE/JPEG; q=1", &images, true}, {"text/html", &images, false},
      {"imagex/png", &images, false},   {"image", &images, false},          {"image/svg+xml", &logos, true},
      {"image/gif", &logos, false},     {"application/x-anything", &any, true},
  };
  for (const auto& c : cases) EXPECT_EQ(type_allowed(c.type, *c.allowed), c.ok) << c.type;
}
