/*
 * Checks the date texts, the set-up from the settings and the English names, with a state set of
 * the test's own as the current one. The order lives in that state set, but the "iDate" setting is
 * kept outside it, so the test that writes the setting removes it again before it ends.
 */
#include "engine/core/config/locale_date.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/instance_state.h"
#include "platform/ini/profile.h"

namespace kelm {
namespace {

class LocaleDateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentStateSet(&set_); }
  void TearDown() override { SetCurrentStateSet(nullptr); }
  StateSet set_;
};

TEST_F(LocaleDateTest, DateToText) {
  struct Case {
    int16_t order;
    int y, m, d;
    std::string text;
  };
  // Fields are order, year, month, day and the text expected. The odd rows pin edges: order 5 acts
  // as year first, 1900 keeps four digits, and 2100 shows as "200".
  const Case cases[] = {
      {1, 1999, 3, 7, "07-Mar-99"},   {0, 1999, 3, 7, "Mar-07-99"},   {2, 1999, 3, 7, "99-Mar-07"},
      {5, 1999, 3, 7, "99-Mar-07"},   {1, 1999, 13, 7, "InvalidDate"}, {0, 1999, 0, 1, "InvalidDate"},
      {1, 1999, -1, 1, "InvalidDate"}, {1, 1901, 12, 31, "31-Dec-01"},  {1, 1900, 1, 1, "01-Jan-1900"},
      {1, 99, 1, 1, "01-Jan-99"},     {1, 5, 1, 1, "01-Jan-05"},      {1, 2005, 6, 1, "01-Jun-05"},
      {1, 105, 6, 1, "01-Jun-05"},    {1, 2000, 2, 29, "29-Feb-00"},  {1, 2100, 1, 1, "01-Jan-200"},
      {0, 1999, 9, 123, "Sep-123-99"},
  };
  for (const Case& c : cases) {
    Date_Set_Order(c.order);
    EXPECT_EQ(Date_To_Text(c.y, c.m, c.d).str(), c.text) << c.order << " " << c.y << "-" << c.m << "-" << c.d;
  }
  Date_Set_Order(0);
  // The full text would be "Jan-2147483647--2147483647"; the limit of 20 characters cuts it inside
  // the year.
  EXPECT_EQ(Date_To_Text(-2147483647, 1, 2147483647).str(), "Jan-2147483647--2147");
}

TEST_F(LocaleDateTest, InitLocaleReadsTheDateOrder) {
  // Starts from a value other than the expected 0, so that a set-up doing nothing would fail.
  Date_Set_Order(2);
  Date_Init_Locale();  // LC_ALL=C: month/day/year
  EXPECT_EQ(Date_Order(), kDateOrderMdy);
  EXPECT_EQ(Num_Format().decimal_separator, '.');
  EXPECT_EQ(Num_Format().thousands_separator, ',');
  EXPECT_STREQ(Num_Format().currency_symbol, "$");
  EXPECT_EQ(Num_Format().currency_decimals, 2);
}

TEST_F(LocaleDateTest, InitLocaleTakesTheIntlSetting) {
  // "65537" would pass as 1 if it were narrowed to 16 bits before the range check. A leading blank
  // is accepted, and text that is no number counts as 0.
  const std::pair<const char*, int16_t> cases[] = {{"1", 1}, {"2", 2}, {"0", 0}, {"3", 0},
                                                   {"-1", 0}, {"65537", 0}, {"x", 0}, {" 1", 1}};
  for (const auto& [value, order] : cases) {
    ASSERT_TRUE(plat::WriteProfileString("Intl", "iDate", value));
    // The set-up can never store 7, so an order left untouched shows up in each round.
    Date_Set_Order(7);
    Date_Init_Locale();
    EXPECT_EQ(Date_Order(), order) << value;
  }
  // A null value removes the key, and the order falls back to month-day-year.
  plat::WriteProfileString("Intl", "iDate", nullptr);
  Date_Init_Locale();
  EXPECT_EQ(Date_Order(), kDateOrderMdy);
  plat::WriteProfileString("Intl", "iDate", "1");
  Date_Init_Locale();
  EXPECT_EQ(Date_To_Text(1999, 3, 7).str(), "07-Mar-99");
  plat::WriteProfileString("Intl", "iDate", nullptr);
}

TEST_F(LocaleDateTest, DateOrderBelongsToTheInstance) {
  Date_Set_Order(1);
  StateSet other;
  SetCurrentStateSet(&other);
  EXPECT_EQ(Date_Order(), 0);
  // Brings back the first set before `other` goes out of scope, and shows that its order survived
  // the switch.
  SetCurrentStateSet(&set_);
  EXPECT_EQ(Date_Order(), 1);
}

TEST_F(LocaleDateTest, EnglishNames) {
  EXPECT_STREQ(Date_Month_Abbrev(1), "Jan");
  EXPECT_STREQ(Date_Month_Abbrev(12), "Dec");
  EXPECT_STREQ(Date_Month_Name(9), "September");
  EXPECT_STREQ(Date_Month_Name(13), "");
  EXPECT_STREQ(Date_Day_Name(0), "Sunday");
  EXPECT_STREQ(Date_Day_Abbrev(6), "Sat");
  EXPECT_STREQ(Date_Day_Abbrev(7), "");
}

}  // namespace
}  // namespace kelm
