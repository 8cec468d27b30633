/*
 * Dispatches a function call by name: handle() finds the handler in a fixed table, parses the
 * body, runs the handler and turns whatever it throws into a JSON error. Checks go in the order
 * name, method, body, so an unknown name gets 404 even when the method or the body is wrong too.
 */
#include "functions.hpp"

#include "livekit_token.hpp"
#include "platform_create_user.hpp"

#include "../core/log.hpp"
#include "../core/request.hpp"

#include <cstdlib>

namespace kavix::backend::functions {

namespace {

// Answers with what it was given and who called; proves dispatch in tests.
Response echo(const Call& c) {
  Json who = {{"role", std::string(role_name(c.claims.role))}};
  if (c.claims.sub) who["sub"] = *c.claims.sub;
  return json_response(http::status::ok, {{"body", c.body}, {"caller", who}}, c.req.version());
}

// The transparent comparator std::less<> lets handle() look up a string_view without building a
// string.
std::map<std::string, Handler, std::less<>> make_registry() {
  std::map<std::string, Handler, std::less<>> r;
  r.emplace("livekit-token", livekit::handle);
  r.emplace("platform-create-user", platform_users::handle);
  const char* test = std::getenv("KAVIX_TEST_FUNCTIONS");
  if (test && std::string_view(test) == "1") r.emplace("echo", echo);
  return r;
}

}  // namespace

const std::map<std::string, Handler, std::less<>>& registry() {
  // Built on the first call and then fixed, so a later change to the environment variable has no
  // effect.
  static const auto r = make_registry();
  return r;
}

// The same text goes under both "error" and "message", for clients that read either key.
Response error(http::status status, const std::string& message, unsigned version) {
  return json_response(status, {{"error", message}, {"message", message}}, version);
}

Response handle(App& app, const Request& req, const Claims& claims, std::string_view name) {
  const auto& reg = registry();
  const auto it = reg.find(name);
  if (it == reg.end()) return error(http::status::not_found, "La función solicitada no existe.", req.version());
  if (req.method() != http::verb::post) {
    return error(http::status::method_not_allowed, "Las funciones se llaman con POST.", req.version());
  }
  const auto body = json_body(req);
  if (!body) return error(http::status::bad_request, "El cuerpo de la petición no es JSON válido.", req.version());
  // Call holds only references, to the local body among others, so a handler must not keep it
  // after returning.
  const Call call{app, req, claims, *body};
  try {
    return it->second(call);
  } catch (const db::Error& e) {
    // A database error reaches the caller with its message and SQLSTATE; other exceptions go to
    // the log and the caller gets a fixed text.
    return json_response(http::status::bad_request,
                         {{"error", e.message}, {"message", e.message}, {"code", e.sqlstate}}, req.version());
  } catch (const std::exception& e) {
    log::line("functions", std::string("function ") + it->first + " failed: " + e.what());
    return error(http::status::internal_server_error, "La función falló. Inténtalo de nuevo.", req.version());
  }
}

}  // namespace kavix::backend::functions
