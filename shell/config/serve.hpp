// Answers the web view's requests on the shell's own scheme from the embedded assets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/assets.hpp"
#include "config/csp.hpp"

namespace kavix {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The path of a request URL as the table knows it (query and fragment cut, the origin prefix
// removed, one trailing slash removed, percent-decoded, empty -> "index.html", no leading slash).
std::string request_path(std::string_view url, std::string_view origin);

// Content type from the requested path's extension and, where that does not decide, the content.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content);

AssetResponse serve_asset(const AssetDescriptor& assets, const Directives& csp, std::string_view url,
                          std::string_view origin);

}  // namespace kavix
