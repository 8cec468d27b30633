/*
 * Turns argument words into calls on an option table, and text into a checked port number.
 */
#include "native/command_line.hpp"

#include <charconv>
#include <stdexcept>

namespace kavix::native {

void parse_options(const std::vector<std::string>& args, const Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const auto option = options.find(name);
    if (option == options.end()) throw std::invalid_argument("opción desconocida: " + name);
    if (!option->second.takes_value) {
      option->second.apply("");
      continue;
    }
    if (i + 1 >= args.size()) throw std::invalid_argument("falta el valor de " + name);
    // The next word is the value even when it looks like an option: `--name --flag` passes
    // "--flag" to `--name`.
    option->second.apply(args[++i]);
  }
}

int port_number(std::string_view option, const std::string& text) {
  int port = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // `from_chars` stops at the first non-digit, so "12a" yields 12 and only the end pointer shows
  // the rest.
  if (ec != std::errc{} || ptr != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::invalid_argument(std::string(option) + " necesita un número entre 1 y 65535");
  }
  return port;
}

}  // namespace kavix::native
