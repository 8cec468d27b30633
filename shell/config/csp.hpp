// Content security policy of the document: the configured directives and the header builder.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/assets.hpp"

namespace kavix {

using Directives = std::vector<std::pair<std::string, std::string>>;  // name -> sources

// The eight configured directives for a backend origin ("http://host:port" or "https://host"), the
// media-server hosting domain and, when not empty, a local media server's origin.
Directives csp_directives(std::string_view backend_origin, std::string_view media_domain,
                          std::string_view local_media_origin = {});

inline constexpr std::string_view kScriptNoncePlaceholder = "__KAVIX_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__KAVIX_STYLE_NONCE__";

// Builds the header value for one HTML answer; fills any nonce placeholder of `document` with a
// fresh random number.
std::string build_csp_header(const Directives& configured, const std::vector<HashSource>& hashes,
                             std::string& document);

}  // namespace kavix
