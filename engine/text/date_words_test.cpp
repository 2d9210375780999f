/*
 * Checks the date recogniser by feeding short word streams and comparing the completed dates with
 * expected ones. The helper Dates resets the recogniser, feeds a list of words and collects each
 * date with its word count, as in 1999-03-12/3. The table runs under both day orders; two further
 * tests cover a stream holding two dates and the small helper functions.
 */
#include "engine/text/date_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/config/locale_date.h"

namespace kelm {
namespace {

// Feeds words as one stream; returns every completed date as "form/words".
std::vector<std::string> Dates(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  // The recogniser's state outlives a call, so parts left by an earlier case would leak into this
  // one.
  Dateword_Reset();
  // Form and count are read straight after a hit, since the next date overwrites them.
  for (const std::string& w : words)
    if (Dateword_Feed(w))
      out.push_back(Dateword_Normal_Form().str() + "/" + std::to_string(Dateword_Word_Count()));
  return out;
}

struct DateCase {
  std::vector<std::string> words;
  std::vector<std::string> mdy;  // under month-day-year
  std::vector<std::string> dmy;  // under day-month-year
};

TEST(DateWords, TableUnderBothDayOrders) {
  using V = std::vector<std::string>;
  // The 2300 row fails because years end at 2199, the 20-digit row because numbers beyond nine
  // digits fit no form.
  const DateCase cases[] = {
      {{"12", "March", "1999"}, V{"1999-03-12/3"}, V{"1999-03-12/3"}},
      {{"March", "12", "1999"}, V{"1999-03-12/3"}, V{"1999-03-12/3"}},
      {{"March", "12,", "1999."}, V{"1999-03-12/3"}, V{"1999-03-12/3"}},
      {{"12TH", "MARCH", "99"}, V{"1999-03-12/3"}, V{"1999-03-12/3"}},
      {{"1st", "Sept", "2001"}, V{"2001-09-01/3"}, V{"2001-09-01/3"}},
      {{"1999-03-12"}, V{"1999-03-12/1"}, V{"1999-12-03/1"}},
      {{"19990312"}, V{"1999-03-12/1"}, V{"1999-03-12/1"}},  // yyyymmdd: unambiguous
      {{"990312"}, V{"1999-03-12/1"}, V{"1999-03-12/1"}},    // yymmdd
      {{"03/04/2001"}, V{"2001-03-04/1"}, V{"2001-04-03/1"}},
      {{"3/12/99"}, V{"1999-03-12/1"}, V{"1999-12-03/1"}},
      {{"123199"}, V{"1999-12-31/1"}, V{"1999-12-31/1"}},    // mmddyy
      {{"311299"}, V{"1999-12-31/1"}, V{"1999-12-31/1"}},    // ddmmyy: the month > 12 goes
      {{"13", "March", "1999"}, V{"1999-03-13/3"}, V{"1999-03-13/3"}},
      {{"3", "12", "05"}, V{"2005-03-12/3"}, V{"2005-12-03/3"}},
      {{"on", "12", "March", "1999", "we"}, V{"1999-03-12/3"}, V{"1999-03-12/3"}},
      // Resets: a time, a conjunction, a bracket, three other words.
      {{"12", "10AM", "March", "1999"}, V{}, V{}},
      {{"12", "OR", "13"}, V{}, V{}},
      {{"12", "(", "March", "1999"}, V{}, V{}},
      {{"March", "was", "a", "month", "12", "1999"}, V{}, V{}},
      {{"March", "1999"}, V{}, V{}},  // a year after a month alone drops it
      {{"2300"}, V{}, V{}},
      {{"12345678901234567890"}, V{}, V{}},
      {{"-", "/", "--/", ""}, V{}, V{}},
  };
  // 3/12/99 shows the difference: the 3 is first held as the month, and day-month order swaps it
  // into 3 December.
  for (int16_t order : {kDateOrderMdy, kDateOrderDmy}) {
    Date_Set_Order(order);
    for (const DateCase& c : cases) {
      std::string words;
      for (const auto& w : c.words) words += w + " ";
      EXPECT_EQ(Dates(c.words), order == kDateOrderMdy ? c.mdy : c.dmy)
          << "order " << order << ": " << words;
    }
  }
}

TEST(DateWords, StreamGoesOnAfterADate) {
  // The table test ends with day-month order set, so this one sets its own; both dates name their
  // month and come out alike under either order.
  Date_Set_Order(kDateOrderMdy);
  EXPECT_EQ(Dates({"1", "May", "2000", "and", "2", "June", "2001"}),
            (std::vector<std::string>{"2000-05-01/3", "2001-06-02/3"}));
}

TEST(DateWords, SeparatorsAndNormalForm) {
  EXPECT_TRUE(Dateword_Has_Two_Separators("1-2/3"));
  EXPECT_TRUE(Dateword_Has_Two_Separators("1//"));
  EXPECT_FALSE(Dateword_Has_Two_Separators("1-2"));
  EXPECT_EQ(Dateword_Make_Normal_Form(999, 3, 4).str(), "0999-03-04");
}

}  // namespace
}  // namespace kelm
