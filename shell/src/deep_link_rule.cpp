/*
 * Accepts a command line as a deep link by parsing its single argument as a URI, and returns the
 * argument's text unchanged.
 */
#include "src/deep_link_rule.hpp"

#include <glib.h>

namespace kavix {

std::optional<std::string> launch_link(const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& schemes) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& text = arguments[0];
  GError* err = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) {
    g_clear_error(&err);
    return std::nullopt;
  }
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  bool ok = false;
  // The scheme is compared in lower case, so the entries of `schemes` must be lower case.
  for (auto& s : schemes) ok |= (s == scheme);
  g_free(scheme);
  g_uri_unref(uri);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace kavix
