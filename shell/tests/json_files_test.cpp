/*
 * Checks the two JSON files kept on disk, window state and key-value store, together with the
 * functions that read and write files. Texts are compared character by character and then parsed
 * back, so both directions must agree. Bad content yields an empty table or no store instead of an
 * error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "src/json_files.hpp"

using namespace kavix;

TEST(WindowStateFile, TenFieldsInOrderWithTwoSpaceIndent) {
  WindowStateTable t;
  // The values follow the order of the record's fields, which is also the order in the text below;
  // the numbers all differ, so two swapped fields would be noticed.
  t["main"] = WindowRecord{1200, 800, 40, 30, 10, 20, true, true, false, false};
  EXPECT_EQ(window_state_text(t),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1200,\n"
            "    \"height\": 800,\n"
            "    \"x\": 40,\n"
            "    \"y\": 30,\n"
            "    \"prev_x\": 10,\n"
            "    \"prev_y\": 20,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse_window_state(window_state_text(t)), t);
}

TEST(WindowStateFile, BadContentGivesNoRecord) {
  // A record needs all its fields with the right types: one with only width and height is dropped
  // whole, not filled with defaults.
  const char* texts[] = {
      "",
      "not json",
      "[]",
      "{\"main\": 3}",
      "{\"main\": {\"width\": 1, \"height\": 2}}",
      "{\"main\": {\"width\": \"wide\", \"height\": 2, \"x\": 0, \"y\": 0, \"prev_x\": 0, \"prev_y\": 0,"
      " \"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}"};
  for (auto* t : texts) EXPECT_TRUE(parse_window_state(t).empty()) << t;
  // Numbers that are no pixel count: the record is skipped rather than cut to some other size.
  for (const char* width : {"1.5", "1e300", "5000000000", "-5000000000", "18446744073709551615", "true"}) {
    // Cut to 32 bits, 5000000000 would become 705032704 and 18446744073709551615 would become -1,
    // both of which look like ordinary numbers. A fraction and a boolean are refused as well.
    const std::string text = std::string("{\"main\": {\"width\": ") + width +
                             ", \"height\": 2, \"x\": 0, \"y\": 0, \"prev_x\": 0, \"prev_y\": 0,"
                             " \"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}";
    EXPECT_TRUE(parse_window_state(text).empty()) << width;
  }
  // The extremes of a whole pixel count are kept as they are.
  auto edge = parse_window_state(
      "{\"main\": {\"width\": 2147483647, \"height\": 2, \"x\": -2147483648, \"y\": 0, \"prev_x\": 0,"
      " \"prev_y\": 0, \"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}");
  // Indexing the table creates a missing record, so the size is asserted before any field is read.
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_EQ(edge["main"].width, 2147483647);
  EXPECT_EQ(edge["main"].x, -2147483648);
  // A good record next to a bad one survives.
  auto t = parse_window_state(
      "{\"other\": 1, \"main\": {\"width\": 5, \"height\": 6, \"x\": -7, \"y\": 8, \"prev_x\": 0, \"prev_y\": 0,"
      " \"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": true}}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t["main"].x, -7);
  EXPECT_TRUE(t["main"].fullscreen);
}

TEST(StoreFile, IndentedObjectKeepingInsertionOrder) {
  // "kavix-auth" goes in before "a", so output sorted by name would differ from the expected text.
  Json store = Json::object();
  store["kavix-auth"] = Json{{"access_token", "t"}, {"expires_at", 17}};
  store["a"] = nullptr;
  EXPECT_EQ(store_text(store),
            "{\n  \"kavix-auth\": {\n    \"access_token\": \"t\",\n    \"expires_at\": 17\n  },\n  \"a\": null\n}");
  EXPECT_EQ(parse_store(store_text(store)), store);
  // Only an object is a store: valid JSON of another kind is refused like empty or unfinished
  // text.
  for (const char* bad : {"", "[1]", "\"text\"", "{"}) EXPECT_FALSE(parse_store(bad)) << bad;
}

TEST(StoreFile, AutoSaveDelayFromThePageOption) {
  struct Case {
    Json option;
    int ms;
  };
  // True and values that are not numbers take the default passed in, here 100, and false means 0.
  // Fractions are cut, negatives become 0 and large values stop at INT_MAX. 4294967496 is 2^32 +
  // 200, so a plain cut to 32 bits would give 200; it is tried both as a floating-point and as an
  // unsigned number.
  const Case cases[] = {
      {true, 100},
      {false, 0},
      {200, 200},
      {250.9, 250},
      {0, 0},
      {-5, 0},
      {-1e300, 0},
      {1e300, INT_MAX},
      {4294967496.0, INT_MAX},
      {Json(4294967496u), INT_MAX},
      {"200", 100},
      {nullptr, 100},
  };
  for (auto& c : cases) EXPECT_EQ(store_auto_save_ms(c.option, 100), c.ms) << c.option.dump();
}

TEST(Files, WriteReplacesWholeAndCreatesThePrivateFolder) {
  // The process id keeps runs at the same time apart. The folder is also removed first, since a
  // failed ASSERT leaves the test before the cleanup at its end.
  const auto dir = std::filesystem::temp_directory_path() / ("kavix-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto file = dir / "com.kavix.vazedurur" / "kavix-session.json";
  std::string error;
  // Neither the folder nor its parent exists yet, so the first write has to create both; the
  // second finds the file in place and must replace it.
  ASSERT_TRUE(write_text_file(file, "first", error)) << error;
  ASSERT_TRUE(write_text_file(file, "second", error)) << error;
  EXPECT_EQ(read_text_file(file), "second");
  // The folder holding the file must be open to its owner alone.
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // No temporary file may be left beside the target after a successful write.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  // A folder in the way: the write fails and says why.
  EXPECT_FALSE(write_text_file(dir / "com.kavix.vazedurur", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(read_text_file(dir / "missing.json"));
  std::filesystem::remove_all(dir);
}
