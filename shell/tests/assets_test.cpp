/*
 * Exercises lookup, listing and page hashes of an asset table whose contents are stored as Brotli
 * streams. Each test makes a table from the fixture and asks it for a descriptor; get decodes a
 * stream, while list hands out the stored bytes for the test to decode itself. The table has to
 * stay alive while its descriptor is used, because the entries point into the table's streams.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace kavix;

TEST(AssetTable, GetDecodesTheWholeStream) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  const std::string script = test::big_script();
  auto got = d.get("/assets/index-B2Tum2gV.js");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), script);
  auto doc = d.get("/index.html");
  ASSERT_TRUE(doc);
  EXPECT_EQ(std::string(doc->begin(), doc->end()), test::kDocument);
}

TEST(AssetTable, KeysCompareExactly) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  // The length 13 is given by hand so that the key keeps its NUL and the x after it. A comparison
  // that stopped at the NUL would see "/index.html" and wrongly find it.
  for (std::string_view key : {std::string_view("/INDEX.html"), std::string_view("index.html"),
                               std::string_view("/index.html/"), std::string_view("/index.htm"),
                               std::string_view("/index.html\0x", 13), std::string_view(""), std::string_view("/")})
    EXPECT_FALSE(d.get(key)) << key;
}

TEST(AssetTable, TruncatedOrMalformedStreamIsAbsent) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  // This stream was cut to half its compressed length, so decoding starts normally and runs out of
  // input; the result is absent, not a partial script.
  EXPECT_FALSE(d.get("/assets/broken-cut.js"));
  const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
  EXPECT_FALSE(brotli_decode(garbage, sizeof garbage));
  // A complete stream followed by stray bytes is not a stream of its own either.
  std::string s = test::brotli("hello") + "xx";
  EXPECT_FALSE(brotli_decode(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

TEST(AssetTable, EmptyTableHasNothing) {
  AssetDescriptor d({}, {}, {});
  EXPECT_FALSE(d.get("/index.html"));
  EXPECT_TRUE(d.list().empty());
}

TEST(AssetTable, ListGivesStoredBytesInTableOrder) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  auto all = d.list();
  // Entries that cannot be decoded are listed as well, so the count equals the number of keys
  // added.
  ASSERT_EQ(all.size(), t.keys.size());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; }));
  for (auto& [key, bytes] : all) {
    auto decoded = brotli_decode(bytes.data(), bytes.size());
    // The cut stream gets its own branch because two absent results would compare equal and prove
    // nothing about it.
    if (key == "/assets/broken-cut.js")
      EXPECT_FALSE(decoded);
    else
      EXPECT_EQ(decoded, d.get(key)) << key;
  }
}

TEST(AssetTable, PageHashesAreTheGlobalOnesThenThePagesOwn) {
  auto t = test::standard_table();
  const HashSource own{HashSource::Style, "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='"};
  // The page entry refers to own by pointer and count, so own must outlive the descriptor, and it
  // is added before descriptor() hands the pages over.
  t.pages.push_back({"/docs/index.html", {&own, 1}});
  auto d = t.descriptor();
  auto values = [](const std::vector<HashSource>& hs) {
    std::vector<std::string_view> v;
    for (auto& h : hs) v.push_back(h.value);
    return v;
  };
  const std::vector<std::string_view> global{t.global[0].value, t.global[1].value};
  // A page listed with no hashes of its own and a page not listed at all both get exactly the
  // global hashes.
  EXPECT_EQ(values(d.page_hashes("/index.html")), global);
  EXPECT_EQ(values(d.page_hashes("/not-in-the-map.html")), global);
  auto docs = values(d.page_hashes("/docs/index.html"));
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[2], own.value);
}
