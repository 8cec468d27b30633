// A small asset table made at test time: real Brotli streams, one of them cut short.
#pragma once
#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "config/assets.hpp"

namespace kavix::test {

inline std::string brotli(const std::string& in) {
  // n goes in as the capacity of the output buffer and comes back as the number of bytes written,
  // so the string is cut to it afterwards.
  size_t n = BrotliEncoderMaxCompressedSize(in.size()) + 64;
  std::string out(n, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

inline const std::string kDocument =
    "<!doctype html><html><head><title>KAVIX Vazedurur</title></head><body><div id=\"root\"></div></body></html>";

// 40 KiB of varied text, so the decoder produces many 4 KiB pieces.
inline std::string big_script() {
  std::string s;
  // The text is the same on each run: v1 gets 7919 and v2 gets 15838 % 10007 = 5831. The size is
  // tested before a line is added, so the result ends a little above 40960 bytes.
  for (int i = 0; s.size() < 40 * 1024; ++i)
    s += "export const v" + std::to_string(i) + " = " + std::to_string(i * 7919 % 10007) + ";\n";
  return s;
}

// Owns the bytes behind a descriptor. streams and keys run in parallel, index for index, and are
// filled together by add; entries is derived from them.
struct Table {
  // Appending to a deque leaves existing elements where they are. In a vector, growth would move
  // the strings, and short ones keep their bytes inside the object, so pointers to them would
  // break.
  std::deque<std::string> streams;
  std::vector<AssetEntry> entries;
  std::vector<HashSource> global;
  std::vector<PageHashes> pages;

  void add(std::string key, const std::string& content, bool truncate = false) {
    std::string s = brotli(content);
    // Cuts the compressed stream, not the text, so the decoder meets an unfinished stream.
    if (truncate) s.resize(s.size() / 2);
    streams.push_back(std::move(s));
    keys.push_back(std::move(key));
  }
  // Rebuilds entries on each call, so calling it again does not double them. The entries point
  // into streams, so the table must outlive the descriptor.
  AssetDescriptor descriptor() {
    entries.clear();
    for (size_t i = 0; i < keys.size(); ++i)
      entries.push_back({keys[i], reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size()});
    // Only entries is sorted; reordering keys or streams would break their pairing. Here
    // "/assets/..." moves ahead of "/index.html" although it was added later.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.key < b.key; });
    return AssetDescriptor(entries, global, pages);
  }
  std::deque<std::string> keys;
};

// The length 8 is needed because the header contains NULs; without it the string would end after
// "wOF2". The whole is 208 bytes.
inline std::string woff2_bytes() { return std::string("wOF2\0\1\0\0", 8) + std::string(200, '\x11'); }

// The table the serving tests use.
inline Table standard_table(bool with_document = true) {
  Table t;
  // Without the document the key is left out of the table, but its entry in pages stays.
  if (with_document) t.add("/index.html", kDocument);
  t.add("/kavix-mark.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  t.add("/assets/index-B2Tum2gV.js", big_script());
  t.add("/assets/index-eK-Srq8z.css", "body{margin:0}");
  t.add("/assets/inter-latin-wght-normal-B-_oQOMI.woff2", woff2_bytes());
  t.add("/assets/broken-cut.js", big_script(), /*truncate=*/true);
  t.add("/docs/index.html", "<!doctype html><p>docs</p>");
  t.add("/guide.html", "<!doctype html><p>guide</p>");
  t.global = {{HashSource::Script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"},
              {HashSource::Script, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"}};
  t.pages = {{"/index.html", {}}};
  return t;
}

}  // namespace kavix::test
