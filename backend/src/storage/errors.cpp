/*
 * Builds the storage service's refusals as StorageError values, which carry an HTTP status, two
 * codes and a message, so that a caller can throw them or pass their fields to error_response for
 * the JSON answer. The helpers only return the error and throw nothing themselves; from_db does
 * the same for a PostgreSQL failure, choosing the status from its SQLSTATE.
 */
#include "errors.hpp"
#include "../core/log.hpp"

namespace kavix::backend::storage {

Response error_response(http::status status, const std::string& code, const std::string& error,
                        const std::string& message, unsigned version) {
  return json_response(status,
                       {{"statusCode", std::to_string(static_cast<unsigned>(status))},
                        {"code", code},
                        {"error", error},
                        {"message", message}},
                       version);
}

StorageError not_found() {
  return {http::status::not_found, "NoSuchKey", "not_found", "El archivo no existe o no tienes acceso a él."};
}

StorageError no_bucket() {
  return {http::status::not_found, "NoSuchBucket", "Bucket not found", "El contenedor de archivos no existe."};
}

StorageError bad_request(const std::string& m) {
  return {http::status::bad_request, "InvalidRequest", "Bad Request", m};
}

StorageError bad_link(const std::string& m) { return {http::status::bad_request, "InvalidJWT", "InvalidJWT", m}; }

StorageError not_allowed_method() {
  return {http::status::method_not_allowed, "MethodNotAllowed", "Method Not Allowed", "Método no admitido"};
}

// Exact codes are tested before the two-digit classes: 23505, a unique violation, answers 409
// here, while 23503, a foreign key violation, reaches the class 23 test and answers 400. A state
// that matches nothing, such as 40001, is logged and answers 500.
StorageError from_db(const db::Error& e) {
  if (e.sqlstate == "42501") return {http::status::forbidden, "AccessDenied", "Unauthorized", e.message};
  // Bytes beyond what a record allows its object (a file's reserved size).
  if (e.sqlstate == "54000") return {http::status::payload_too_large, "EntityTooLarge", "Payload too large", e.message};
  if (e.sqlstate == "23505") return {http::status::conflict, "Duplicate", "Duplicate", e.message};
  if (e.sqlstate.rfind("22", 0) == 0 || e.sqlstate.rfind("23", 0) == 0)
    return {http::status::bad_request, "InvalidRequest", "Bad Request", e.message};
  log::line("storage", "database error " + e.sqlstate);
  return {http::status::internal_server_error, "DatabaseError", "Internal Server Error", e.message};
}

}  // namespace kavix::backend::storage
