// Request and response bodies that stay on disk. A service that takes large bodies (storage
// uploads) has the front door write the body to a file as it arrives, and a service that sends
// large bodies (storage downloads) hands the front door an open file and a byte range to send, so
// no whole file is ever held in memory. The front door's reading and writing of them is in
// server.cpp.
#pragma once

#include "http.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavix::backend {

// An open file and the bytes of it to send. Owns the descriptor.
class FileSlice {
 public:
  FileSlice() = default;
  FileSlice(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  FileSlice(FileSlice&& o) noexcept;
  FileSlice& operator=(FileSlice&& o) noexcept;
  FileSlice(const FileSlice&) = delete;
  FileSlice& operator=(const FileSlice&) = delete;
  ~FileSlice();
  int fd() const { return fd_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t length() const { return length_; }

 private:
  int fd_ = -1;
  std::uint64_t offset_ = 0, length_ = 0;
};

// What a service and the front door exchange besides the request and the response.
struct BodyStreams {
  // The file holding the request body, when it was streamed to disk (the request's own body is
  // then empty).
  std::optional<std::filesystem::path> request_file;
  // The response body to send from disk instead of the response's own body.
  std::optional<FileSlice> response_file;
};

// A file that is removed when this goes out of scope, unless it was moved away meanwhile.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path p) : path_(std::move(p)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kavix::backend
