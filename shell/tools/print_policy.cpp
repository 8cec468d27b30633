// Prints the content security policy the shell sends with one of its embedded pages (default
// /index.html), built by the same code and configuration as the shell's own answers. The end-to-end
// tests render the interface under it.
#include <iostream>
#include <string>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "config/csp.hpp"

int main(int argc, char** argv) {
  const std::string key = argc > 1 ? argv[1] : "/index.html";
  const auto& assets = kavix::embedded_assets();
  const auto page = assets.get(key);
  if (!page) {
    std::cerr << "kavix-shell-policy: no embedded page " << key << "\n";
    return 1;
  }
  std::string document(page->begin(), page->end());
  const auto config = kavix::build_app_configuration(assets);
  std::cout << kavix::build_csp_header(config.csp, assets.page_hashes(key), document) << "\n";
  return 0;
}
