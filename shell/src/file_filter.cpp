/*
 * Turns a page's accepted types into file dialog filters, lower-casing them, expanding mime types
 * through the caller's `globs` and dropping duplicate patterns.
 */
#include "src/file_filter.hpp"

#include <algorithm>
#include <cctype>

namespace kavix {

namespace {

std::string lower(std::string s) {
  // `tolower` is undefined for negative values other than EOF, hence the unsigned char parameter
  // for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A pattern goes into the filter text as it is: nothing that would end the filter or split a pattern.
bool plain_pattern(const std::string& p) { return !p.empty() && p.find_first_of(" ()\t\n;") == std::string::npos; }

}  // namespace

std::vector<std::string> accept_name_filters(const std::vector<std::string>& accepted, const MimeGlobs& globs) {
  std::vector<std::string> patterns;
  auto add = [&](const std::string& p) {
    if (plain_pattern(p) && std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
  };
  for (const auto& raw : accepted) {
    const std::string item = lower(raw);
    // ".PDF" becomes "*.pdf"; a lone "." or an item with neither a leading dot nor a slash adds
    // nothing.
    if (item.size() > 1 && item[0] == '.')
      add("*" + item);
    else if (item.find('/') != std::string::npos)
      for (const auto& p : globs(item)) add(lower(p));
  }
  std::vector<std::string> filters;
  if (!patterns.empty()) {
    std::string joined;
    for (const auto& p : patterns) joined += (joined.empty() ? "" : " ") + p;
    filters.push_back("Archivos admitidos (" + joined + ")");
  }
  // Added even when no pattern was found, so the result is never empty.
  filters.emplace_back("Todos los archivos (*)");
  return filters;
}

}  // namespace kavix
