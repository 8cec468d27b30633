/*
 * Looks up embedded files by path and decompresses them on demand. The descriptor copies neither
 * keys nor data: its index and spans point into the tables given to the constructor, and each
 * get() decodes the stream anew through brotli_decode().
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

namespace kavix {

std::optional<std::vector<std::uint8_t>> brotli_decode(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::uint8_t piece[4096];
  const std::uint8_t* next_in = data;
  std::size_t avail_in = size;
  BrotliDecoderResult r;
  // Each pass drains up to 4096 bytes; next_out then marks the end of what was produced. All input
  // is offered at once, so only a full output buffer calls for another pass.
  do {
    std::uint8_t* next_out = piece;
    std::size_t avail_out = sizeof piece;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), piece, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // NEEDS_MORE_INPUT at the end of the data is a cut stream; trailing bytes after the end are malformed.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

AssetDescriptor::AssetDescriptor(std::span<const AssetEntry> table, std::span<const HashSource> global_hashes,
                                 std::span<const PageHashes> pages)
    : table_(table), global_(global_hashes), pages_(pages) {
  index_.reserve(table.size());
  // emplace keeps the first entry when a key occurs twice.
  for (auto& e : table_) index_.emplace(e.key, &e);
}

// A missing key and a stream that fails to decode both give nullopt, so callers cannot tell them
// apart.
std::optional<std::vector<std::uint8_t>> AssetDescriptor::get(std::string_view key) const {
  if (table_.empty()) return std::nullopt;
  auto it = index_.find(key);
  if (it == index_.end() || it->second->key != key) return std::nullopt;
  return brotli_decode(it->second->data, it->second->size);
}

// The spans hold the compressed bytes, not the decoded content.
std::vector<std::pair<std::string_view, std::span<const unsigned char>>> AssetDescriptor::list() const {
  std::vector<std::pair<std::string_view, std::span<const unsigned char>>> out;
  for (auto& e : table_) out.emplace_back(e.key, std::span<const unsigned char>(e.data, e.size));
  return out;
}

// Global hashes come first; a page without its own entry gets just those.
std::vector<HashSource> AssetDescriptor::page_hashes(std::string_view key) const {
  std::vector<HashSource> out(global_.begin(), global_.end());
  for (auto& p : pages_)
    if (p.key == key) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

}  // namespace kavix
