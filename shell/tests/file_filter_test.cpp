/*
 * Checks how a page's accept list becomes file dialog name filters. Each case passes its list and
 * the in-memory globs lookup to accept_name_filters and compares the whole result, so the order of
 * patterns and filters matters too.
 */
#include "src/file_filter.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kavix {
namespace {

std::vector<std::string> globs(const std::string& mime) {
  static const std::map<std::string, std::vector<std::string>> db = {
      {"image/*", {"*.png", "*.jpg", "*.jpeg"}},
      {"image/png", {"*.png"}},
      {"application/pdf", {"*.pdf"}},
      {"text/odd", {"*.a b", "*.x)", ""}},
  };
  // An unlisted type gives an empty list, so application/x-nada contributes no pattern and only
  // the catch-all filter is expected.
  auto it = db.find(mime);
  return it == db.end() ? std::vector<std::string>{} : it->second;
}

struct Case {
  const char* name;
  std::vector<std::string> accepted;
  std::vector<std::string> filters;
};

TEST(AcceptNameFilters, FollowThePageAcceptListInOrder) {
  const std::string all = "Todos los archivos (*)";
  const Case cases[] = {
      {"nothing accepted", {}, {all}},
      {"extensions", {".PDF", ".docx"}, {"Archivos admitidos (*.pdf *.docx)", all}},
      {"a family and a type, repeats once",
       {"image/*", "image/png", ".png"},
       {"Archivos admitidos (*.png *.jpg *.jpeg)", all}},
      {"mixed", {"application/pdf", ".txt"}, {"Archivos admitidos (*.pdf *.txt)", all}},
      {"unknown type only", {"application/x-nada"}, {all}},
      {"patterns that would break the filter are left out", {"text/odd", "."}, {all}},
  };
  for (const auto& c : cases) EXPECT_EQ(accept_name_filters(c.accepted, globs), c.filters) << c.name;
}

}  // namespace
}  // namespace kavix
