/*
 * Runs query strings through Qry_Tokenize and compares the tokens with expected lists, then checks
 * the class Rlist_Token_Class gives to single tokens. One test also feeds words straight to the
 * date and number recognisers, as indexing does, and expects a query to produce the same keys. The
 * tests work on process-wide state: the configuration behind Cfg(), the error flag and the date
 * order. The fixture sets these before each test, so a test changes only the switches it needs
 * before calling Toks.
 */
#include "engine/text/query_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/locale_date.h"
#include "engine/core/strings/string_resources.h"
#include "engine/text/date_words.h"
#include "engine/text/number_words.h"

namespace kelm {
namespace {

class Tokenizer : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Cfg();
    Cfg() = TIndexConfig();
    // Must follow the reset above, which would overwrite it.
    Cfg().char_class['/'] = 0;  // as the query examples assume
    Err_Set_Flag(false);
    Err_Clear_Text();
    Date_Set_Order(kDateOrderMdy);
  }
  void TearDown() override { Cfg() = saved_; }
  TIndexConfig saved_;
  std::vector<std::string> Toks(const std::string& q, bool percent = true) {
    TTokenArray a;
    int16_t n = -1;
    // n starts at -1, so the comparison below also shows that the count is written when there are
    // no tokens.
    Qry_Tokenize(q.c_str(), n, a, percent);
    EXPECT_EQ(n, a.count);
    std::vector<std::string> out;
    for (int16_t i = 1; i <= a.count; ++i) out.push_back(std::string(a.Nth(i).view()));
    return out;
  }
};

using V = std::vector<std::string>;

// A leading proximity mark gains its closing slash only when a word follows: "/5 dog" gives /5/,
// but "cat /5" keeps /5. Two or three dots form an operator, while one or four merely separate
// words.
TEST_F(Tokenizer, Table) {
  const struct {
    const char* q;
    V toks;
  } cases[] = {
      {"cat AND (dog OR \"Mouse\")", V{"CAT", "AND", "(", "DOG", "OR", "Mouse", ")"}},
      {"a..b", V{"A", "..", "B"}},
      {"a...b", V{"A", "...", "B"}},
      {"a.b a....b", V{"A", "B", "A", "B"}},
      {"e-mail", V{"E", "MAIL"}},
      {"x-", V{"X-"}},
      {"/5 dog", V{"/5/", "DOG"}},
      {"cat /5", V{"CAT", "/5"}},
      {"a \\2\\ b //", V{"A", "\\2\\", "B", "//"}},
      {"and/or cats", V{"AND", "/OR/", "CATS"}},
      {"and/or", V{"AND", "/OR"}},
      {"w/5", V{"W/5"}},
      {"abcdefghijklmnopqrstuvwxy", V{"ABCDEFGHIJKLMNOPQRST"}},
      {"comput* ~clear run~ car+ c!t", V{"COMPUT*", "~CLEAR", "RUN~", "CAR+", "C!T"}},
      {"%abc", V{"%ABC"}},
      {"\"open word", V{"open", "WORD"}},
      {"a\tb", V{"A", "B"}},
      {"12 March 1999", V{"12", "MARCH", "1999"}},  // recognition off
  };
  for (const auto& c : cases) EXPECT_EQ(Toks(c.q), c.toks) << c.q;
  EXPECT_EQ(Toks("%abc", false), V{"ABC"});
}

TEST_F(Tokenizer, SlashIsAWordCharacterUnderTheLoadTimeClasses) {
  Cfg() = TIndexConfig();
  EXPECT_EQ(Toks("and/or"), V{"AND/OR"});
}

// A negative number is stored as its complement to 1000000000, so -5 becomes -999999995. The 3
// after FIELD and the quoted 42 stay as typed.
TEST_F(Tokenizer, DatesAndNumbers) {
  Cfg().date_recognition = true;
  Cfg().number_recognition = true;
  EXPECT_EQ(Toks("on 12 March 1999 x"), (V{"ON", "\"1999-03-12\"", "X"}));
  EXPECT_EQ(Toks("1500 FIELD 3"), (V{"\"#0000001500.000\"", "FIELD", "3"}));
  // The hyphen splits TWENTY-FIVE into two numbers; "." is a word character
  // only under dot handling.
  EXPECT_EQ(Toks("twenty-five -5"),
            (V{"\"#0000000020.000\"", "\"#0000000005.000\"", "\"#-999999995.000\""}));
  Cfg().char_class['.'] = 2;
  EXPECT_EQ(Toks("3.25"), (V{"\"#0000000003.250\""}));
  EXPECT_EQ(Toks("\"42\" 42"), (V{"42", "\"#0000000042.000\""}));
  EXPECT_EQ(Toks("1 May 2000 AND 7"), (V{"\"2000-05-01\"", "AND", "\"#0000000007.000\""}));
}

TEST_F(Tokenizer, IndexedTextAndQueryMeetUnderOneForm) {
  Cfg().date_recognition = true;
  Cfg().number_recognition = true;
  // The indexing side feeds the words of a document as they come.
  Dateword_Reset();
  bool got = false;
  // The call stands left of ||, so every word is fed even after a date has been recognised.
  for (const char* w : {"sent", "12", "March", "1999"}) got = Dateword_Feed(w) || got;
  ASSERT_TRUE(got);
  const std::string date_key = Dateword_Normal_Form().str();
  Numword_Reset();
  Numword_Feed("1,500", kNumwordWord);
  // The number is reported only once the end is fed, so this must come before its normal form is
  // read.
  ASSERT_TRUE(Numword_Feed({}, kNumwordEnd));
  const std::string number_key = Numword_Normal_Form().str();
  EXPECT_EQ(Toks("March 12 1999 1500"), (V{"\"" + date_key + "\"", "\"" + number_key + "\""}));
}

TEST_F(Tokenizer, LimitOf800Tokens) {
  std::string q;
  for (int i = 0; i < 801; ++i) q += "w ";
  const V t = Toks(q);
  EXPECT_EQ(t.size(), 800u);
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(Err_Text_String().find("Parameter Limit Exceeded"), std::string::npos);
}

TEST_F(Tokenizer, TokenClasses) {
  const struct {
    const char* t;
    int16_t cls;
  } cases[] = {{"AND", 2}, {"OR", 2}, {"NOT", 2}, {"XOR", 2}, {"...", 2}, {"..", 2},
               {"EXCEPT", 4}, {"IN", 4}, {"TO", 4}, {"/5/", 4}, {"W/5", 4}, {"//", 4},
               {"LABEL", 5}, {"\\2\\", 3}, {"\\\\", 3}, {"(", 0}, {")", 1}, {"CAT", 6},
               {"and", 6}};
  // The flag is cleared for each case because a set flag yields class 7 whatever the token.
  for (const auto& c : cases) {
    Err_Set_Flag(false);
    EXPECT_EQ(Rlist_Token_Class(c.t), c.cls) << c.t;
  }
  Err_Set_Flag(false);
  EXPECT_EQ(Rlist_Token_Class("/OR/"), kTokenAborted);  // 316
  Err_Set_Flag(false);
  EXPECT_EQ(Rlist_Token_Class("/5"), kTokenAborted);  // 315
  Err_Set_Flag(false);
  // The resource adds a spelling and does not replace the English one: UND and AND are both class
  // 2.
  Res_Set_String(kResKeywordAnd, "UND");
  EXPECT_EQ(Rlist_Token_Class("UND"), kTokenBoolean);
  EXPECT_EQ(Rlist_Token_Class("AND"), kTokenBoolean);
  Res_Set_String(kResKeywordAnd, "");
}

}  // namespace
}  // namespace kelm
