/*
 * Makes an account for a platform administrator and answers once with its temporary password. The
 * handler requires a signed-in caller whom the database recognises as administrator, then reads
 * the body, makes the account, and only then adds it to the company when one was named. Account
 * and membership are separate steps, so a refused membership is reported beside the password and
 * the account stays.
 */
#include "platform_create_user.hpp"

#include "../core/log.hpp"
#include "../core/text.hpp"

#include <sodium.h>

#include <regex>
#include <stdexcept>

namespace kavix::backend::functions::platform_users {

namespace {

// Checked here because the ids later go into ::uuid casts, where a malformed one would be a
// database error and not a 400 answer.
bool is_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(s, re);
}

// A missing field and one that is not a string both give nullopt; a blank one gives an empty
// string, which callers must still test for.
std::optional<std::string> text_field(const Json& body, const char* name) {
  if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
  const std::string raw = body[name].get<std::string>();
  return std::string(text::trim(raw));
}

// Characters other than "@" and white space, "@", the same, a point, the same, over the whole text.
bool email_shape(const std::string& s) {
  static const std::regex re("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$");
  return std::regex_match(s, re);
}

// The alphabets leave out l, o, I, O, 0 and 1, which leaves 24 + 24 + 8 = 56 characters.
constexpr std::string_view kLower = "abcdefghijkmnpqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kDigits = "23456789";

}  // namespace

std::variant<CreateRequest, std::string> parse_request(const Json& body) {
  CreateRequest r;
  const auto name = text_field(body, "full_name");
  if (!name || name->size() < 2) return std::string("Escribe el nombre completo (al menos 2 caracteres).");
  if (name->size() > 200) return std::string("El nombre completo es demasiado largo.");
  r.full_name = *name;
  const auto email = text_field(body, "email");
  if (!email || !email_shape(*email) || email->size() > 320) return std::string("El correo electrónico no es válido.");
  r.email = text::lower(*email);
  const auto org = text_field(body, "org_id");
  const auto role = text_field(body, "role_id");
  const bool has_org = org && !org->empty();
  const bool has_role = role && !role->empty();
  // Blank counts as not given: two blanks make an account without a company, one id alone is
  // refused.
  if (has_org != has_role) return std::string("Indica la empresa y el rol, o ninguno de los dos.");
  if (has_org) {
    if (!is_uuid(*org) || !is_uuid(*role)) return std::string("La empresa o el rol no son válidos.");
    r.org_id = *org;
    r.role_id = *role;
  }
  return r;
}

std::string temp_password(const std::function<std::uint32_t(std::uint32_t)>& uniform, std::size_t length) {
  if (length < 10) length = 10;
  std::string all;
  all.append(kLower).append(kUpper).append(kDigits);
  auto pick = [&](std::string_view from) { return from[uniform(static_cast<std::uint32_t>(from.size()))]; };
  std::string out;
  // One of each kind first, then the rest from all 56: with the default length of 14, 3 fixed
  // kinds and 11 free picks.
  out.push_back(pick(kLower));
  out.push_back(pick(kUpper));
  out.push_back(pick(kDigits));
  while (out.size() < length) out.push_back(pick(all));
  // Shuffle, so the three required kinds are not always at the front.
  for (std::size_t i = out.size() - 1; i > 0; --i) {
    // The draw is below i + 1, so a character may stay where it is; leaving i out would make some
    // orders impossible. For 14 characters i runs from 13 down to 1.
    std::swap(out[i], out[uniform(static_cast<std::uint32_t>(i + 1))]);
  }
  return out;
}

Response handle(const Call& c) {
  const unsigned v = c.req.version();
  if (c.claims.role != Role::authenticated || !c.claims.sub) {
    return error(http::status::unauthorized, "Inicia sesión como superadministrador para crear cuentas.", v);
  }
  {
    // This scope ends the transaction and the lease before the account is made, so the request
    // does not hold one pooled connection while waiting for another.
    auto lease = c.app.pool->lease();
    db::Transaction tx(*lease, c.claims, true);
    if (tx.exec("select public.is_platform_admin()").get(0, 0) != "t") {
      return error(http::status::forbidden, "Sólo el equipo de la plataforma puede crear cuentas.", v);
    }
  }
  auto parsed = parse_request(c.body);
  if (auto* reason = std::get_if<std::string>(&parsed)) return error(http::status::bad_request, *reason, v);
  const auto& r = std::get<CreateRequest>(parsed);
  if (!c.app.create_account) throw std::runtime_error("account creation is not available");

  const std::string password = temp_password([](std::uint32_t n) { return randombytes_uniform(n); });
  std::string user_id;
  try {
    user_id = c.app.create_account(r.email, password, {{"full_name", r.full_name}, {"must_change_password", true}});
  } catch (const db::Error& e) {
    if (e.sqlstate == "23505") return error(http::status::conflict, "Ya existe una cuenta con este correo.", v);
    throw;
  } catch (const std::invalid_argument&) {
    return error(http::status::bad_request, "El correo electrónico no es válido.", v);
  }
  log::line("functions", "platform-create-user: account " + user_id + " made by " + *c.claims.sub);

  // Stays null when the member was added or no company was named; otherwise it carries the reason
  // given by the SQL function, and the answer is still 200.
  Json member_error = nullptr;
  if (r.org_id) {
    auto lease = c.app.pool->lease();
    db::Transaction tx(*lease, c.claims);
    const auto res = tx.exec("select public.platform_add_created_member($1::uuid, $2::uuid, $3::uuid)",
                             {user_id, *r.org_id, *r.role_id});
    tx.commit();
    if (const auto why = res.opt(0, 0)) member_error = *why;
  }
  return json_response(http::status::ok,
                       {{"email", r.email}, {"temp_password", password}, {"member_error", member_error}}, v);
}

}  // namespace kavix::backend::functions::platform_users
