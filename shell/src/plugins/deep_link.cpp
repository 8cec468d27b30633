// Deep links: a `kavix:` link given as the one argument of the command line.
#include "src/app.hpp"
#include "src/deep_link_rule.hpp"

namespace kavix {

namespace {
std::optional<std::string>& current() {
  static std::optional<std::string> link;
  return link;
}
}  // namespace

Plugin deep_link_plugin() {
  Plugin p;
  p.name = "deep-link";
  p.setup = [](App& app) {
    std::vector<std::string> schemes;
    for (auto& s : app.config.plugins["deep-link"]["desktop"]["schemes"]) schemes.push_back(s.get<std::string>());
    current() = launch_link(app.arguments, schemes);
    // Emitted before the page exists: the page learns of the launch link through get_current.
    if (current()) app.emit("deep-link://new-url", Json::array({*current()}));
  };
  p.handle = by_name({{"get_current", [](App&, Call& c) {
                         c.reply->resolve(current() ? Json::array({*current()}) : Json(nullptr));
                       }}});
  return p;
}

}  // namespace kavix
