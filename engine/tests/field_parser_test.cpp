#include "engine/field_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvory {
namespace {

struct Case {
  std::string line;
  char quote;
  std::vector<std::string> fields;  // as kept, quotes included
};

TEST(CQStringParser, SplitsLikeTheImportExpects) {
  const Case cases[] = {
      {"a,b,c", '"', {"a", "b", "c"}},
      {"a,,b", '"', {"a", "", "b"}},
      {"a,b,", '"', {"a", "b", ""}},
      {"", '"', {""}},
      {"\"no separator\"", '"', {"\"no separator\""}},
      {"\"x,y\",z", '"', {"\"x,y\"", "z"}},
      {"\"ab\"c,d", '"', {"\"ab\"c", "d"}},
      {"a,\"b,c", '"', {"a", "\"b,c"}},           // a quote opened and never closed
      {"\"a,b\",", '"', {"\"a,b\"", ""}},         // quoted field then an empty last one
      {"\"x\"\"y\",z", '"', {"\"x\"\"y\"", "z"}},  // doubled quotes have no escape meaning
      {"\"a,b\",c", 0, {"\"a", "b\"", "c"}},      // no quoting: split at every separator
  };
  for (const auto& c : cases) {
    CQStringParser p(c.line, ',', c.quote);
    ASSERT_EQ(p.fieldCount, static_cast<int>(c.fields.size())) << c.line;
    EXPECT_EQ(p.GetField(0, 0), c.line);
    for (size_t i = 0; i < c.fields.size(); ++i)
      EXPECT_EQ(p.GetField(static_cast<int>(i + 1), 0), c.fields[i]) << c.line << " #" << i + 1;
  }
}

TEST(CQStringParser, RemovesQuotesOnRequestAndGuardsTheIndex) {
  CQStringParser p("\"x,y\",z", ',', '"');
  EXPECT_EQ(p.GetField(1, 1), "x,y");
  EXPECT_EQ(p.GetField(3, 0), "ERROR: Array index out of range.");
  EXPECT_EQ(p.GetField(-1, 0), "ERROR: Array index out of range.");
  p.Parse("1;2", ';', 0);  // a parser is reusable with other characters
  EXPECT_EQ(p.fieldCount, 2);
  EXPECT_EQ(p.GetField(2, 1), "2");
}

TEST(CQStringParser, AFieldLimitStopsTheSplit) {
  // The fields before the limit are split as always; the rest of the line gives none.
  const Case cases[] = {
      {std::string(100000, ','), '"', {"", "", ""}},
      {"\"x,y\",z,w", '"', {"\"x,y\"", "z", "w"}},
      {"a,b,", '"', {"a", "b", ""}},
      {"a,b,c,", '"', {"a", "b", "c"}},
      {"a,\"b,c", '"', {"a", "\"b,c"}},
  };
  for (const auto& c : cases) {
    CQStringParser p(c.line, ',', c.quote, 3);
    ASSERT_EQ(p.fieldCount, static_cast<int>(c.fields.size())) << c.line.substr(0, 20);
    for (size_t i = 0; i < c.fields.size(); ++i)
      EXPECT_EQ(p.GetField(static_cast<int>(i + 1), 0), c.fields[i]) << c.line.substr(0, 20);
  }
}

TEST(CQStringParser, SplitHandsOverTheSameFieldsAndSaysWhatEndedEach) {
  struct Fields {
    std::string line;
    std::vector<std::pair<std::string, bool>> fields;  // the field, ended by a separator
  };
  const Fields cases[] = {
      {"a,b", {{"a", true}, {"b", false}}},
      {"a,", {{"a", true}, {"", false}}},
      {"", {{"", false}}},
      {"\"x,y\",z", {{"\"x,y\"", true}, {"z", false}}},
      {"\"x\"\",y\"", {{"\"x\"\"", true}, {"y\"", false}}},
      {"\"a,", {{"\"a,", false}, {"", false}}},  // an open quote, then the line's last ","
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, bool>> fields;
    CQStringParser::Split(c.line, ',', '"', [&](std::string&& field, bool atSeparator) {
      fields.emplace_back(std::move(field), atSeparator);
      return true;
    });
    EXPECT_EQ(fields, c.fields) << c.line;
    CQStringParser p(c.line, ',', '"');
    ASSERT_EQ(p.fieldCount, static_cast<int>(fields.size())) << c.line;
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(p.GetField(static_cast<int>(i + 1), 0), fields[i].first) << c.line;
  }
  // Asked to stop, it hands over nothing more.
  int taken = 0;
  CQStringParser::Split(std::string(1000, ','), ',', '"',
                        [&](std::string&&, bool) { return ++taken < 3; });
  EXPECT_EQ(taken, 3);
}

}  // namespace
}  // namespace halvory
