// Work that waits (on a pooled database connection, on the disk) runs on the blocking threads, so
// the event loop's few threads only ever wait for sockets. A request's coroutine hands the work
// over with `co_await blocking(app, work)` and resumes on its own executor with the result, or
// with the exception the work threw.
#pragma once

#include "app.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>

namespace kavix::backend {

template <class T>
boost::asio::awaitable<T> blocking(App& app, std::function<T()> work) {
  namespace asio = boost::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
      [&app](auto handler, std::function<T()> work) {
        auto resume = asio::get_associated_executor(handler);
        // The awaiting handler can only be moved; the two posts share it.
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        asio::post(*app.blocking, [waiting, resume, work = std::move(work)] {
          std::exception_ptr failure;
          T result{};
          try {
            result = work();
          } catch (...) {
            failure = std::current_exception();
          }
          asio::post(resume, [waiting, failure, result = std::move(result)]() mutable {
            (*waiting)(failure, std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace kavix::backend
