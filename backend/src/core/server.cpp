#include "server.hpp"

#include "blocking.hpp"
#include "body_stream.hpp"
#include "jwt.hpp"
#include "log.hpp"
#include "request.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace kavix::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

bool starts_with_segment(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

constexpr std::string_view kAllowHeaders =
    "authorization, apikey, x-client-info, content-type, accept, accept-profile, content-profile, prefer, range, "
    "x-retry-count, x-supabase-api-version, x-upsert, cache-control, x-metadata, content-encoding, x-region, "
    "traceparent, tracestate, baggage";
constexpr std::string_view kExposeHeaders =
    "Content-Range, X-Supabase-Api-Version, X-Relay-Error, Content-Disposition, Location, Preference-Applied, "
    "Content-Length, Content-Type, ETag, Last-Modified";

// A header list echoed back must be a plain list of header names.
bool is_header_list(std::string_view s) {
  if (s.empty() || s.size() > 2000) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
           ch == ',' || ch == ' ';
  });
}

Response error_json(http::status status, const Json& body, unsigned version) {
  auto res = json_response(status, body, version);
  return res;
}

}  // namespace

Route route(std::string_view target) {
  const auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  struct Prefix {
    std::string_view text;
    Service service;
  };
  static constexpr Prefix prefixes[] = {
      {"/auth/v1", Service::auth},       {"/rest/v1", Service::rest},           {"/realtime/v1", Service::realtime},
      {"/storage/v1", Service::storage}, {"/functions/v1", Service::functions},
  };
  for (const auto& p : prefixes) {
    if (!starts_with_segment(path, p.text)) continue;
    Route r{p.service, std::string(path.substr(p.text.size()))};
    if (r.service == Service::realtime && r.path == "/websocket") r.service = Service::realtime_socket;
    return r;
  }
  return {};
}

std::uint64_t body_limit(std::string_view target) {
  return route(target).service == Service::storage ? kStorageBodyLimit : kDefaultBodyLimit;
}

Response preflight(const Request& req) {
  Response res{http::status::no_content, req.version()};
  const auto asked = req[http::field::access_control_request_headers];
  res.set(http::field::access_control_allow_headers,
          is_header_list(asked) ? std::string(asked) : std::string(kAllowHeaders));
  res.set(http::field::access_control_allow_methods, "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set(http::field::access_control_max_age, "86400");
  add_cors(res);
  res.prepare_payload();
  return res;
}

void add_cors(Response& res) {
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_expose_headers, kExposeHeaders);
}

Response auth_error_response(Service service, http::status status, const std::string& message, unsigned version) {
  switch (service) {
    case Service::rest: {
      const std::string code = message == "JWT expired" ? "PGRST303" : "PGRST301";
      return error_json(status, {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}},
                        version);
    }
    case Service::storage:
      return error_json(status,
                        {{"statusCode", std::to_string(static_cast<unsigned>(status))},
                         {"error", "Unauthorized"},
                         {"message", message}},
                        version);
    default:
      return error_json(
          status, {{"code", static_cast<unsigned>(status)}, {"error", message}, {"message", message}, {"msg", message}},
          version);
  }
}

