// Updater: reads the update manifest over HTTPS, downloads the package, checks its Minisign signature
// after the download and again before the installation, and starts the verified installer.
//
// Manifest (JSON): { "version", "notes"?, "pub_date"?, "platforms": { "<os>-<arch>": { "url",
// "signature" } } }, where "signature" is the package's .minisig file, as text or base64 of it.
// Linux installation: the package is a self-contained installer program. It is written with mode
// 0700 into a new private temporary folder and started detached with "--passive" (progress only, no
// questions); once the system has started it, this process ends at once with exit code 0.
#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/version.hpp"
#include "build_options.hpp"
#include "src/app.hpp"
#include "src/minisign.hpp"
#include "src/platform/platform.hpp"
#include "src/update_settings.hpp"

namespace kavix {

namespace {

#if defined(__x86_64__)
// Runs the four updater calls as a chain tied together by a resource id. The check call fetches
// the manifest on a worker thread and, for a newer version, registers an Update whose id the page
// passes to the later calls. The download call fetches and verifies the package on another worker,
// then stores the bytes in that Update on the main thread. Installation verifies those bytes
// again, writes them out and starts them, so it needs a completed download first. Workers hand
// results back through App::post, and failures reach the page as a rejected reply.
constexpr const char* kTarget = "linux-x86_64";
#elif defined(__aarch64__)
constexpr const char* kTarget = "linux-aarch64";
#else
// Other architectures still build; check then rejects a newer version unless the manifest has an
// entry under this very name.
constexpr const char* kTarget = "linux-unknown";
#endif

using Settings = UpdateSettings;

// Uses only the first configured endpoint. Both config values must be present as strings, since
// get<std::string>() throws on any other JSON type.
Settings settings(const App& app) {
  return update_settings(app.config.plugins["updater"]["endpoints"][0].get<std::string>(),
                         app.config.plugins["updater"]["pubkey"].get<std::string>(), app.automation,
                         [](const char* name) -> const char* { return std::getenv(name); });
}

// Shared between calls as a resource: check fills everything but the package, which download adds.
struct Update : Resource {
  std::string version, date, body, url, signature;
  Json raw;
  // Empty until a download has passed verification; install_now takes empty to mean "not
  // downloaded".
  std::vector<std::uint8_t> package;  // verified bytes once downloaded
};

using Progress = std::function<void(curl_off_t total, std::size_t chunk)>;

// State of one transfer, shared by https_get, the on_data callback and the caller. `curl` is set
// only while https_get runs, and `started` belongs to the caller's progress function.
struct Fetch {
  CURL* curl = nullptr;
  std::vector<std::uint8_t> bytes;
  std::size_t limit = 0;
  std::string error;
  Progress progress;
  bool started = false;
};

size_t on_data(char* p, size_t size, size_t n, void* userdata) {
  auto* f = static_cast<Fetch*>(userdata);
  // The declared length is checked by the client; an answer without one is cut here.
  if (f->bytes.size() + size * n > f->limit) {
    // Returning 0 makes curl abort the transfer with a generic write error, so the precise reason
    // is stored first and https_get keeps it.
    f->error = "the answer is larger than " + std::to_string(f->limit) + " bytes";
    return 0;
  }
  f->bytes.insert(f->bytes.end(), p, p + size * n);
  // Stays -1 when the server declares no length, which tells the progress function that the total
  // is unknown.
  curl_off_t total = -1;
  if (f->progress && f->curl) curl_easy_getinfo(f->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  if (f->progress) f->progress(total, size * n);
  return size * n;
}

// GET over HTTPS only; nothing on any failure.
bool https_get(const std::string& url, const std::string& ca_file, Fetch& f, std::size_t limit) {
  if (!url.starts_with("https://")) {
    f.error = "only https addresses are used: " + url;
    return false;
  }
  // The HTTP client starts with the first update call rather than with the application: nothing of
  // it is needed before the window shows.
  static std::once_flag started;
  // Global initialisation must happen once, yet two workers may arrive here together; call_once
  // makes the second wait for the first.
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    f.error = "the HTTP client could not start";
    return false;
  }
  f.curl = curl;
  f.limit = limit;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // The prefix test above sees only the first address, so redirects need their own limit to https.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Turns HTTP statuses of 400 and above into a failure, so an error page is never taken for a
  // manifest or package.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Transfers run on worker threads, where curl must not use signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // There is no limit on the total time, so a slow download may finish; one that stays below 1
  // byte per second for 60 seconds is aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kavix-vazedurur-updater");
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f);
  CURLcode rc = curl_easy_perform(curl);
  // Keeps a message already set by on_data, which says more than curl's own text.
  if (rc != CURLE_OK && f.error.empty()) f.error = curl_easy_strerror(rc);
  curl_easy_cleanup(curl);
  f.curl = nullptr;
  return rc == CURLE_OK;
}

// Text that is neither a plain signature file nor decodable base64 is passed on unchanged, leaving
// the verdict to minisign_verify.
std::string signature_text(const std::string& s) {
  if (s.starts_with("untrusted comment:")) return s;
  auto decoded = base64_decode(s);
  return decoded ? *decoded : s;
}

// Called on the worker after a download and again by install_now; on false, `error` holds the
// reason.
bool verify(const std::string& pubkey, const std::vector<std::uint8_t>& package, const std::string& signature,
            std::string& error) {
  auto key = parse_minisign_key_config(pubkey);
  if (!key) {
    error = "the update key is not valid";
    return false;
  }
  return minisign_verify(*key, package, signature_text(signature), error);
}

// The worker receives copies of the settings and version and owns the reply, so it never touches
// App; everything after the fetch runs in the posted function.
void check(App& app, Call& c) {
  Settings s = settings(app);
  const std::string current = app.config.identity.version_text;
  std::thread([s, current, reply = std::move(c.reply)]() mutable {
    Fetch f;
    // The manifest may be at most 1 MiB (1 << 20 bytes).
    bool ok = https_get(s.endpoint, s.ca_file, f, 1 << 20);
    App::post([reply = std::move(reply), ok, f = std::move(f), current]() {
      if (!ok) {
        reply->reject("the update manifest could not be fetched: " + f.error);
        return;
      }
      // With exceptions off, malformed text gives a discarded value, which the is_object test
      // below rejects.
      Json m = Json::parse(std::string(f.bytes.begin(), f.bytes.end()), nullptr, false);
      if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) {
        reply->reject("the update manifest is not valid");
        return;
      }
      const std::string version = m["version"].get<std::string>();
      if (!is_newer_version(version, current)) {
        // A null answer means that no newer version exists, which is not an error.
        reply->resolve(nullptr);
        return;
      }
      const Json* target = nullptr;
      if (m.contains("platforms") && m["platforms"].is_object() && m["platforms"].contains(kTarget))
        target = &m["platforms"][kTarget];
      if (!target || !target->is_object() || !(*target).contains("url") || !(*target)["url"].is_string() ||
          !(*target).contains("signature") || !(*target)["signature"].is_string()) {
        reply->reject(std::string("the update manifest has no package for ") + kTarget);
        return;
      }
      App& a = *running_app();
      auto u = std::make_shared<Update>();
      // "v1.4.0" becomes "1.4.0" here and so in the answer and the installer's file name; rawJson
      // keeps the original spelling.
      u->version = version.starts_with('v') ? version.substr(1) : version;
      u->date = m.value("pub_date", "");
      u->body = m.value("notes", "");
      u->url = (*target)["url"].get<std::string>();
      u->signature = (*target)["signature"].get<std::string>();
      u->raw = m;
      const int rid = a.add_resource(u);
      Json answer{{"rid", rid}, {"currentVersion", current}, {"version", u->version}, {"rawJson", m}};
      if (!u->date.empty()) answer["date"] = u->date;
      if (!u->body.empty()) answer["body"] = u->body;
      reply->resolve(answer);
    });
  }).detach();
}

