/*
 * Keeps each object version as one file under the root, at the path version_file gives for its
 * bucket and version. Content comes from memory, from a range of an open descriptor, or as a
 * finished file that is moved in; the last two are hashed as they are read. The two writing paths
 * use a `.part` name beside the target, and sweep relies on that suffix to find unfinished files.
 * The store keeps no record of which versions are in use, so sweep must be told.
 */
#include "files.hpp"

#include "path.hpp"

#include "native/files.hpp"
#include "native/hex.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace kavix::backend::storage {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called straight after the system call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Ends the digest: the context takes no more bytes afterwards.
std::string digest_hex(EVP_MD_CTX* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, digest, &len);
  return native::hex(digest, len);
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
  return native::hex(md, len);
}

void FileStore::write(std::string_view bucket, std::string_view version, std::string_view bytes) const {
  const fs::path target = version_file(root_, bucket, version);
  // The temporary file sits in the target's own folder, so the rename never crosses file systems.
  native::AtomicFile out(target, target.parent_path() / (std::string(version) + ".part"));
  out.write(bytes);
  out.commit();
}

std::string FileStore::write_from(std::string_view bucket, std::string_view version, int src, std::uint64_t offset,
                                  std::uint64_t length) const {
  const fs::path target = version_file(root_, bucket, version);
  native::AtomicFile out(target, target.parent_path() / (std::string(version) + ".part"));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
  constexpr std::size_t kPiece = 1 << 20;
  auto buf = std::make_unique<char[]>(kPiece);
  for (std::uint64_t done = 0; done < length;) {
    // The last piece is cut to what remains: 2.5 MiB is asked for as 1 MiB, 1 MiB and 0.5 MiB when
    // each read is full.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - done));
    // pread leaves the descriptor's own position alone; a short read just moves `done` on by what
    // arrived.
    const ssize_t n = ::pread(src, buf.get(), want, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read the upload");
    // Thrown before the commit, so a truncated source never becomes a version.
    if (n == 0) throw std::runtime_error("the upload ended early");
    EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
    out.write(std::string_view(buf.get(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  out.commit();
  return digest_hex(md.get());
}

std::string FileStore::adopt(std::string_view bucket, std::string_view version, const fs::path& from) const {
  const fs::path target = version_file(root_, bucket, version);
  fs::create_directories(target.parent_path());
  int fd = ::open(from.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("cannot open the upload");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The descriptor is a bare int, so the catch closes it before the error goes on; `from` has not
  // been moved at that point.
  try {
    if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
    constexpr std::size_t kPiece = 1 << 20;
    auto buf = std::make_unique<char[]>(kPiece);
    for (;;) {
      const ssize_t n = ::read(fd, buf.get(), kPiece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read the upload");
      if (n == 0) break;
      EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
    }
    // The bytes must be on disk before the file gets its final name, or a crash could leave a
    // version with missing content.
    if (::fsync(fd) != 0) fail("cannot save the file");
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  native::place_file(from, target);
  return digest_hex(md.get());
}

// Any failure to open gives -1, with the cause in errno.
int FileStore::open_version(std::string_view bucket, std::string_view version) const {
  return ::open(version_file(root_, bucket, version).c_str(), O_RDONLY | O_CLOEXEC);
}

void FileStore::duplicate(std::string_view from_bucket, std::string_view from_version, std::string_view to_bucket,
                          std::string_view to_version) const {
  const fs::path from = version_file(root_, from_bucket, from_version);
  const fs::path to = version_file(root_, to_bucket, to_version);
  fs::create_directories(to.parent_path());
  // Both names can share one file because versions are never changed, and removing one name leaves
  // the other readable. Where linking fails, as across file systems, the bytes are copied through
  // memory.
  if (::link(from.c_str(), to.c_str()) == 0) {
    native::sync_folder(to.parent_path());
    return;
  }
  auto bytes = read(from_bucket, from_version);
  if (!bytes) throw std::runtime_error("the source file is missing");
  write(to_bucket, to_version, *bytes);
}

std::optional<std::string> FileStore::read(std::string_view bucket, std::string_view version) const {
  std::ifstream in(version_file(root_, bucket, version), std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  in.seekg(0, std::ios::end);
  out.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (!in) return std::nullopt;
  return out;
}

// The error code takes file system failures and the catch takes anything thrown while the path is
// built, so a caller cannot tell whether the file went.
void FileStore::remove(std::string_view bucket, std::string_view version) const noexcept {
  try {
    std::error_code ec;
    fs::remove(version_file(root_, bucket, version), ec);
  } catch (...) {
  }
}

std::size_t FileStore::sweep(const std::set<std::pair<std::string, std::string>>& live,
                             std::chrono::seconds grace) const {
  std::size_t removed = 0;
  std::error_code ec;
  if (!fs::is_directory(root_, ec)) return 0;
  // With a grace of 3600 seconds, a file written ten minutes ago is kept even if `live` lacks it,
  // since its row may not have been there yet when the set was gathered.
  const auto cutoff = fs::file_time_type::clock::now() - grace;
  for (const auto& bucket : fs::directory_iterator(root_, ec)) {
    const std::string b = bucket.path().filename().string();
    if (!bucket.is_directory(ec) || !valid_bucket_id(b)) continue;
    for (const auto& shard : fs::directory_iterator(bucket.path(), ec)) {
      if (!shard.is_directory(ec)) continue;
      for (const auto& f : fs::directory_iterator(shard.path(), ec)) {
        if (!f.is_regular_file(ec) || f.last_write_time(ec) > cutoff) continue;
        std::string name = f.path().filename().string();
        const bool unfinished = name.size() > 5 && name.substr(name.size() - 5) == ".part";
        // A name that is neither a valid version nor a `.part` file is left alone.
        const bool orphan = valid_version(name) && !live.count({b, name});
        if ((unfinished || orphan) && fs::remove(f.path(), ec)) ++removed;
      }
    }
  }
  return removed;
}

}  // namespace kavix::backend::storage
