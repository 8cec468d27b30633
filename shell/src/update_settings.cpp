/*
 * Starts from the built-in endpoint and key and, in a test build under automation, replaces each
 * value whose environment variable is set; an unset one keeps its built-in value.
 */
#include "src/update_settings.hpp"

#include "build_options.hpp"

namespace kavix {

UpdateSettings update_settings(std::string endpoint, std::string pubkey, bool automation, const Environment& env) {
  UpdateSettings s{std::move(endpoint), std::move(pubkey), {}};
#if KAVIX_SHELL_TEST_SETTINGS
  if (automation) {
    if (const char* e = env("KAVIX_TEST_UPDATE_ENDPOINT")) s.endpoint = e;
    if (const char* k = env("KAVIX_TEST_UPDATE_PUBKEY")) s.pubkey = k;
    if (const char* ca = env("KAVIX_TEST_UPDATE_CA")) s.ca_file = ca;
  }
#else
  (void)automation;
  (void)env;
#endif
  return s;
}

}  // namespace kavix
