#include "body_stream.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <memory>
#include <vector>

namespace kavix::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;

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

asio::awaitable<Request> read_body_to_file(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                           http::request_parser<http::string_body>& parser,
                                           const std::filesystem::path& path, beast::error_code& ec) {
  // A client that waits for leave to send a large body (curl does) gets it at once.
  if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
    http::response<http::empty_body> go{http::status::continue_, parser.get().version()};
    co_await http::async_write(stream, go, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Request{};
  }
  http::request_parser<http::file_body> fp{std::move(parser)};
  // Exclusive creation: the name is new and private to this request.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    ec = beast::error_code(errno, beast::system_category());
    co_return Request{};
  }
  ::close(fd);
  fp.get().body().open(path.c_str(), beast::file_mode::write_existing, ec);
  if (ec) co_return Request{};
  co_await http::async_read(stream, buffer, fp, asio::redirect_error(asio::use_awaitable, ec));
  auto message = fp.release();
  message.body().close();
  Request req{std::move(message.base())};
  co_return req;
}

asio::awaitable<void> write_file_response(beast::tcp_stream& stream, Response& res, const FileSlice& slice,
                                          bool head_only, beast::error_code& ec) {
  res.body().clear();
  res.content_length(slice.length());
  http::response_serializer<http::string_body> sr{res};
  co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || head_only) co_return;
  // One buffer per response in flight; the file is read a piece at a time.
  constexpr std::size_t kChunk = 256 * 1024;
  auto chunk = std::make_unique<char[]>(kChunk);
  std::uint64_t at = slice.offset();
  std::uint64_t left = slice.length();
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    const ssize_t n = ::pread(slice.fd(), chunk.get(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ended early or failed: the connection closes with the body short, so the client
      // sees an incomplete answer rather than wrong bytes.
      ec = n < 0 ? beast::error_code(errno, beast::system_category()) : beast::error_code(asio::error::eof);
      co_return;
    }
    stream.expires_after(std::chrono::seconds(60));
    co_await asio::async_write(stream, asio::buffer(chunk.get(), static_cast<std::size_t>(n)),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    at += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
}

}  // namespace kavix::backend
