// Where the updater looks for updates and which key it trusts.
#pragma once
#include <functional>
#include <string>

namespace kavix {

struct UpdateSettings {
  std::string endpoint;
  std::string pubkey;   // base64 of the public-key file
  std::string ca_file;  // test setting only: the loopback test server's certificate
};

using Environment = std::function<const char*(const char*)>;

// The built-in endpoint and key. Only a test build run under the test switch (`automation`) takes
// a loopback test server's endpoint, key and CA from KAVIX_TEST_UPDATE_ENDPOINT, _PUBKEY and _CA.
UpdateSettings update_settings(std::string endpoint, std::string pubkey, bool automation, const Environment& env);

}  // namespace kavix
