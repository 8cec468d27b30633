// The bytes of object versions on disk. Each version is written once under a new UUID (temporary
// file, flushed, then renamed into place), never changed, and removed once no row names it, so a
// row always names a complete file.
#pragma once

#include "../core/ids.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kavix::backend::storage {

// MD5 of the bytes as lower-case hex (the object's entity tag).
std::string md5_hex(std::string_view bytes);

class FileStore {
 public:
  explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // Writes a version atomically; throws std::runtime_error when the disk refuses.
  void write(std::string_view bucket, std::string_view version, std::string_view bytes) const;
  // Writes a version from `length` bytes of the open file `fd` at `offset`, a piece at a time, and
  // answers the MD5 of those bytes as lower-case hex. Throws std::runtime_error when the source is
  // shorter or the disk refuses.
  std::string write_from(std::string_view bucket, std::string_view version, int fd, std::uint64_t offset,
                         std::uint64_t length) const;
  // Makes the whole file `from` (on the same file system, e.g. an upload's body the front door
  // wrote) a version by renaming it into place after syncing it; answers the MD5 of its bytes.
  std::string adopt(std::string_view bucket, std::string_view version, const std::filesystem::path& from) const;
  // Opens a version for reading (the caller closes it); -1 when the file is missing.
  int open_version(std::string_view bucket, std::string_view version) const;
  // A second version with the same bytes (a hard link where possible, else a copy).
  void duplicate(std::string_view from_bucket, std::string_view from_version, std::string_view to_bucket,
                 std::string_view to_version) const;
  // The bytes of a version, or nullopt when the file is missing.
  std::optional<std::string> read(std::string_view bucket, std::string_view version) const;
  // Removes a version; a missing file is not an error.
  void remove(std::string_view bucket, std::string_view version) const noexcept;
  // Removes what an interrupted write or removal left behind: unfinished files and versions that
  // no row names (`live` holds bucket and version pairs), when older than `grace`. Answers how many
  // files it removed.
  std::size_t sweep(const std::set<std::pair<std::string, std::string>>& live, std::chrono::seconds grace) const;

 private:
  std::filesystem::path root_;
};

}  // namespace kavix::backend::storage
