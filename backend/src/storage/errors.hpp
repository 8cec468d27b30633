// The errors of the storage service, in the shape the storage client reads
// ({statusCode, code, error, message}).
#pragma once

#include "../core/db.hpp"
#include "../core/http.hpp"

#include <stdexcept>
#include <string>

namespace kavix::backend::storage {

struct StorageError : std::runtime_error {
  http::status status;
  std::string code, error;
  StorageError(http::status s, std::string c, std::string e, const std::string& message)
      : std::runtime_error(message), status(s), code(std::move(c)), error(std::move(e)) {}
};

Response error_response(http::status status, const std::string& code, const std::string& error,
                        const std::string& message, unsigned version);

StorageError not_found();
StorageError no_bucket();
StorageError bad_request(const std::string& message);
StorageError bad_link(const std::string& message);
StorageError not_allowed_method();

// PostgreSQL's own text reaches the client; the status says what kind of refusal it is.
StorageError from_db(const db::Error& e);

}  // namespace kavix::backend::storage
