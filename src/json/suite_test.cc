// The reader over the JSONTestSuite parsing cases (copied into
// tests/data/jsontestsuite, MIT licence): every y_ case is accepted, every
// n_ case rejected and no i_ case crashes. A case is a whole text, while the
// reader stops after the first value, so a case counts as accepted only when
// nothing but whitespace follows that value.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

struct Case {
  std::string name;
  std::string text;
};

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::filesystem::path dir =
      std::filesystem::path(TOVRENNA_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    Case c{entry.path().filename().string(), ""};
    std::FILE* f = std::fopen(entry.path().c_str(), "rb");
    if (f == nullptr) continue;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) c.text.append(buf, n);
    std::fclose(f);
    cases.push_back(std::move(c));
  }
  return cases;
}

bool AcceptsWholeText(std::string_view text, JsonValue* out, JsonArena* arena) {
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValue(text, arena, &consumed);
  if (!r.ok()) return false;
  for (size_t i = consumed; i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  *out = r.value();
  return true;
}

TEST(JsonTestSuite, AcceptsEveryYRejectsEveryN) {
  std::vector<Case> cases = LoadCases();
  ASSERT_GT(cases.size(), 300u) << "test cases not found";
  int y = 0, n = 0, i = 0;
  for (const Case& c : cases) {
    JsonArena arena;
    JsonValue v;
    bool accepted = AcceptsWholeText(c.text, &v, &arena);
    if (c.name.starts_with("y_")) {
      ++y;
      EXPECT_TRUE(accepted) << c.name;
    } else if (c.name.starts_with("n_")) {
      ++n;
      EXPECT_FALSE(accepted) << c.name;
    } else {
      ++i;  // either outcome is allowed; getting here without a crash is the test
    }
    if (accepted) {
      // Whatever is accepted can be written, and reads back to the same text.
      std::string once;
      ASSERT_TRUE(WriteJson(v, &once).ok()) << c.name;
      JsonArena arena2;
      JsonValue again;
      ASSERT_TRUE(AcceptsWholeText(once, &again, &arena2)) << c.name << ": " << once;
      std::string twice;
      ASSERT_TRUE(WriteJson(again, &twice).ok());
      EXPECT_EQ(once, twice) << c.name;
    }
  }
  EXPECT_GT(y, 90);
  EXPECT_GT(n, 180);
  EXPECT_GT(i, 30);
}

TEST(JsonTestSuite, ImplementationDefinedCasesFollowOurRules) {
  struct Expect {
    std::string_view name;
    bool accepted;
  } expects[] = {
      {"i_number_huge_exp.json", false},             // magnitude too large
      {"i_number_real_pos_overflow.json", false},
      {"i_number_real_neg_overflow.json", false},
      {"i_number_real_underflow.json", true},        // reads as zero
      {"i_number_double_huge_neg_exp.json", true},
      {"i_number_too_big_pos_int.json", true},       // 1e20 fits a double
      {"i_string_invalid_utf-8.json", true},         // U+FFFD instead
      {"i_string_lone_second_surrogate.json", true},
      {"i_structure_500_nested_arrays.json", true},
      {"i_structure_UTF-8_BOM_empty_object.json", false},
      {"i_string_UTF-16LE_with_BOM.json", false},
  };
  std::vector<Case> cases = LoadCases();
  for (const Expect& e : expects) {
    const Case* found = nullptr;
    for (const Case& c : cases) {
      if (c.name == e.name) found = &c;
    }
    ASSERT_NE(found, nullptr) << e.name;
    JsonArena arena;
    JsonValue v;
    EXPECT_EQ(AcceptsWholeText(found->text, &v, &arena), e.accepted) << e.name;
  }
}

}  // namespace
}  // namespace tovrenna
