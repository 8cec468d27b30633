/*
 * Replaces a file by writing a temporary one, syncing it and renaming it; an exception before the
 * rename leaves the target as it was.
 */
#include "native/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavix::native {

namespace fs = std::filesystem;

namespace {
// Reads `errno`, so call it straight after the system call that failed.
[[noreturn]] void fail(const std::string& what, const fs::path& file) {
  throw std::runtime_error("cannot " + what + " " + file.string() + ": " + std::strerror(errno));
}
}  // namespace

AtomicFile::AtomicFile(fs::path target, fs::path temp, mode_t mode)
    : target_(std::move(target)), temp_(std::move(temp)) {
  if (target_.has_parent_path()) fs::create_directories(target_.parent_path());
  if (temp_.has_parent_path()) fs::create_directories(temp_.parent_path());
  ::unlink(temp_.c_str());
  // `O_EXCL` makes the open fail if the name exists again after the unlink, so the file is a new
  // one created with `mode`.
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) fail("create", temp_);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_) ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A signal before any byte was written is no failure; a partial write just continues with the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", temp_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void AtomicFile::commit() {
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (::fsync(fd_) != 0) fail("save", temp_);
  const int fd = fd_;
  // Cleared first so that the destructor does not close the descriptor again if `close` fails.
  fd_ = -1;
  if (::close(fd) != 0) fail("close", temp_);
  place_file(temp_, target_);
  placed_ = true;
}

void place_file(const fs::path& from, const fs::path& target) {
  if (::rename(from.c_str(), target.c_str()) != 0) fail("place", target);
  sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

void sync_folder(const fs::path& dir) noexcept {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void write_private(const fs::path& file, std::string_view text) {
  AtomicFile out(file, file.string() + ".tmp", 0600);
  out.write(text);
  out.commit();
}

}  // namespace kavix::native
