// `run`: the shell's start-up sequence, top to bottom.
#include <libnotify/notify.h>

#include "build_options.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/fatal.hpp"
#include "config/app_config.hpp"
#include "src/app.hpp"
#include "src/platform/platform.hpp"
#include "src/z85.hpp"

namespace kavix {

namespace {

App the_app;

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(bytes.data(), bytes.size());
  std::string key = *z85_encode(bytes);
  std::memset(bytes.data(), 0, bytes.size());
  return key;
}

}  // namespace

App* running_app() { return &the_app; }

[[noreturn]] void run(int argc, char** argv) {
  install_fault_handlers();
  App& app = the_app;
  for (int i = 1; i < argc; ++i) {
    // The test switch is not part of the command line the application sees, and only a test build
    // acts on it.
    if (std::strcmp(argv[i], "--automation") == 0)
      app.automation = KAVIX_SHELL_TEST_SETTINGS;
    else
      app.arguments.emplace_back(argv[i]);
  }

  // The per-process invoke key, written into the bridge script of every page.
  app.invoke_key = make_invoke_key();

  // The seven plugins, in this order.
  app.register_plugin(window_state_plugin());
  app.register_plugin(deep_link_plugin());
  app.register_plugin(notification_plugin());
  app.register_plugin(store_plugin());
  app.register_plugin(opener_plugin());
  app.register_plugin(updater_plugin());
  app.register_plugin(process_plugin());

  // The own command handler (system_idle_seconds) is reached from the bridge for every call
  //   without the "plugin:" prefix.

  // The configuration, built on its own thread with an 8 MiB stack.
  const AssetDescriptor& assets = embedded_assets();
  assets.setup();
  std::string error;
  bool built = platform::run_on_thread(
      8u << 20, "build-config", [&] { app.config = build_app_configuration(assets); }, error);
  if (!built) fatal("unable to create thread with 8MiB stack: " + error);

  // The application: the engine's settings, the event loop, the built-in command groups, then the
  //   plugins in registration order.
  std::string why;
  if (!platform::display_available(why)) fatal("error al iniciar KAVIX Vazedurur: " + why);
  prepare_engine(app);
  start_toolkit(app, argv[0]);
  app.data_dir = platform::app_data_dir(app.config.identity.identifier);
  register_builtin_groups(app);
  notify_init(app.config.identity.product_name.c_str());
  create_web_profile(app);
  for (auto& p : app.plugins)
    if (p.setup) p.setup(app);

  // At the loop's first ready event, the window `main` with its web view.
  App::post([] {
    std::string err;
    if (!create_main_window(the_app, err)) fatal("Failed to setup app: " + err);
  });
  run_event_loop(app);

  // The exit event, then the process ends with the loop's exit code.
  for (auto& p : app.plugins)
    if (p.on_exit) p.on_exit(app);
  if (app.restart_after_exit) {
    std::string err;
    std::vector<std::string> args = app.arguments;
    if (app.automation) args.insert(args.begin(), "--automation");
    if (!platform::start_detached(platform::executable_path(), args, err))
      std::fprintf(stderr, "restart failed: %s\n", err.c_str());
  }
  platform::exit_process(app.exit_code);
}

}  // namespace kavix
