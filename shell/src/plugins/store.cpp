// Key-value stores: one JSON file per store in the application folder, saved on `save`, a given delay
// after the last change, and when the application ends through its event loop.
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "src/app.hpp"
#include "src/serial_queue.hpp"

namespace kavix {

namespace {

constexpr int kDefaultAutoSaveMs = 100;

// Store files are read and written on one worker thread, in the order they were asked for: the main
// thread never waits for the disk, and of two saves of one file the later one is what stays.
SerialQueue& disk() {
  static SerialQueue q;
  return q;
}

struct Store : Resource {
  std::filesystem::path file;
  std::string path;  // as the page named it
  Json data = Json::object();
  Json defaults = Json::object();
  int auto_save_ms = kDefaultAutoSaveMs;  // 0: off
  std::unique_ptr<QTimer> timer;          // the pending automatic save
  bool dirty = false;

  // Queues the write of the store as it is now; `done` gets the error ("" when written) back on the
  // main thread.
  void save(std::function<void(const std::string&)> done = {}) {
    timer.reset();
    dirty = false;
    disk().push([file = file, text = store_text(data), path = path, done = std::move(done)]() mutable {
      std::string error;
      if (!write_text_file(file, text, error)) {
        if (error.empty()) error = "unknown error";
        std::fprintf(stderr, "store %s not saved: %s\n", path.c_str(), error.c_str());
      } else {
        error.clear();
      }
      if (done) App::post([done = std::move(done), error] { done(error); });
    });
  }
  void changed() {
    dirty = true;
    if (auto_save_ms <= 0) return;
    if (!timer) {
      timer = std::make_unique<QTimer>();
      timer->setSingleShot(true);
      QObject::connect(timer.get(), &QTimer::timeout, [this] {
        // Runs from the timer's own signal: the timer is let go only after it returns.
        QTimer* fired = timer.release();
        fired->deleteLater();
        save();
      });
    }
    timer->start(auto_save_ms);
  }
  void close(App&) override {
    if (dirty) save();
    timer.reset();
  }
};

std::map<std::string, int>& by_path() {
  static std::map<std::string, int> m;
  return m;
}

// Store names are relative to the application folder; absolute names and ".." are refused so a page
// cannot write anywhere else.
std::optional<std::filesystem::path> resolve(const App& app, const std::string& name) {
  std::filesystem::path p(name);
  if (name.empty() || p.is_absolute() || name.find('\0') != std::string::npos) return std::nullopt;
  for (auto& part : p)
    if (part == "..") return std::nullopt;
  return app.data_dir / p.lexically_normal();
}

// The resource id of the store already open on `file`, if any.
std::optional<int> open_store(const App& app, const std::filesystem::path& file) {
  auto it = by_path().find(file.string());
  if (it == by_path().end() || !app.resources.count(it->second)) return std::nullopt;
  return it->second;
}

// Renames a damaged file to "<name>.damaged-<seconds>" (a number more when taken) in its folder.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file) {
  const auto stamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int n = 0; n < 100; ++n) {
    auto aside = file;
    aside += ".damaged-" + std::to_string(stamp) + (n ? "-" + std::to_string(n) : "");
    std::error_code ec;
    if (std::filesystem::exists(aside, ec)) continue;
    std::filesystem::rename(file, aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

struct ReadState {
  bool ok = true;
  Json data;
  std::string error;
};

// What a store file holds (its defaults when there is none); runs on the disk thread.
ReadState read_state(const std::filesystem::path& file, const std::string& path, const Json& defaults) {
  auto text = read_text_file(file);
  if (!text) return {true, defaults, {}};
  auto parsed = parse_store(*text);
  if (parsed) return {true, std::move(*parsed), {}};
  // A damaged file would lock the store for good: it is kept aside, once, and the store starts from
  // its defaults.
  const auto aside = set_aside(file);
  if (!aside) return {false, {}, "the file does not hold a JSON object and could not be set aside"};
  std::fprintf(stderr, "store %s: the file did not hold a JSON object; kept as %s, defaults used\n", path.c_str(),
               aside->filename().c_str());
  return {true, defaults, {}};
}

bool load(App& app, Call& c) {
  if (!c.args["path"].is_string()) {
    c.reply->reject("load needs a store path");
    return true;
  }
  const std::string name = c.args["path"].get<std::string>();
  auto file = resolve(app, name);
  if (!file) {
    c.reply->reject("store path not allowed: " + name);
    return true;
  }
  if (auto rid = open_store(app, *file)) {
    c.reply->resolve(*rid);
    return true;
  }
  auto s = std::make_shared<Store>();
  s->file = *file;
  s->path = name;
  const Json opts = c.args.contains("options") && c.args["options"].is_object() ? c.args["options"] : Json::object();
  if (opts.contains("defaults") && opts["defaults"].is_object()) s->defaults = opts["defaults"];
  if (opts.contains("autoSave")) s->auto_save_ms = store_auto_save_ms(opts["autoSave"], kDefaultAutoSaveMs);
  // Read after every write queued before it; the store is opened back on the main thread.
  const std::string key = file->string();
  // The store and the reply move on to the main thread: neither may end on the disk thread.
  disk().push([s, key, reply = c.reply]() mutable {
    auto state = read_state(s->file, s->path, s->defaults);
    App::post([s = std::move(s), key, reply = std::move(reply), state = std::move(state)]() mutable {
      App& app = *running_app();
      if (auto rid = open_store(app, s->file)) {  // opened by another load meanwhile
        reply->resolve(*rid);
        return;
      }
      if (!state.ok) {
        reply->reject("store " + s->path + " could not be read: " + state.error);
        return;
      }
      s->data = std::move(state.data);
      const int rid = app.add_resource(s);
      by_path()[key] = rid;
      reply->resolve(rid);
    });
  });
  return true;
}

}  // namespace

namespace {

using StorePtr = std::shared_ptr<Store>;
using StoreCommand = std::function<void(Call&, const StorePtr&, const std::string& key)>;

// A command on an open store named by `rid`, with the `key` it needs when `needs_key`.
Command on_store(bool needs_key, StoreCommand run) {
  return [needs_key, run = std::move(run)](App& app, Call& c) {
    auto s = app.resource<Store>(c.args["rid"]);
    if (!s) {
      c.reply->reject("resource id " + c.args["rid"].dump() + " is invalid");
      return;
    }
    if (needs_key && !c.args["key"].is_string()) {
      c.reply->reject(c.command + " needs a key");
      return;
    }
    run(c, s, needs_key ? c.args["key"].get<std::string>() : "");
  };
}

void get(Call& c, const StorePtr& s, const std::string& key) {
  const bool exists = s->data.contains(key);
  c.reply->resolve(Json::array({exists ? s->data[key] : Json(nullptr), exists}));
}

void set(Call& c, const StorePtr& s, const std::string& key) {
  s->data[key] = c.args.value("value", Json());
  s->changed();
  c.reply->resolve(nullptr);
}

void erase(Call& c, const StorePtr& s, const std::string& key) {
  const bool existed = s->data.erase(key) > 0;
  if (existed) s->changed();
  c.reply->resolve(existed);
}

StoreCommand listing(void (*add)(Json& out, const std::string& key, const Json& value)) {
  return [add](Call& c, const StorePtr& s, const std::string&) {
    Json out = Json::array();
    for (auto& [k, v] : s->data.items()) add(out, k, v);
    c.reply->resolve(out);
  };
}

void replace(Call& c, const StorePtr& s, Json data) {
  s->data = std::move(data);
  s->changed();
  c.reply->resolve(nullptr);
}

void reload(Call& c, const StorePtr& store, const std::string&) {
  disk().push([s = store, reply = c.reply]() mutable {
    auto state = read_state(s->file, s->path, s->defaults);
    App::post([s = std::move(s), reply = std::move(reply), state = std::move(state)]() mutable {
      if (!state.ok) {
        reply->reject("store " + s->path + " could not be read: " + state.error);
        return;
      }
      s->data = std::move(state.data);
      s->dirty = false;
      reply->resolve(nullptr);
    });
  });
}

void save(Call& c, const StorePtr& s, const std::string&) {
  s->save([reply = c.reply, path = s->path](const std::string& error) {
    if (error.empty())
      reply->resolve(nullptr);
    else
      reply->reject("store " + path + " could not be saved: " + error);
  });
}

}  // namespace

Plugin store_plugin() {
  Plugin p;
  p.name = "store";
  p.on_exit = [](App& app) {
    for (auto& [rid, r] : app.resources)
      if (auto s = std::dynamic_pointer_cast<Store>(r)) s->save();
    disk().drain();
  };
  p.handle = by_name({
      {"load", [](App& app, Call& c) { load(app, c); }},
      {"get_store",
       [](App& app, Call& c) {
         auto file = c.args["path"].is_string() ? resolve(app, c.args["path"].get<std::string>()) : std::nullopt;
         auto rid = file ? open_store(app, *file) : std::nullopt;
         c.reply->resolve(rid ? Json(*rid) : Json(nullptr));
       }},
      {"get", on_store(true, get)},
      {"set", on_store(true, set)},
      {"delete", on_store(true, erase)},
      {"has", on_store(true, [](Call& c, const StorePtr& s,
                                const std::string& key) { c.reply->resolve(s->data.contains(key)); })},
      {"keys", on_store(false, listing([](Json& out, const std::string& k, const Json&) { out.push_back(k); }))},
      {"values", on_store(false, listing([](Json& out, const std::string&, const Json& v) { out.push_back(v); }))},
      {"entries", on_store(false, listing([](Json& out, const std::string& k, const Json& v) {
                             out.push_back(Json::array({k, v}));
                           }))},
      {"length",
       on_store(false, [](Call& c, const StorePtr& s, const std::string&) { c.reply->resolve(s->data.size()); })},
      {"clear", on_store(false, [](Call& c, const StorePtr& s, const std::string&) { replace(c, s, Json::object()); })},
      {"reset", on_store(false, [](Call& c, const StorePtr& s, const std::string&) { replace(c, s, s->defaults); })},
      {"reload", on_store(false, reload)},
      {"save", on_store(false, save)},
  });
  return p;
}

}  // namespace kavix
