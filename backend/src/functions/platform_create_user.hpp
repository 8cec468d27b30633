// The function `platform-create-user`: a platform administrator makes an account with a temporary
// password, optionally as a member of a company with one of its roles. The password is made here,
// stored only as the auth service's digest and handed back once in the answer
// ({"email", "temp_password", "member_error"}); it is never logged. The account must replace it at
// its first sign-in (`must_change_password`, refused by every service but auth until then).
// Refusals are {"error": <Spanish text>}.
#pragma once

#include "functions.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kavix::backend::functions::platform_users {

struct CreateRequest {
  std::string full_name;  // trimmed
  std::string email;      // trimmed, lower case
  std::optional<std::string> org_id;
  std::optional<std::string> role_id;
};

// The request from the body, or the Spanish reason it is not one.
std::variant<CreateRequest, std::string> parse_request(const Json& body);

// A temporary password of `length` characters (at least 10) from letters and digits that are not
// easily mistaken for each other, with at least one lower-case letter, one upper-case letter and
// one digit. `uniform(n)` gives a uniformly drawn number below n (the system's secure source).
std::string temp_password(const std::function<std::uint32_t(std::uint32_t)>& uniform, std::size_t length = 14);

Response handle(const Call& c);

}  // namespace kavix::backend::functions::platform_users
