/*
 * Moving a slice leaves -1 in the source, so each descriptor is closed once, and a temporary
 * file's removal ignores errors because destructors must not throw.
 */
#include "body_stream.hpp"

#include <unistd.h>

namespace kavix::backend {

FileSlice::FileSlice(FileSlice&& o) noexcept : fd_(o.fd_), offset_(o.offset_), length_(o.length_) { o.fd_ = -1; }

FileSlice& FileSlice::operator=(FileSlice&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    offset_ = o.offset_;
    length_ = o.length_;
    o.fd_ = -1;
  }
  return *this;
}

FileSlice::~FileSlice() {
  if (fd_ >= 0) ::close(fd_);
}

TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace kavix::backend
