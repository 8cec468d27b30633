// Small text helpers shared by the services (ASCII rules: identifiers, e-mails, header values).
#pragma once

#include <string>
#include <string_view>

namespace kavix::backend::text {

// ASCII lower case.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// Without leading and trailing spaces, tabs and line ends.
std::string_view trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace kavix::backend::text
