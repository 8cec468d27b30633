// Prints the content security policy the shell sends with one of its embedded pages (default
// /index.html), built by the same code and configuration as the shell's own answers. The end-to-end
// tests render the interface under it.
#include <iostream>
#include <string>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "config/csp.hpp"
#include "src/embedded.hpp"

namespace kavix {

// The shell's descriptor of its packed assets (defined beside its scheme handler, which this tool
// does not link): the same table, the injected scripts' hashes for the application document.
const AssetDescriptor& embedded_assets() {
  static const PageHashes pages[] = {{"/index.html", {}}};
  static const AssetDescriptor d({embedded::asset_table, embedded::asset_count},
                                 {embedded::script_hashes, embedded::script_hash_count}, pages);
  return d;
}

}  // namespace kavix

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
