// Opener: addresses the allow-list's URL scope admits are opened with the system's default handler.
#include "src/app.hpp"
#include "src/platform/platform.hpp"

namespace kavix {

namespace {

void open_url(App&, Call& c) {
  if (!c.args["url"].is_string()) {
    c.reply->reject("open_url needs a url");
    return;
  }
  const std::string url = c.args["url"].get<std::string>();
  // The scope is checked on the same string that is later handed to the system, and before
  // anything is opened.
  if (!url_in_scope(url, c.access.scopes)) {
    c.reply->reject("Not allowed to open url " + url);
    return;
  }
  // A null `with` counts as absent. A named program is refused, not ignored, so the page never
  // gets success for a choice that was not followed.
  if (c.args.contains("with") && !c.args["with"].is_null()) {
    c.reply->reject("opening with a named program is not supported");
    return;
  }
  std::string error;
  if (platform::open_with_default(url, error))
    c.reply->resolve(nullptr);
  else
    c.reply->reject("Failed to open url " + url + ": " + error);
}

}  // namespace

Plugin opener_plugin() {
  return command_plugin("opener", by_name({{"open_url", open_url}, {"reveal_item_in_dir", reject_not_implemented}}));
}

}  // namespace kavix
