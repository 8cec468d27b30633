// Feeds arbitrary text to every parser of the REST request grammar. A parser may refuse input
// only with ApiError; anything else (another exception, a crash, a sanitizer report) is a fault.
#include "../src/rest/query.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace kavix::backend::rest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto guarded = [](auto&& f) {
    try {
      f();
    } catch (const ApiError&) {
    }
  };
  guarded([&] { parse_select(text); });
  guarded([&] { parse_operation(text); });
  guarded([&] { parse_logic(text, true, false); });
  guarded([&] { parse_order(text); });
  guarded([&] { parse_columns(text); });
  guarded([&] { parse_prefer(text); });
  guarded([&] { parse_accept(text); });
  guarded([&] { parse_range(text); });
  guarded([&] { parse_field(text); });
  guarded([&] { parse_query(text); });
  guarded([&] { parse_query(text, true); });
  return 0;
}
