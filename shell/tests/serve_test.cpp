/*
 * Follows a request from URL to answer: request_path() reduces the URL to a table key,
 * content_type_for() picks the type, serve_asset() looks the key up with its fallbacks, and
 * with_policy_element() writes the policy into HTML. The serving tests share one policy and one
 * origin, while each builds its own asset table and takes a descriptor from it. Their common rule
 * is that HTML pages carry the policy and other assets do not.
 */
#include <gtest/gtest.h>

#include "config/serve.hpp"
#include "fixture.hpp"

using namespace kavix;

namespace {

constexpr const char* kOrigin = "kavix-app://localhost";

// Built on the first call and kept until exit, so the returned reference stays valid and the tests
// compare answers made from the same directives.
const Directives& policy() {
  static const Directives d = csp_directives("http://127.0.0.1:54321", "localhost");
  return d;
}

// Gives the first match, comparing names case-sensitively. An absent header and one with an empty
// value both come back as an empty string, so tests for absence use has_header().
std::string header(const AssetResponse& r, const std::string& name) {
  for (auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

bool has_header(const AssetResponse& r, const std::string& name) {
  for (auto& [n, v] : r.headers)
    if (n == name) return true;
  return false;
}

// Built from the iterator range, so zero bytes in binary assets are kept and compared.
std::string body(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

}  // namespace

TEST(RequestPath, CutsAndDecodesAsTheTableNeeds) {
  struct Case {
    const char* url;
    const char* path;
  };
  // The path ends at the first ? or #, whichever comes first, and an empty path becomes
  // index.html. Just one trailing slash goes: "assets/a.js//" keeps its other one. Escapes are
  // decoded to bytes, and a byte that is not valid UTF-8, such as %FF, becomes U+FFFD (EF BF BD).
  // An incomplete or non-hex escape stays as written.
  const Case cases[] = {
      {"kavix-app://localhost", "index.html"},
      {"kavix-app://localhost/", "index.html"},
      {"kavix-app://localhost/index.html?x=1#top", "index.html"},
      {"kavix-app://localhost/index.html#a?b", "index.html"},
      {"kavix-app://localhost/assets/a.js/", "assets/a.js"},
      {"kavix-app://localhost/assets/a.js//", "assets/a.js/"},
      {"kavix-app://localhost/assets/index%2DB2Tum2gV.js", "assets/index-B2Tum2gV.js"},
      {"kavix-app://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"kavix-app://localhost/bad%FFbyte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"kavix-app://localhost/100%", "100%"},
      {"kavix-app://localhost/%zz", "%zz"},
  };
  for (auto& c : cases) EXPECT_EQ(request_path(c.url, kOrigin), c.path) << c.url;
}

TEST(ContentType, ExtensionFirstThenSignatureThenFallback) {
  const std::vector<std::uint8_t> none;
  const std::string w = test::woff2_bytes();
  const std::vector<std::uint8_t> woff(w.begin(), w.end());
  // The eight-byte PNG signature and some filler; paired below with an .SVG name to show that a
  // known extension beats the content.
  const std::string png_s = "\x89PNG\r\n\x1a\nrest";
  const std::vector<std::uint8_t> png(png_s.begin(), png_s.end());
  // The leading spaces make detection skip white space before the doctype.
  const std::string html_s = "  <!DOCTYPE html><p>";
  const std::vector<std::uint8_t> html(html_s.begin(), html_s.end());
  struct Case {
    const char* path;
    const std::vector<std::uint8_t>* content;
    const char* type;
  };
  // Extensions match in any case. Without one the content decides, so "reuniones/abc" is HTML by
  // its doctype, while empty content gives application/octet-stream. An unknown extension such as
  // .xyz falls back to text/html instead. In "dir.v2/noext" the dot belongs to the directory;
  // reading it as an extension would give text/html.
  const Case cases[] = {
      {"index.html", &none, "text/html"},
      {"a/b.JS", &none, "text/javascript"},
      {"m.mjs", &none, "text/javascript"},
      {"s.css", &none, "text/css"},
      {"s.less", &none, "text/css"},
      {"s.sass", &none, "text/css"},
      {"s.styl", &none, "text/css"},
      {"t.csv", &none, "text/csv"},
      {"d.json", &none, "application/json"},
      {"d.jsonld", &none, "application/ld+json"},
      {"kavix-mark.SVG", &png, "image/svg+xml"},
      {"r.txt", &none, "text/plain"},
      {"f.woff2", &woff, "application/font-woff"},
      {"picture.png", &png, "image/png"},
      {"x.ico", &none, "image/vnd.microsoft.icon"},
      {"v.mp4", &none, "video/mp4"},
      {"doc.rtf", &none, "application/rtf"},
      {"blob.bin", &none, "application/octet-stream"},
      {"noext", &none, "application/octet-stream"},
      {"reuniones/abc", &html, "text/html"},
      {"strange.xyz", &none, "text/html"},
      {"dir.v2/noext", &none, "application/octet-stream"},
  };
  for (auto& c : cases) EXPECT_EQ(content_type_for(c.path, *c.content), c.type) << c.path;
}

TEST(Serving, DocumentPathsAnswerTheDocumentWithThePolicy) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  // Besides the plain document URLs, these include paths that end at the document as a fallback.
  // The slashes inside the query and fragment must not become part of the key.
  for (const char* url : {"kavix-app://localhost", "kavix-app://localhost/", "kavix-app://localhost/index.html",
                          "kavix-app://localhost/index.html?next=%2Fchat#/chat", "kavix-app://localhost/reuniones/abc",
                          "kavix-app://localhost/assets/missing.js", "kavix-app://localhost/assets/broken-cut.js"}) {
    auto r = serve_asset(d, policy(), url, kOrigin);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(body(r), test::kDocument) << url;
    // The type follows the requested path: a missing script still names itself a script.
    EXPECT_EQ(r.content_type, std::string(url).ends_with(".js") ? "text/javascript" : "text/html") << url;
    // Expected for the .js URLs too: the body is the document although the type says
    // text/javascript, so the policy cannot depend on the type alone.
    EXPECT_TRUE(has_header(r, "Content-Security-Policy")) << url;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << url;
  }
}

TEST(Serving, CandidatesInOrder) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  struct Case {
    const char* url;
    const char* body_start;
  };
  // The last three rows reach the same page: "docs/" loses its slash and %64 decodes to d, so both
  // look up "docs".
  const Case cases[] = {
      {"kavix-app://localhost/guide", "<!doctype html><p>guide"},  // key + ".html"
      {"kavix-app://localhost/docs", "<!doctype html><p>docs"},    // key + "/index.html"
      {"kavix-app://localhost/docs/", "<!doctype html><p>docs"},
      {"kavix-app://localhost/%64ocs", "<!doctype html><p>docs"},
  };
  for (auto& c : cases) {
    auto r = serve_asset(d, policy(), c.url, kOrigin);
    EXPECT_TRUE(body(r).starts_with(c.body_start)) << c.url;
    EXPECT_TRUE(has_header(r, "Content-Security-Policy")) << c.url;
  }
}

TEST(Serving, AssetsAnswerTheirBytesWithoutThePolicy) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  struct Case {
    const char* url;
    const char* type;
    // Keeps its own length, so a zero byte in the content does not cut the comparison short as it
    // would with a const char*.
    std::string content;
  };
  // The first three URLs must yield the same script: %2D decodes to the hyphen in the key, and the
  // query is dropped before the lookup.
  const Case cases[] = {
      {"kavix-app://localhost/assets/index-B2Tum2gV.js", "text/javascript", test::big_script()},
      {"kavix-app://localhost/assets/index%2DB2Tum2gV.js", "text/javascript", test::big_script()},
      {"kavix-app://localhost/assets/index-B2Tum2gV.js?v=2", "text/javascript", test::big_script()},
      {"kavix-app://localhost/assets/index-eK-Srq8z.css", "text/css", "body{margin:0}"},
      {"kavix-app://localhost/kavix-mark.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"kavix-app://localhost/assets/inter-latin-wght-normal-B-_oQOMI.woff2", "application/font-woff",
       test::woff2_bytes()},
  };
  for (auto& c : cases) {
    auto r = serve_asset(d, policy(), c.url, kOrigin);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    EXPECT_EQ(body(r), c.content) << c.url;
    EXPECT_FALSE(has_header(r, "Content-Security-Policy")) << c.url;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << c.url;
  }
}

TEST(Serving, Status500OnlyWhenTheDocumentItselfIsMissing) {
  auto with_doc = test::standard_table();
  auto d1 = with_doc.descriptor();
  EXPECT_EQ(serve_asset(d1, policy(), "kavix-app://localhost/nothing/here", kOrigin).status, 200);

  auto without = test::standard_table(/*with_document=*/false);
  auto d2 = without.descriptor();
  // The error text names the key after cutting, so neither the query, the fragment nor the leading
  // slash shows up in it.
  auto r = serve_asset(d2, policy(), "kavix-app://localhost/nothing/here?q#f", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(body(r), "asset not found: nothing/here");
  EXPECT_FALSE(has_header(r, "Content-Security-Policy"));
  // Other assets are still served.
  EXPECT_EQ(serve_asset(d2, policy(), "kavix-app://localhost/kavix-mark.svg", kOrigin).status, 200);
}

TEST(Serving, PolicyAsTheDocumentsFirstElement) {
  auto t = test::standard_table();
  auto d = t.descriptor();
  // Supplies the policy text for the comparison below, so no directive is spelled out here. That
  // works only while two calls for the same document give the same policy; a value made fresh for
  // each answer would break it.
  const auto in_header = serve_asset(d, policy(), "kavix-app://localhost/", kOrigin);
  const auto in_doc = serve_asset(d, policy(), "kavix-app://localhost/", kOrigin, PolicyPlacement::Document);
  EXPECT_FALSE(has_header(in_doc, "Content-Security-Policy"));
  EXPECT_EQ(header(in_doc, "Access-Control-Allow-Origin"), kOrigin);
  // The same policy, as an element ahead of everything the document holds.
  EXPECT_EQ(body(in_doc), with_policy_element(test::kDocument, header(in_header, "Content-Security-Policy")));
  // Non-HTML answers are unchanged.
  const auto svg = serve_asset(d, policy(), "kavix-app://localhost/kavix-mark.svg", kOrigin, PolicyPlacement::Document);
  // Compared with the default placement, which must give the same bytes because an SVG gets no
  // element inserted.
  EXPECT_EQ(body(svg), body(serve_asset(d, policy(), "kavix-app://localhost/kavix-mark.svg", kOrigin)));
}

TEST(Serving, PolicyElementPlacement) {
  // The policy sits in a double-quoted attribute, so a raw double quote would end it early.
  // Quotes, angle brackets and ampersands become entities; single quotes can stay.
  const std::string meta =
      R"(<meta http-equiv="Content-Security-Policy" content="script-src 'self' &quot;x&quot; &lt;&amp;&gt;">)";
  const std::string p = R"(script-src 'self' "x" <&>)";
  struct Case {
    const char* doc;
    std::string want;
  };
  // The element goes right after the opening head tag, whatever its case or attributes, because a
  // policy in a meta element does not cover what precedes it. Without a head it follows the
  // doctype, which must stay first to keep browsers out of quirks mode; with neither it leads the
  // text. "<header>" must not pass for a head tag.
  const Case cases[] = {
      {"<!doctype html><html><head><title>t</title></head>",
       "<!doctype html><html><head>" + meta + "<title>t</title></head>"},
      {"<!DOCTYPE html><HEAD lang=x><script src=a.js></script>",
       "<!DOCTYPE html><HEAD lang=x>" + meta + "<script src=a.js></script>"},
      {"<!doctype html><header></header><p>", "<!doctype html>" + meta + "<header></header><p>"},
      {"<p>no head", meta + "<p>no head"},
      {"", meta},
  };
  for (auto& c : cases) EXPECT_EQ(with_policy_element(c.doc, p), c.want) << c.doc;
}
