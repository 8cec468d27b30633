// The embedded web assets: a constant table of Brotli streams keyed by path, with the script hashes
// that the content security policy lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavix {

struct AssetEntry {
  std::string_view key;       // "/assets/index-xxxx.js"
  const unsigned char* data;  // one complete Brotli stream
  std::size_t size;
};

struct HashSource {
  enum Kind { Script, Style } kind;
  std::string_view value;  // "'sha256-<44 base64>'"
};

struct PageHashes {
  std::string_view key;
  std::span<const HashSource> hashes;
};

// Decodes one whole Brotli stream; nothing when it is truncated or malformed.
std::optional<std::vector<std::uint8_t>> brotli_decode(const unsigned char* data, std::size_t size);

class AssetDescriptor {
 public:
  // `table` is in the packer's order (sorted by key); its data must outlive the descriptor.
  AssetDescriptor(std::span<const AssetEntry> table, std::span<const HashSource> global_hashes,
                  std::span<const PageHashes> pages);

  void setup() const {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::span<const unsigned char>>> list() const;
  std::vector<HashSource> page_hashes(std::string_view key) const;

 private:
  std::span<const AssetEntry> table_;
  std::unordered_map<std::string_view, const AssetEntry*> index_;  // one hash, one key comparison
  std::span<const HashSource> global_;
  std::span<const PageHashes> pages_;
};

// The descriptor of the assets packed into this executable.
const AssetDescriptor& embedded_assets();

}  // namespace kavix