namespace {

std::string peer_of(const beast::tcp_stream& stream) {
  beast::error_code ec;
  const auto ep = stream.socket().remote_endpoint(ec);
  return ec ? std::string() : ep.address().to_string();
}

asio::awaitable<Response> dispatch(App& app, Route& r, const Request& req, const std::string& peer,
                                   BodyStreams& streams) {
  if (r.service == Service::none) {
    co_return error_json(http::status::not_found, {{"message", "Ruta no encontrada"}}, req.version());
  }
  if (r.service == Service::auth) {
    std::function<Response()> work = [&] { return auth::handle(app, req, r.path, peer); };
    co_return co_await blocking(app, std::move(work));
  }
  Claims claims;
  // Signed and public object links are opened without headers (an <img src>); the link's own token
  // or the bucket's public flag decides there.
  const bool open_link = r.service == Service::storage &&
                         (req.method() == http::verb::get || req.method() == http::verb::head) &&
                         (r.path.rfind("/object/sign/", 0) == 0 || r.path.rfind("/object/public/", 0) == 0) &&
                         req[http::field::authorization].empty() && req["apikey"].empty();
  try {
    if (!open_link) claims = request_claims(app, req);
  } catch (const jwt::AuthError& e) {
    co_return auth_error_response(r.service, e.status, e.what(), req.version());
  }
  // REST plans on the loop and sends its reads from there; every other service waits on the
  // database or the disk, on the blocking threads.
  if (r.service == Service::rest) co_return co_await rest::handle(app, req, claims, r.path);
  std::function<Response()> work = [&]() -> Response {
    switch (r.service) {
      case Service::storage:
        return storage::handle(app, req, claims, r.path, &streams);
      case Service::functions:
        return functions::handle(app, req, claims, r.path.empty() ? r.path : r.path.substr(1));
      case Service::realtime:
      case Service::realtime_socket:
        return realtime::handle_http(app, req, claims, r.path);
      default:
        return error_json(http::status::not_found, {{"message", "Ruta no encontrada"}}, req.version());
    }
  };
  co_return co_await blocking(app, std::move(work));
}

asio::awaitable<Response> handle_safely(App& app, Route& r, const Request& req, const std::string& peer,
                                        BodyStreams& streams) {
  try {
    co_return co_await dispatch(app, r, req, peer, streams);
  } catch (const jwt::AuthError& e) {
    co_return auth_error_response(r.service, e.status, e.what(), req.version());
  } catch (const db::Error& e) {
    if (e.sqlstate.rfind("08", 0) == 0) {
      log::line("", "database unreachable at " + r.path + ": " + e.detail);
      co_return error_json(http::status::service_unavailable,
                           {{"code", e.sqlstate},
                            {"error", "database unreachable"},
                            {"message", "La base de datos no está disponible. Inténtalo de nuevo en unos segundos."}},
                           req.version());
    }
    log::line("", "database error " + e.sqlstate + " at " + r.path);
    co_return error_json(http::status::internal_server_error,
                         {{"code", e.sqlstate},
                          {"message", e.message},
                          {"details", e.detail.empty() ? Json() : Json(e.detail)},
                          {"hint", e.hint.empty() ? Json() : Json(e.hint)}},
                         req.version());
  } catch (const std::exception& e) {
    log::line("", "internal failure at " + r.path + ": " + e.what());
    co_return error_json(http::status::internal_server_error, {{"message", "Error interno del servidor"}},
                         req.version());
  }
}

// A request whose body went to a file, and how the read ended.
struct FileRead {
  Request request;
  beast::error_code ec;
};

// Reads the rest of a request whose header `parser` has read into the new file `path` (mode 0600),
// within the parser's body limit.
asio::awaitable<FileRead> read_body_to_file(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                            http::request_parser<http::string_body>& parser,
                                            std::filesystem::path path) {
  beast::error_code ec;
  http::request_parser<http::file_body> fp{std::move(parser)};
  // Exclusive creation: the name is new and private to this request.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    co_return FileRead{Request{}, beast::error_code(errno, beast::system_category())};
  }
  ::close(fd);
  fp.get().body().open(path.c_str(), beast::file_mode::write_existing, ec);
  if (ec) co_return FileRead{Request{}, ec};
  co_await http::async_read(stream, buffer, fp, asio::redirect_error(asio::use_awaitable, ec));
  auto message = fp.release();
  message.body().close();
  co_return FileRead{Request{std::move(message.base())}, ec};
}

// Sends `res`'s header with the slice's length and then, unless `head_only`, the slice.
asio::awaitable<beast::error_code> write_file_response(beast::tcp_stream& stream, Response& res, const FileSlice& slice,
                                                       bool head_only) {
  beast::error_code ec;
  res.body().clear();
  res.content_length(slice.length());
  // The header as the serializer writes it: status line, fields, blank line.
  std::ostringstream head;
  head << res.base();
  const std::string header = head.str();
  co_await asio::async_write(stream, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
  if (ec || head_only) co_return ec;
  // One buffer per response in flight; the file is read a piece at a time.
  constexpr std::size_t kChunk = std::size_t{256} * 1024;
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
      co_return n < 0 ? beast::error_code(errno, beast::system_category()) : beast::error_code(asio::error::eof);
    }
    stream.expires_after(std::chrono::seconds(60));
    co_await asio::async_write(stream, asio::buffer(chunk.get(), static_cast<std::size_t>(n)),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    at += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
  co_return ec;
}

constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);

