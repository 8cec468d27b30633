#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "config/csp.hpp"

using namespace kavix;

namespace {

std::map<std::string, std::string> parse(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < header.size()) {
    std::size_t j = header.find("; ", i);
    if (j == std::string::npos) j = header.size();
    std::string d = header.substr(i, j - i);
    auto sp = d.find(' ');
    out[d.substr(0, sp)] = d.substr(sp + 1);
    i = j + 2;
  }
  return out;
}

std::vector<HashSource> eight_hashes() {
  static std::vector<std::string> texts;
  if (texts.empty())
    for (char c = 'A'; c < 'I'; ++c) texts.push_back("'sha256-" + std::string(43, c) + "='");
  std::vector<HashSource> h;
  for (auto& t : texts) h.push_back({HashSource::Script, t});
  return h;
}

}  // namespace

TEST(SecurityPolicy, LocalBackendDirectives) {
  auto d = csp_directives("http://127.0.0.1:54321", "media.kavix.test");
  std::map<std::string, std::string> m(d.begin(), d.end());
  EXPECT_EQ(m.size(), 8u);
  EXPECT_EQ(m["default-src"], "'self'");
  EXPECT_EQ(m["connect-src"],
            "'self' ipc: http://ipc.localhost http://127.0.0.1:54321 ws://127.0.0.1:54321 "
            "http://*.media.kavix.test ws://*.media.kavix.test");
  EXPECT_EQ(m["font-src"], "'self' data:");
  EXPECT_EQ(m["img-src"], "'self' data: blob: http://127.0.0.1:54321");
  EXPECT_EQ(m["media-src"], "'self' blob: mediastream: http://127.0.0.1:54321");
  EXPECT_EQ(m["script-src"], "'self'");
  EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline'");
  EXPECT_EQ(m["worker-src"], "'self' blob:");
}

TEST(SecurityPolicy, HostedBackendUsesSecureSchemes) {
  auto d = csp_directives("https://proj.backend.test", "media.test");
  std::map<std::string, std::string> m(d.begin(), d.end());
  EXPECT_EQ(m["connect-src"],
            "'self' ipc: http://ipc.localhost https://proj.backend.test wss://proj.backend.test "
            "https://*.media.test wss://*.media.test");
  EXPECT_EQ(m["img-src"], "'self' data: blob: https://proj.backend.test");
}

TEST(SecurityPolicy, DocumentHeaderAddsTheScriptHashesOnly) {
  auto d = csp_directives("http://127.0.0.1:54321", "localhost");
  std::string doc = "<!doctype html><div id=root></div>";
  const std::string before = doc;
  auto m = parse(build_csp_header(d, eight_hashes(), doc));
  EXPECT_EQ(doc, before);
  EXPECT_EQ(m.size(), 8u);
  std::string expected = "'self'";
  for (auto& h : eight_hashes()) expected += " " + std::string(h.value);
  EXPECT_EQ(m["script-src"], expected);
  std::regex source("'sha256-[A-Za-z0-9+/]{43}='");
  int hashes = 0;
  for (auto it = std::sregex_iterator(m["script-src"].begin(), m["script-src"].end(), source); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(it->str().size(), 53u);
    ++hashes;
  }
  EXPECT_EQ(hashes, 8);
  EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline'");
  for (auto& [name, sources] : d)
    if (name != "script-src") {
      EXPECT_EQ(m[name], sources) << name;
    }
}

TEST(SecurityPolicy, NoncePlaceholdersGetFreshNumbers) {
  Directives d = {{"script-src", "https://cdn.test"}, {"style-src", "'self'"}};
  std::string doc = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script><script nonce=\"" +
                    std::string(kScriptNoncePlaceholder) + "\"></script><style nonce=\"" +
                    std::string(kStyleNoncePlaceholder) + "\"></style>";
  auto m = parse(build_csp_header(d, {}, doc));
  std::smatch g;
  std::regex nonce("nonce=\"([0-9]+)\"");
  std::vector<std::string> numbers;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), nonce); it != std::sregex_iterator(); ++it)
    numbers.push_back((*it)[1]);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_NE(numbers[0], numbers[1]);
  // 'self' is added where missing; each nonce follows in document order.
  EXPECT_EQ(m["script-src"], "https://cdn.test 'self' 'nonce-" + numbers[0] + "' 'nonce-" + numbers[1] + "'");
  EXPECT_EQ(m["style-src"], "'self' 'nonce-" + numbers[2] + "'");
}

TEST(SecurityPolicy, StyleHashesGoToStyleSrc) {
  Directives d = {{"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  std::string doc;
  auto m = parse(build_csp_header(d, {{HashSource::Style, "'sha256-S'"}, {HashSource::Script, "'sha256-J'"}}, doc));
  EXPECT_EQ(m["script-src"], "'self' 'sha256-J'");
  EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline' 'sha256-S'");
}
