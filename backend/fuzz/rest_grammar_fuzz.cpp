// Feeds arbitrary text to every parser of the REST request grammar, and what parses to the plan
// stage (and a plan to the SQL stage) over a small schema. Input may be refused only with
// ApiError; anything else (another exception, a crash, a sanitizer report) is a fault.
#include "../src/rest/plan.hpp"
#include "../src/rest/query.hpp"
#include "../src/rest/sql.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace kavix::backend::rest;
using kavix::backend::Json;

namespace {

const Schema& schema() {
  static const Schema s = [] {
    Schema s;
    auto table = [&](const std::string& name, std::vector<Column> cols) {
      Table t;
      t.name = name;
      t.columns = std::move(cols);
      t.primary_key = {"id"};
      t.unique_keys = {{"id"}};
      s.tables.emplace(name, t);
    };
    table("a",
          {{"id", "integer", true}, {"name", "text", false}, {"data", "jsonb", false}, {"b_id", "integer", false}});
    table("b", {{"id", "integer", true}, {"title", "text", false}, {"doc", "tsvector", false}});
    table("ab", {{"a_id", "integer", false}, {"b_id", "integer", false}});
    s.tables.at("ab").unique_keys = {{"a_id", "b_id"}};
    s.foreign_keys = {{"a_b_id_fkey", "a", "b", {"b_id"}, {"id"}},
                      {"ab_a_id_fkey", "ab", "a", {"a_id"}, {"id"}},
                      {"ab_b_id_fkey", "ab", "b", {"b_id"}, {"id"}}};
    return s;
  }();
  return s;
}

}  // namespace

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
  guarded([&] {
    Query q = parse_query(text);
    // The plan stage over what parses; a plan that holds renders to SQL without any refusal.
    const ReadPlan read = plan_read(schema(), schema().table("a"), q);
    read_statement(read, true);
    count_plan_statement(read);
    mutate_statement(plan_delete(schema(), schema().table("b"), q));
    const std::string body = R"({"name":"x","data":{"k":[1]}})";
    mutate_statement(plan_update(schema(), schema().table("a"), q, Json::parse(body), body));
    mutate_statement(plan_insert(schema(), schema().table("a"), q, parse_prefer("resolution=merge-duplicates"),
                                 Json::parse("[" + body + "]"), "[" + body + "]"));
  });
  guarded([&] { parse_query(text, true); });
  return 0;
}
