/*
 * Runs both text routines over small tables of inputs and expected results, with locales named
 * explicitly so that the machine's own does not matter.
 */
#include "app/program/program_text.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(FormatThousandsTest, GroupsOfThreeWithTheLocalesSeparator) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const struct {
    int64_t n;
    const char* text;
  } kCases[] = {{1234567, "1,234,567"}, {123, "123"}, {1000, "1,000"}, {999, "999"},
                {0, "0"},               {-123, "-123"}, {-1234, "-1,234"}, {100000, "100,000"}};
  // 123, -123 and 100000 have full leading groups, where a separator in front would be wrong.
  for (const auto& c : kCases) EXPECT_EQ(FormatThousands(c.n, english), c.text) << c.n;
  EXPECT_EQ(FormatThousands(1234567, QLocale(QLocale::German, QLocale::Germany)), "1.234.567");
}

TEST(GetDelimitedFieldTest, FieldsBetweenSeparators) {
  const struct {
    int n;
    const char* text;
    const char* field;
  } kCases[] = {{0, "a,b,c", "a"}, {1, "a,b,c", "b"}, {2, "a,b,c", "c"}, {3, "a,b,c", ""},
                {1, "a,,c", ""},   {2, "a,,c", "c"},  {0, "", ""},       {0, ",x", ""}};
  // An empty field and a field past the end both give "", so callers cannot tell them apart.
  for (const auto& c : kCases) EXPECT_EQ(GetDelimitedField(c.n, c.text, ','), c.field) << c.n << " " << c.text;
}

}  // namespace
}  // namespace kelm
