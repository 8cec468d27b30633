/*
 * Keeps the bytes of object versions in files whose path version_file derives from the root, the
 * bucket and the version. New bytes go to a ".part" file that is flushed and then renamed, while
 * adopt flushes and renames a file that already exists; in both cases the directory is synced
 * last. write_from and adopt hash the bytes as they read them, so the caller gets the MD5 without
 * a second pass. sweep collects what the other operations may leave behind, and it relies on the
 * ".part" suffix and on the caller's set of live versions to tell what may go.
 */
#include "files.hpp"

#include "path.hpp"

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

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A single write may take fewer bytes than offered, so the view shrinks by what was taken until
// nothing is left. Empty input writes nothing.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before any byte was written; the same bytes are offered again.
      if (errno == EINTR) continue;
      fail("no se pudo escribir el archivo");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A rename is durable only once its directory is flushed too. This is best effort: the file is
// already in place, so a failure here is not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, then the low half: byte 0x3f becomes "3f".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

void FileStore::write(std::string_view bucket, std::string_view version, std::string_view bytes) const {
  const fs::path target = version_file(root_, bucket, version);
  fs::create_directories(target.parent_path());
  // The temporary file sits in the target's own directory, so the rename stays within one file
  // system and is atomic. sweep knows unfinished files by this suffix.
  const fs::path tmp = target.parent_path() / (std::string(version) + ".part");
  // O_EXCL makes a second writer of the same version fail here instead of mixing its bytes into
  // the first one's file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("no se pudo crear el archivo");
  try {
    write_all(fd, bytes);
    // The flush has to come before the rename; otherwise a crash could leave the final name on a
    // file whose bytes never reached the disk.
    if (::fsync(fd) != 0) fail("no se pudo guardar el archivo");
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // close can still report a delayed write error, so its result counts before the file gets its
  // final name.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    fail("no se pudo cerrar el archivo");
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    fail("no se pudo colocar el archivo");
  }
  sync_dir(target.parent_path());
}

// Copies and hashes in one loop through a buffer of 1 MiB, so memory use does not grow with the
// length. The source descriptor stays open and belongs to the caller.
std::string FileStore::write_from(std::string_view bucket, std::string_view version, int src, std::uint64_t offset,
                                  std::uint64_t length) const {
  const fs::path target = version_file(root_, bucket, version);
  fs::create_directories(target.parent_path());
  const fs::path tmp = target.parent_path() / (std::string(version) + ".part");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("no se pudo crear el archivo");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  try {
    if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
    constexpr std::size_t kPiece = 1 << 20;
    auto buf = std::make_unique<char[]>(kPiece);
    for (std::uint64_t done = 0; done < length;) {
      // The last piece is cut to what is left: 2,500,000 bytes go as 1,048,576, 1,048,576 and
      // 402,848.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - done));
      // pread takes its own position and leaves the descriptor's alone, so earlier reads of the
      // source do not matter.
      const ssize_t n = ::pread(src, buf.get(), want, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("no se pudo leer la subida");
      // The source ended before `length` bytes. Throwing drops the temporary file, so no shortened
      // version appears.
      if (n == 0) throw std::runtime_error("la subida terminó antes de tiempo");
      EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
      write_all(fd, std::string_view(buf.get(), static_cast<std::size_t>(n)));
      done += static_cast<std::uint64_t>(n);
    }
    if (::fsync(fd) != 0) fail("no se pudo guardar el archivo");
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    fail("no se pudo cerrar el archivo");
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    fail("no se pudo colocar el archivo");
  }
  sync_dir(target.parent_path());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Reads the file only to hash it; the bytes are not copied. Until the rename succeeds `from` keeps
// its name, so after a failure it is still there for the caller to deal with.
std::string FileStore::adopt(std::string_view bucket, std::string_view version, const fs::path& from) const {
  const fs::path target = version_file(root_, bucket, version);
  fs::create_directories(target.parent_path());
  int fd = ::open(from.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("no se pudo abrir la subida");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  try {
    if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("md5");
    constexpr std::size_t kPiece = 1 << 20;
    auto buf = std::make_unique<char[]>(kPiece);
    for (;;) {
      const ssize_t n = ::read(fd, buf.get(), kPiece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("no se pudo leer la subida");
      if (n == 0) break;
      EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
    }
    // fsync covers the file's data whichever descriptor wrote it, so what another process wrote is
    // flushed here too.
    if (::fsync(fd) != 0) fail("no se pudo guardar el archivo");
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(from.c_str(), target.c_str()) != 0) fail("no se pudo colocar el archivo");
  sync_dir(target.parent_path());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

int FileStore::open_version(std::string_view bucket, std::string_view version) const {
  return ::open(version_file(root_, bucket, version).c_str(), O_RDONLY | O_CLOEXEC);
}

void FileStore::duplicate(std::string_view from_bucket, std::string_view from_version, std::string_view to_bucket,
                          std::string_view to_version) const {
  const fs::path from = version_file(root_, from_bucket, from_version);
  const fs::path to = version_file(root_, to_bucket, to_version);
  fs::create_directories(to.parent_path());
  // A hard link gives the same bytes a second name, which suits files that are not rewritten, and
  // removing one name leaves the other usable. Where linking fails, as across file systems, the
  // bytes are read into memory and written anew.
  if (::link(from.c_str(), to.c_str()) == 0) {
    sync_dir(to.parent_path());
    return;
  }
  auto bytes = read(from_bucket, from_version);
  if (!bytes) throw std::runtime_error("falta el archivo de origen");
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
  // A short read counts as a missing file, so the caller does not get part of a version.
  if (!in) return std::nullopt;
  return out;
}

// Errors are swallowed because callers run this as clean-up, after a commit or while another
// exception is on its way. A file left behind is an orphan that sweep can take later.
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
  // Age is judged by the last write: with a grace of 3600 seconds, a file written 59 minutes ago
  // stays.
  const auto cutoff = fs::file_time_type::clock::now() - grace;
  for (const auto& bucket : fs::directory_iterator(root_, ec)) {
    const std::string b = bucket.path().filename().string();
    // Directories not named like a bucket are passed over, so other data under the root is left
    // alone.
    if (!bucket.is_directory(ec) || !valid_bucket_id(b)) continue;
    for (const auto& shard : fs::directory_iterator(bucket.path(), ec)) {
      if (!shard.is_directory(ec)) continue;
      for (const auto& f : fs::directory_iterator(shard.path(), ec)) {
        if (!f.is_regular_file(ec) || f.last_write_time(ec) > cutoff) continue;
        std::string name = f.path().filename().string();
        // ".part" has five characters, and the size test asks for at least one more before it.
        const bool unfinished = name.size() > 5 && name.substr(name.size() - 5) == ".part";
        // Only names shaped like a version can be orphans; any other file stays, even though no
        // row names it.
        const bool orphan = valid_version(name) && !live.count({b, name});
        if ((unfinished || orphan) && fs::remove(f.path(), ec)) ++removed;
      }
    }
  }
  return removed;
}

}  // namespace kavix::backend::storage
