// The command allow-list: which plugin commands the document of window `main` may call.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavix {

enum class OriginKind { Local, Remote };

struct Grant {
  std::string window = "main";  // glob over the calling window's label
  OriginKind origin = OriginKind::Local;
  std::optional<int> scope;  // key into the command scopes
};

struct UrlScope {
  std::vector<std::string> allow, deny;  // glob patterns over `url`
};

struct AccessDecision {
  bool admitted = false;
  std::vector<const UrlScope*> scopes;  // command scopes of the matching grants, then the global one
};

class AllowList {
 public:
  AllowList();
  std::size_t size() const { return grants_.size(); }
  bool contains(std::string_view key) const { return grants_.count(std::string(key)) != 0; }
  const std::vector<Grant>* grants(std::string_view key) const;
  const std::map<std::string, std::vector<Grant>>& table() const { return grants_; }
  AccessDecision check(std::string_view key, std::string_view window, OriginKind origin) const;

 private:
  std::map<std::string, std::vector<Grant>> grants_;
  std::map<int, UrlScope> command_scopes_;
  std::map<std::string, UrlScope> global_scopes_;
};

const AllowList& allow_list();

bool glob_match(std::string_view pattern, std::string_view text);
// The opener's URL check over the scopes an admitted `open_url` carries.
bool url_in_scope(std::string_view url, const std::vector<const UrlScope*>& scopes);

std::string acl_refusal(std::string_view key);

}  // namespace kavix
