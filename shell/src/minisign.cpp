/*
 * Decodes Minisign public keys and checks a signature file against data in memory. A key file, or
 * its base64 form, becomes a `MinisignKey`. `minisign_verify` then splits the signature file into
 * lines, decodes the second and fourth, and checks the data first and the trusted comment after
 * it.
 */
#include "src/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace kavix {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With `end` given, decoding stops without an error at a foreign character, so `end` must also
  // reach the end of the text. Line breaks are skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Empty lines in between are kept, so positions hold, but a final newline adds no line. The
  // views point into `text`, which must outlive them.
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view l = text.substr(i, j - i);
    if (l.ends_with('\r')) l.remove_suffix(1);
    out.push_back(l);
    i = j + 1;
  }
  return out;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key_file(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() < 2 || !ls[0].starts_with("untrusted comment:")) return std::nullopt;
  auto raw = base64_decode(ls[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

std::optional<MinisignKey> parse_minisign_key_config(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::nullopt;
  return parse_minisign_key_file(*text);
}

bool minisign_verify(const MinisignKey& key, std::span<const std::uint8_t> data, std::string_view signature_file,
                     std::string& error) {
  // `sodium_init` returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) {
    error = "crypto library unavailable";
    return false;
  }
  auto ls = lines(signature_file);
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with("trusted comment: ")) {
    error = "malformed signature file";
    return false;
  }
  auto sig = base64_decode(ls[1]);
  auto global = base64_decode(ls[3]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    error = "malformed signature file";
    return false;
  }
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) {
    error = "unsupported signature algorithm";
    return false;
  }
  // The id only gives a clearer reason early; the signature checks below decide.
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) {
    error = "the signature was made with another key";
    return false;
  }
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int bad;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data());
  }
  if (bad) {
    error = "signature verification failed";
    return false;
  }
  const std::string_view trusted = ls[2].substr(std::strlen("trusted comment: "));
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a comment cannot be moved to another signature.
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data())) {
    error = "trusted comment verification failed";
    return false;
  }
  return true;
}

}  // namespace kavix
