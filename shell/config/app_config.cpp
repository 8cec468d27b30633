/*
 * Completes the default configuration: parses the identity's version text, derives the security
 * policy from build options, fills the plugin sections and links the allow-list and assets.
 */
#include "config/app_config.hpp"

#include "base/fatal.hpp"
#include "build_options.hpp"

namespace kavix {

AppConfig build_app_configuration(const AssetDescriptor& assets) {
  AppConfig c;
  auto v = parse_semver(c.identity.version_text);
  if (!v) fatal("invalid application version: " + c.identity.version_text);
  c.identity.version = *v;
  c.csp = csp_directives(KAVIX_BACKEND_ORIGIN, KAVIX_MEDIA_DOMAIN, KAVIX_LOCAL_MEDIA_ORIGIN);
  c.acl = &allow_list();
  c.plugins = Json{
      {"deep-link", {{"desktop", {{"schemes", Json::array({"kavix"})}}}}},
      {"updater",
       {{"endpoints", Json::array({KAVIX_UPDATE_ENDPOINT})},
        {"pubkey", kUpdatePublicKey},
        {"windows", {{"installMode", "passive"}}}}},
  };
  // Only the address is kept, so `assets` must outlive the returned configuration.
  c.assets = &assets;
  return c;
}

}  // namespace kavix