// Replies only on failure, because success ends the process. Each step must succeed before the
// next, so nothing is written before the signature check and nothing started before the file is
// complete.
void install_now(App& app, Update& u, const ReplyPtr& reply) {
  std::string error;
  if (u.package.empty()) {
    reply->reject("the update has not been downloaded");
    return;
  }
  if (!verify(settings(app).pubkey, u.package, u.signature, error)) {
    reply->reject("the update package's signature is not valid: " + error);
    return;
  }
  const auto dir = platform::make_private_temp_dir("kavix-update-", error);
  if (!dir) {
    reply->reject("the installer could not be written: " + error);
    return;
  }
  const std::filesystem::path file = *dir / ("kavix-vazedurur-" + u.version + "-installer");
  if (!platform::write_private_file(
          file, std::string_view(reinterpret_cast<const char*>(u.package.data()), u.package.size()), true, error)) {
    reply->reject("the installer could not be written: " + error);
    return;
  }
  if (!platform::start_detached(file, {"--passive"}, error)) {
    reply->reject("the installer could not be started: " + error);
    return;
  }
  // Started: end at once, without the exit event (no window-state or store write).
  platform::exit_process(0);
}

void download(App& app, Call& c, bool then_install) {
  // The worker shares ownership of this Update, so it stays alive even if the resource is dropped
  // during the transfer.
  auto u = app.resource<Update>(c.args["rid"]);
  if (!u) {
    c.reply->reject("resource id " + c.args["rid"].dump() + " is invalid");
    return;
  }
  // 0 stands for "no event handler", and `send` then does nothing.
  const int handler = c.args["onEvent"].is_number_integer() ? c.args["onEvent"].get<int>() : 0;
  Settings s = settings(app);
  std::thread([s, u, handler, then_install, reply = std::move(c.reply)]() mutable {
    auto send = [handler](Json payload) {
      if (handler)
        App::post([handler, payload = std::move(payload)] {
          running_app()->dispatch_to(handler, "updater://download", handler, payload);
        });
    };
    Fetch f;
    // Runs inside https_get on the worker, so capturing locals by reference holds. "Started"
    // precedes the first chunk only, and leaves out contentLength when the total is -1.
    f.progress = [&](curl_off_t total, std::size_t chunk) {
      if (!f.started) {
        f.started = true;
        Json data = Json::object();
        if (total >= 0) data["contentLength"] = total;
        send(Json{{"event", "Started"}, {"data", data}});
      }
      send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    };
    // Limits the package to 1 GiB (1 << 30 bytes), all of it held in memory.
    const bool ok = https_get(u->url, s.ca_file, f, std::size_t{1} << 30);
    std::string error = f.error;
    bool verified = false;
    if (ok) verified = verify(s.pubkey, f.bytes, u->signature, error);
    // Sent only after verification, so "Finished" also tells the page that the signature matched.
    if (ok && verified) send(Json{{"event", "Finished"}});
    App::post([u, ok, verified, error, then_install, reply = std::move(reply), bytes = std::move(f.bytes)]() mutable {
      if (!ok) {
        reply->reject("the update could not be downloaded: " + error);
      } else if (!verified) {
        reply->reject("the update package's signature is not valid: " + error);
      } else {
        // Assigned on the main thread and only for verified bytes; a failed attempt leaves an
        // earlier package untouched.
        u->package = std::move(bytes);
        if (then_install)
          install_now(*running_app(), *u, reply);
        else
          reply->resolve(nullptr);
      }
    });
  }).detach();
}

}  // namespace

Plugin updater_plugin() {
  Plugin p;
  p.name = "updater";
  p.handle = by_name({
      {"check", check},
      {"download", [](App& app, Call& c) { download(app, c, false); }},
      {"download_and_install", [](App& app, Call& c) { download(app, c, true); }},
      {"install",
       [](App& app, Call& c) {
         // Works on the package stored by an earlier download with the same id, without a worker
         // or another fetch.
         auto u = app.resource<Update>(c.args["rid"]);
         if (!u)
           c.reply->reject("resource id " + c.args["rid"].dump() + " is invalid");
         else
           install_now(app, *u, c.reply);
       }},
  });
  return p;
}

}  // namespace kavix