asio::awaitable<void> serve_connection(App& app, beast::tcp_stream stream) {
  beast::flat_buffer buffer;
  // Each read asks for the buffer's free room (at least 512 bytes): with room for 64 KiB a large
  // upload arrives in large reads rather than in tens of thousands of small ones.
  buffer.reserve(std::size_t{64} * 1024);
  const std::string peer = peer_of(stream);
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // A declared length is checked against the limit as soon as the header ends, so the header is
    // read without one and the route's own limit is applied right after it.
    parser.body_limit(boost::none);
    stream.expires_after(kReadTimeout);
    beast::error_code ec;
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // A request that is not HTTP gets a JSON refusal; a closed or silent peer gets nothing.
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        auto bad = error_json(http::status::bad_request, {{"message", "Petición HTTP mal formada"}}, 11);
        add_cors(bad);
        bad.keep_alive(false);
        stream.expires_after(kWriteTimeout);
        co_await http::async_write(stream, bad, asio::redirect_error(asio::use_awaitable, ec));
      }
      co_return;
    }
    const std::string target(parser.get().target());
    Route r = route(target);
    parser.body_limit(body_limit(target));
    if (const auto declared = parser.content_length(); declared && *declared > body_limit(target)) {
      ec = http::error::body_limit;
    }

    // The realtime socket leaves the request/response loop for good.
    if (r.service == Service::realtime_socket && beast::websocket::is_upgrade(parser.get())) {
      if (!parser.is_done())
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      stream.expires_never();
      co_await realtime::serve_websocket(app, std::move(stream), parser.release());
      co_return;
    }

    // From here to its answer the request is in flight: a stop waits for it (a realtime socket,
    // which lives on, is not counted).
    struct InFlight {
      std::atomic<int>& n;
      explicit InFlight(std::atomic<int>& c) : n(c) { ++n; }
      InFlight(const InFlight&) = delete;
      InFlight& operator=(const InFlight&) = delete;
      ~InFlight() { --n; }
    } in_flight(app.requests_in_flight);

    Response res;
    bool keep = true;
    bool head = false;
    // Storage uploads are written to a file as they arrive; the file goes when the answer is sent.
    BodyStreams streams;
    std::optional<TempFile> spooled;
    std::optional<Request> streamed;
    if (!ec && !parser.is_done() && r.service == Service::storage &&
        storage::streams_request_body(parser.get().method(), r.path)) {
      spooled.emplace(storage::incoming_file(app, r.path));
      // A client that waits for leave to send a large body (curl does) gets it at once.
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
      }
      if (!ec) {
        FileRead read = co_await read_body_to_file(stream, buffer, parser, spooled->path());
        ec = read.ec;
        streamed = std::move(read.request);
      }
      streams.request_file = spooled->path();
    } else if (!ec && !parser.is_done()) {
      // Every other storage request (lists, links, moves) carries a small JSON body in memory.
      if (r.service == Service::storage) {
        parser.body_limit(kDefaultBodyLimit);
        if (const auto n = parser.content_length(); n && *n > kDefaultBodyLimit) ec = http::error::body_limit;
      }
      if (!ec) co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec == http::error::body_limit) {
      res = error_json(http::status::payload_too_large,
                       {{"statusCode", "413"},
                        {"error", "Payload too large"},
                        {"message", "El contenido de la petición es demasiado grande"}},
                       parser.get().version());
      keep = false;
    } else if (ec) {
      co_return;
    } else {
      Request req = streamed ? std::move(*streamed) : parser.release();
      keep = req.keep_alive();
      head = req.method() == http::verb::head;
      if (req.method() == http::verb::options) {
        res = preflight(req);
      } else {
        res = co_await handle_safely(app, r, req, peer, streams);
        if (head && !streams.response_file) {
          // HEAD answers with the headers of the GET but no body.
          const auto size = res.body().size();
          res.body().clear();
          res.content_length(size);
        }
      }
      res.version(req.version());
    }
    add_cors(res);
    // A stopping server answers and closes: the client's next request goes to a new connection.
    if (app.stopping) keep = false;
    res.keep_alive(keep);
    if (res.find(http::field::content_length) == res.end() && res.result() != http::status::no_content &&
        res.result() != http::status::not_modified) {
      res.prepare_payload();
    }
    stream.expires_after(kWriteTimeout);
    if (streams.response_file) {
      // A file answer: the timeout covers each piece written, not the whole body.
      ec = co_await write_file_response(stream, res, *streams.response_file, head);
    } else if (res.find(http::field::content_length) != res.end() && res.body().empty() &&
               res[http::field::content_length] != "0") {
      // HEAD: send the header alone.
      http::response_serializer<http::string_body> sr{res};
      co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec || !keep) break;
  }
  beast::error_code ignore;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignore);
  // Whatever the peer still sends (the rest of a refused upload) is read and dropped for a moment:
  // closing with unread data would reset the connection before the peer reads the answer.
  stream.expires_after(std::chrono::seconds(5));
  std::array<char, 16384> sink;
  for (std::uint64_t drained = 0; drained < 2 * kStorageBodyLimit;) {
    const auto n =
        co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ignore));
    if (ignore) break;
    drained += n;
  }
}

asio::awaitable<void> accept_loop(App& app, tcp::acceptor& acceptor) {
  std::size_t turn = 0;
  for (;;) {
    beast::error_code ec;
    // A connection lives on one of the event loop's threads, each taking the next in turn.
    tcp::socket socket(*app.loops[turn++ % app.loops.size()]);
    co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open()) co_return;
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    const auto home = socket.get_executor();
    asio::co_spawn(home, serve_connection(app, beast::tcp_stream(std::move(socket))), asio::detached);
  }
}

}  // namespace

asio::awaitable<void> serve(App& app, tcp::acceptor& acceptor) { return accept_loop(app, acceptor); }

}  // namespace kavix::backend
