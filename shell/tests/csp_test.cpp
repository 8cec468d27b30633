#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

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

static std::vector<std::string> sources_of(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string s; in >> s;) out.push_back(s);
  return out;
}

TEST(SecurityPolicy, DirectivesAdmitOnlyTheBackendAndTheMediaServers) {
  struct Case {
    const char* backend;
    const char* media;
    const char* local_media;
    std::vector<std::string> reach;  // what connect-src names beside 'self' and the bridge
    std::string backend_for_media;   // the origin img-src and media-src add
  };
  const Case cases[] = {
      {"http://127.0.0.1:54321", "media.kavix.test", "",
       {"http://127.0.0.1:54321", "ws://127.0.0.1:54321", "https://*.media.kavix.test", "wss://*.media.kavix.test"},
       "http://127.0.0.1:54321"},
      {"https://proj.backend.test", "media.test", "",
       {"https://proj.backend.test", "wss://proj.backend.test", "https://*.media.test", "wss://*.media.test"},
       "https://proj.backend.test"},
      {"http://127.0.0.1:55010", "localhost", "http://127.0.0.1:7880",
       {"http://127.0.0.1:55010", "ws://127.0.0.1:55010", "https://*.localhost", "wss://*.localhost",
        "http://127.0.0.1:7880", "ws://127.0.0.1:7880"},
       "http://127.0.0.1:55010"},
  };
  for (auto& c : cases) {
    auto d = csp_directives(c.backend, c.media, c.local_media);
    std::map<std::string, std::string> m(d.begin(), d.end());
    ASSERT_EQ(m.size(), 8u) << c.backend;
    std::vector<std::string> connect = {"'self'", "ipc:", "http://ipc.localhost"};
    connect.insert(connect.end(), c.reach.begin(), c.reach.end());
    EXPECT_EQ(sources_of(m["connect-src"]), connect) << c.backend;
    // Code only from the document's own origin: no wildcard, no scheme, nothing unsafe.
    EXPECT_EQ(m["script-src"], "'self'") << c.backend;
    EXPECT_EQ(m["default-src"], "'self'");
    for (auto& [name, list] : m) {
      if (name == "connect-src") continue;
      for (auto& src : sources_of(list)) {
        EXPECT_EQ(src.find('*'), std::string::npos) << name << " " << src;
        if (name != "style-src") EXPECT_EQ(src.find("'unsafe-"), std::string::npos) << name << " " << src;
      }
    }
    EXPECT_EQ(sources_of(m["img-src"]), (std::vector<std::string>{"'self'", "data:", "blob:", c.backend_for_media}));
    EXPECT_EQ(sources_of(m["media-src"]), (std::vector<std::string>{"'self'", "blob:", "mediastream:", c.backend_for_media}));
    EXPECT_EQ(m["font-src"], "'self' data:");
    EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline'");
    EXPECT_EQ(m["worker-src"], "'self' blob:");
  }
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
