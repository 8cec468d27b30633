// The response stage: the range of rows a read answers, and its status.
#include "../src/rest/response.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::rest;

TEST(RestResponse, APartialPageIs206AndAnOffsetPastTheEndIs416) {
  struct Case {
    long long offset, page;
    std::optional<long long> total;
    int status;  // 416: refused
    const char* range;
  } cases[] = {
      {0, 3, std::nullopt, 200, "0-2/*"},  // no count asked: the status cannot tell
      {0, 3, 3, 200, "0-2/3"},
      {0, 0, 0, 200, "*/0"},
      {1, 1, 3, 206, "1-1/3"},
      {0, 2, 3, 206, "0-1/3"},
      {3, 0, 3, 206, "*/3"},  // just past the last row: an empty part
      {5, 0, 3, 416, ""},
      {1, 0, 0, 416, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.page));
    try {
      EXPECT_EQ(static_cast<int>(read_status(c.offset, c.page, c.total)), c.status);
      EXPECT_EQ(content_range(c.offset, c.page, c.total), c.range);
    } catch (const ApiError& e) {
      EXPECT_EQ(c.status, 416);
      EXPECT_EQ(e.code, "PGRST103");
      EXPECT_EQ(e.status, http::status::range_not_satisfiable);
      EXPECT_EQ(e.details, "An offset of " + std::to_string(c.offset) + " was requested, but there are only " +
                               std::to_string(*c.total) + " rows.");
    }
  }
}
