// What the build packs into the executable: the web assets, the page scripts and the window icon.
#pragma once
#include <cstddef>

#include "config/assets.hpp"

namespace kavix::embedded {

struct InjectedScript {
  std::string_view name;
  std::string_view text;
};

extern const AssetEntry asset_table[];
extern const std::size_t asset_count;
extern const HashSource script_hashes[];
extern const std::size_t script_hash_count;
extern const InjectedScript injected_scripts[];
extern const std::size_t injected_script_count;
extern const unsigned char* const window_icon_png;
extern const std::size_t window_icon_png_size;

}  // namespace kavix::embedded
