// Process: `restart` ends the application through its event loop and starts it again.
#include "src/app.hpp"

namespace kavix {

Plugin process_plugin() {
  return command_plugin("process", by_name({{"restart", [](App& app, Call& c) {
                                               // Never answered: the process ends.
                                               static std::vector<ReplyPtr> never_answered;
                                               never_answered.push_back(c.reply);
                                               app.restart_after_exit = true;
                                               app.close_window();
                                             }}}));
}

}  // namespace kavix
