/*
 * Checks the content security policy in two stages: the directives made for a backend, a media
 * domain and an optional local media server, and the header text built from them. The first tests
 * run over several flavours and examine single sources, so they hold properties and not whole
 * strings. The later ones parse the header back into a map and compare it with the directives and
 * the hashes or nonces passed in. Building the header may rewrite the document it is given, so the
 * document is read after that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "config/csp.hpp"

using namespace kavix;

namespace {

// Splits the header at "; " and each piece at its first space. For "script-src 'self'; style-src
// 'self'" the first piece ends at 17 and the next begins at 19. If a name came twice the later one
// would win, so a repeated directive shows only as a smaller map.
std::map<std::string, std::string> parse(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < header.size()) {
    std::size_t j = header.find("; ", i);
    if (j == std::string::npos) j = header.size();
    std::string d = header.substr(i, j - i);
    auto sp = d.find(' ');
    // For a directive with no space, sp is npos and sp + 1 wraps to 0, so the name is stored as
    // its own value.
    out[d.substr(0, sp)] = d.substr(sp + 1);
    i = j + 2;
  }
  return out;
}

std::vector<HashSource> eight_hashes() {
  // Being static, the texts are filled once and stay in place for the whole run, so a returned
  // hash may hold a view of them.
  static std::vector<std::string> texts;
  // Runs from A to H, eight texts. Each is 8 characters of opening, 43 letters and a closing "='",
  // which makes the 53 characters checked further down.
  if (texts.empty())
    for (char c = 'A'; c < 'I'; ++c) texts.push_back("'sha256-" + std::string(43, c) + "='");
  std::vector<HashSource> h;
  for (auto& t : texts) h.push_back({HashSource::Script, t});
  return h;
}

}  // namespace

// The policy's properties for a local and a hosted backend, whatever the exact strings.
namespace {
struct Flavour {
  std::string backend, media, http, ws, local_media;
  std::string host() const { return backend.substr(backend.find("://") + 3); }
};
const Flavour kFlavours[] = {
    {"http://127.0.0.1:54321", "media.kavix.test", "http://", "ws://", ""},
    {"https://proj.backend.test", "media.test", "https://", "wss://", ""},
    {"http://127.0.0.1:55010", "localhost", "http://", "ws://", "http://127.0.0.1:7880"},
};

// Collects the sources of every directive with this name, without stopping at the first, so a
// repeated directive could not hide a source from the tests. An unknown name gives an empty list.
std::vector<std::string> sources_of(const Directives& d, const std::string& name) {
  std::vector<std::string> out;
  for (auto& [n, sources] : d) {
    if (n != name) continue;
    std::size_t i = 0;
    while (i < sources.size()) {
      std::size_t j = sources.find(' ', i);
      if (j == std::string::npos) j = sources.size();
      // Two spaces in a row would give an empty piece, which is dropped here.
      if (j > i) out.push_back(sources.substr(i, j - i));
      i = j + 1;
    }
  }
  return out;
}
}  // namespace

TEST(SecurityPolicy, HasTheEightDirectivesOnce) {
  for (auto& f : kFlavours) {
    std::vector<std::string> names;
    for (auto& [name, sources] : csp_directives(f.backend, f.media, f.local_media)) names.push_back(name);
    // Sorting makes the order of the directives irrelevant, while a repeated one would still leave
    // its name twice and fail the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"connect-src", "default-src", "font-src", "img-src", "media-src",
                                               "script-src", "style-src", "worker-src"}));
    EXPECT_EQ(sources_of(csp_directives(f.backend, f.media, f.local_media), "default-src"),
              std::vector<std::string>{"'self'"});
  }
}

TEST(SecurityPolicy, ScriptsComeFromTheDocumentOnly) {
  for (auto& f : kFlavours) {
    const auto script = sources_of(csp_directives(f.backend, f.media, f.local_media), "script-src");
    EXPECT_FALSE(script.empty());
    // Rules out wildcards, the 'unsafe-' keywords and bare schemes, each of which would let in
    // scripts from beyond the document.
    for (auto& s : script) {
      EXPECT_EQ(s.find('*'), std::string::npos) << s;
      EXPECT_FALSE(s.starts_with("'unsafe-")) << s;
      EXPECT_FALSE(s == "data:" || s == "blob:" || s == "http:" || s == "https:") << s;
    }
  }
}

TEST(SecurityPolicy, ConnectsToTheBackendAndTheMediaDomainOnly) {
  for (auto& f : kFlavours) {
    const auto connect = sources_of(csp_directives(f.backend, f.media, f.local_media), "connect-src");
    // One flag for each expected source. The loop rejects anything unknown and the flags then show
    // that nothing expected is missing; either check alone would leave half of the rule untested.
    bool backend = false, backend_ws = false, media = false, media_ws = false, local = false, local_ws = false;
    const std::string local_host = f.local_media.empty() ? "" : f.local_media.substr(f.local_media.find("://") + 3);
    for (auto& s : connect) {
      // These belong to the page itself and to its message channel, and are allowed for each
      // flavour without being required.
      if (s == "'self'" || s == "ipc:" || s == "http://ipc.localhost") continue;
      if (s == f.http + f.host())
        backend = true;
      else if (s == f.ws + f.host())
        backend_ws = true;
      // The media servers are reached over TLS whatever the backend's scheme.
      else if (s == "https://*." + f.media)
        media = true;
      else if (s == "wss://*." + f.media)
        media_ws = true;
      else if (!local_host.empty() && s == "http://" + local_host)
        local = true;
      else if (!local_host.empty() && s == "ws://" + local_host)
        local_ws = true;
      else
        ADD_FAILURE() << f.backend << ": connect-src names " << s;
    }
    EXPECT_TRUE(backend && backend_ws) << f.backend;
    EXPECT_TRUE(media && media_ws) << f.backend;
    EXPECT_EQ(local && local_ws, !local_host.empty()) << f.backend;
  }
}

TEST(SecurityPolicy, LoadsOtherResourcesFromTheDocumentAndTheBackendOnly) {
  for (auto& f : kFlavours) {
    const auto d = csp_directives(f.backend, f.media, f.local_media);
    for (const std::string name : {"font-src", "img-src", "media-src", "worker-src", "style-src"}) {
      for (auto& s : sources_of(d, name)) {
        EXPECT_EQ(s.find('*'), std::string::npos) << name << " " << s;
        // Only sources with "://" name a host and must equal the backend. Keywords and bare
        // schemes such as data: have none and pass.
        if (s.find("://") != std::string::npos) {
          EXPECT_EQ(s, f.http + f.host()) << name;
        }
      }
    }
  }
}

TEST(SecurityPolicy, DocumentHeaderAddsTheScriptHashesOnly) {
  auto d = csp_directives("http://127.0.0.1:54321", "localhost");
  std::string doc = "<!doctype html><div id=root></div>";
  // The document has no nonce placeholder, so building the header must leave it unchanged; the
  // copy is there to prove it.
  const std::string before = doc;
  auto m = parse(build_csp_header(d, eight_hashes(), doc));
  EXPECT_EQ(doc, before);
  EXPECT_EQ(m.size(), 8u);
  // The hashes follow 'self' in the order they were passed, each after one space.
  std::string expected = "'self'";
  for (auto& h : eight_hashes()) expected += " " + std::string(h.value);
  EXPECT_EQ(m["script-src"], expected);
  std::regex source("'sha256-[A-Za-z0-9+/]{43}='");
  int hashes = 0;
  for (auto it = std::sregex_iterator(m["script-src"].begin(), m["script-src"].end(), source);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(it->str().size(), 53u);
    ++hashes;
  }
  EXPECT_EQ(hashes, 8);
  EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline'");
  // Apart from script-src, every directive must reach the header exactly as it was given.
  for (auto& [name, sources] : d)
    if (name != "script-src") {
      EXPECT_EQ(m[name], sources) << name;
    }
}

TEST(SecurityPolicy, NoncePlaceholdersGetFreshNumbers) {
  // script-src lacks 'self' on purpose, to show that the header adds it after the sources already
  // there.
  Directives d = {{"script-src", "https://cdn.test"}, {"style-src", "'self'"}};
  std::string doc = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                    "\"></script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                    "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style>";
  // This call replaces the placeholders inside doc, so the numbers can be collected from doc only
  // afterwards.
  auto m = parse(build_csp_header(d, {}, doc));
  std::smatch g;
  std::regex nonce("nonce=\"([0-9]+)\"");
  std::vector<std::string> numbers;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), nonce); it != std::sregex_iterator(); ++it)
    numbers.push_back((*it)[1]);
  ASSERT_EQ(numbers.size(), 3u);
  // Two scripts in one document must not share a number.
  EXPECT_NE(numbers[0], numbers[1]);
  // 'self' is added where missing; each nonce follows in document order.
  EXPECT_EQ(m["script-src"], "https://cdn.test 'self' 'nonce-" + numbers[0] + "' 'nonce-" + numbers[1] + "'");
  EXPECT_EQ(m["style-src"], "'self' 'nonce-" + numbers[2] + "'");
}

TEST(SecurityPolicy, StyleHashesGoToStyleSrc) {
  Directives d = {{"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  std::string doc;
  // The style hash is passed first, so the result shows that the kind of a hash, not its position,
  // picks the directive.
  auto m = parse(build_csp_header(d, {{HashSource::Style, "'sha256-S'"}, {HashSource::Script, "'sha256-J'"}}, doc));
  EXPECT_EQ(m["script-src"], "'self' 'sha256-J'");
  EXPECT_EQ(m["style-src"], "'self' 'unsafe-inline' 'sha256-S'");
}
