// The running shell: configuration, window, web view, plugins, resources and page events.
#pragma once
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/json_files.hpp"

class QApplication;
class QWidget;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace kavix {

// One pending answer to a page call (the bridge request that carried it). Must be used on the main
// thread; answering twice is ignored, and a request the page gave up on is answered by no one.
class Reply {
 public:
  explicit Reply(QWebEngineUrlRequestJob* job);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void resolve(const Json& value);
  void reject(const std::string& error);

 private:
  void send(const Json& answer);
  QPointer<QWebEngineUrlRequestJob> job_;
  bool answered_ = false;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct Call {
  std::string command;  // the part after "plugin:<name>|"
  std::string key;      // the whole command key
  Json args;
  ReplyPtr reply;
  AccessDecision access;
};

struct App;

struct Plugin {
  std::string name;
  std::function<void(App&)> setup;
  std::function<void(App&)> on_window_ready;
  std::function<void(App&)> on_close_requested;
  std::function<void(App&)> on_exit;
  // Returns false when the plugin has no such command.
  std::function<bool(App&, Call&)> handle;
};

// A plugin that only answers commands: no set-up, window or exit work.
inline Plugin command_plugin(std::string name, std::function<bool(App&, Call&)> handle) {
  Plugin p;
  p.name = std::move(name);
  p.handle = std::move(handle);
  return p;
}

// The answer to an admitted command that this shell does not carry out.
inline std::string not_implemented(const Call& c) { return "command " + c.key + " is not implemented by this shell"; }

// A plugin's commands by name. A name the table lacks is not the plugin's ("not found"), unless the
// plugin answers every other name itself (`others`, e.g. with not_implemented).
using Command = std::function<void(App&, Call&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;
inline std::function<bool(App&, Call&)> by_name(CommandTable table, Command others = {}) {
  return [table = std::move(table), others = std::move(others)](App& app, Call& c) {
    if (const auto it = table.find(c.command); it != table.end()) {
      it->second(app, c);
      return true;
    }
    if (!others) return false;
    others(app, c);
    return true;
  };
}
inline void reject_not_implemented(App&, Call& c) { c.reply->reject(not_implemented(c)); }

// Something the page holds by id (an open store, a found update) until it closes it.
struct Resource {
  virtual ~Resource() = default;
  virtual void close(App&) {}
};

struct App {
  AppConfig config;
  std::vector<Plugin> plugins;
  std::string invoke_key;
  std::vector<std::string> arguments;  // after the program path, without the test switch
  bool automation = false;
  // KAVIX_SHELL_LOG=1: the toolkit's, the engine's and the page's console messages reach standard
  // error; without it they stay out of the user's terminal.
  bool engine_log = false;
  std::filesystem::path data_dir;

  QApplication* toolkit = nullptr;
  QWidget* window = nullptr;
  QWebEngineView* view = nullptr;
  QWebEnginePage* page = nullptr;
  QWebEngineProfile* profile = nullptr;

  int exit_code = 0;
  bool restart_after_exit = false;
  bool quitting = false;

  std::map<int, std::shared_ptr<Resource>> resources;
  int next_rid = 1;

  struct Listener {
    int id;
    int handler;
  };
  std::map<std::string, std::vector<Listener>> listeners;
  int next_event_id = 1;

  void register_plugin(Plugin p);
  Plugin* plugin(const std::string& name);

  int add_resource(std::shared_ptr<Resource> r);
  template <class T>
  std::shared_ptr<T> resource(const Json& rid) {
    if (!rid.is_number_integer()) return nullptr;
    auto it = resources.find(rid.get<int>());
    return it == resources.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // Delivers an event to every page listener of it.
  void emit(const std::string& event, const Json& payload);
  // Calls one page callback through the bridge's dispatch.
  void dispatch_to(int handler, const std::string& event, int id, const Json& payload);
  bool has_listeners(const std::string& event) const;

  // The user asked to close the window (or the page confirmed with destroy).
  void close_window();
  // Ends the event loop; the exit work runs after it.
  void quit(int code);

  // Runs `fn` on the main thread (from any thread).
  static void post(std::function<void()> fn);
};

std::string origin_of(const std::string& uri);

// The one running application (for work that comes back from a worker thread).
App* running_app();

// Plugin registration functions, one per file.
Plugin window_state_plugin();
Plugin deep_link_plugin();
Plugin notification_plugin();
Plugin store_plugin();
Plugin opener_plugin();
Plugin updater_plugin();
Plugin process_plugin();
// The shell's built-in command groups (event, window, app, resources, webview, path, image, menu).
void register_builtin_groups(App& app);

// Bridge: the page's calls arrive as requests for this path of the own origin, the message in the
// query ({ cmd, args, key } as JSON); the answer is the request's JSON body.
inline constexpr const char* kBridgePath = "/__kavix_ipc__";
void handle_bridge_request(App& app, QWebEngineUrlRequestJob* job);
// The own command handler; true when it answered the call.
bool handle_own_command(App& app, const std::string& command, const ReplyPtr& reply);

// The engine's process-wide settings, before the toolkit starts: the own scheme, the sandbox, and
// (test builds under --automation only) the DevTools port and extra Chromium switches.
void prepare_engine(App& app);
// The toolkit's application object (the display is known to be there).
void start_toolkit(App& app, const char* program);
// The web profile (storage in the application folder) with the own scheme's handler.
void create_web_profile(App& app);
bool create_main_window(App& app, std::string& error);
// Runs the toolkit's event loop until `quit`.
void run_event_loop(App& app);

}  // namespace kavix
