// Files written whole or not at all: made beside their target under a temporary name, put on disk,
// then renamed over the target, so no reader ever sees half of one and a crash leaves the old one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kavix::native {

class AtomicFile {
 public:
  // Makes `temp` (a stale one is removed first) with `mode` from the start; the target's folder
  // and `temp`'s are made when missing. `temp` must be on the target's file system.
  AtomicFile(std::filesystem::path target, std::filesystem::path temp, mode_t mode = 0600);
  // Removes the temporary file unless commit() placed it.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  // Puts the file on disk, renames it over the target and puts the folder's entry on disk.
  void commit();

 private:
  std::filesystem::path target_, temp_;
  int fd_ = -1;
  bool placed_ = false;
};

// Renames a complete file that is already on disk over `target` and puts the folder's entry on disk.
void place_file(const std::filesystem::path& from, const std::filesystem::path& target);
// Puts a folder's entries (new names, renames) on disk; errors are ignored, the data is already there.
void sync_folder(const std::filesystem::path& dir) noexcept;

// `text` as `file`, readable and writable by its owner only (mode 0600), written whole or not at all.
void write_private(const std::filesystem::path& file, std::string_view text);

// Each failure above throws std::runtime_error naming what failed and the system's reason.

}  // namespace kavix::native
