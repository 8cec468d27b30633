// The descriptor of the packed assets: the generated table, and the injected scripts' hashes for the
// application document. Built with the generated source into one library, so the shell and the
// policy tool read the same descriptor.
#include "config/assets.hpp"
#include "src/embedded.hpp"

namespace kavix {

const AssetDescriptor& embedded_assets() {
  static const PageHashes pages[] = {{"/index.html", {}}};
  static const AssetDescriptor d({embedded::asset_table, embedded::asset_count},
                                 {embedded::script_hashes, embedded::script_hash_count}, pages);
  return d;
}

}  // namespace kavix
