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

// Where an HTML answer carries its security policy: the response header, or (for an engine that
// cannot add headers to its own scheme's answers) a <meta http-equiv> element put before everything
// else in the document, so it governs every element that follows.
enum class PolicyPlacement { Header, Document };

AssetResponse serve_asset(const AssetDescriptor& assets, const Directives& csp, std::string_view url,
                          std::string_view origin, PolicyPlacement placement = PolicyPlacement::Header);

// The document with `policy` as a <meta http-equiv="Content-Security-Policy"> element right after
// its <head> start tag (or, without one, before the whole content).
std::string with_policy_element(std::string_view document, std::string_view policy);

}  // namespace kavix
