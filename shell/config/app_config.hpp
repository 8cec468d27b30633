// The application configuration: identity, the window, the security policy, the allow-list, the
// plugin configuration and the embedded assets. Built once, read-only afterwards.
#pragma once
#include <string>

#include "base/json.hpp"
#include "base/version.hpp"
#include "config/acl.hpp"
#include "config/assets.hpp"
#include "config/csp.hpp"

namespace kavix {

inline constexpr const char* kScheme = "kavix-app";
inline constexpr const char* kOrigin = "kavix-app://localhost";

struct Identity {
  std::string product_name = "KAVIX Vazedurur";
  std::string version_text = "1.4.2";
  SemVer version;
  std::string identifier = "com.kavix.vazedurur";
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "KAVIX Vazedurur";
  int width = 1440, height = 900;
  int min_width = 1024, min_height = 680;
  bool center = true, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, decorations = true, fullscreen = false, maximized = false;
  bool zoom_hotkeys = false, incognito = false;
  // #0F2A2E, opaque.
  unsigned char background[4] = {0x0F, 0x2A, 0x2E, 0xFF};
};

struct AppConfig {
  Identity identity;
  WindowConfig window;
  Directives csp;
  const AllowList* acl = nullptr;
  Json plugins;  // "deep-link" and "updater" sections
  const AssetDescriptor* assets = nullptr;
};

// The update-signature public key: base64 of the Minisign public-key file.
inline constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjBBRDc1NDA1RjczQzcwQgpSV1FMeDNOZlFIV3RzT3Z1OVpoWHNlczVrZnBOcU9hMHlLL1d3aWltWXh6bFJ0K2lPK2QrVHZNWgo=";

AppConfig build_app_configuration(const AssetDescriptor& assets);

}  // namespace kavix
