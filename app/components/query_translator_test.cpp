/*
 * Pins the translator's output to exact strings: a table of typed queries with the commands they
 * must become, the one query that is refused, spot checks of the operator table, and the length
 * limit of a word.
 */
#include "app/components/query_translator.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

struct Case {
  const char* typed;
  const char* command;
};

TEST(QueryTranslator, TranslatesTheWebStyleTable) {
  const Case cases[] = {
      {"cat dog", "cat AND dog"},
      {"cat -dog", "cat NOT dog"},
      {"+cat", "cat"},
      {"cat OR dog", "cat OR dog"},
      {"cat a dog", "cat AND a AND dog"},
      {"cat e-mail", "cat NOT email"},
      {"\"cat and dog\"", "(cat \"and\" dog )"},
      {"", ""},
      {"   ", ""},
      {"cat \"big dog\"", "cat AND (big dog )"},
      {"cat -\"big dog\"", "cat AND (big dog )"},  // a phrase always joins with AND
      {"cat or dog", "cat or dog"},                 // operators compare without case
      {"  cat\r\ndog  ", "cat AND dog"},
      {"\"open", "(open"},                          // an unclosed quote leaves it open
  };
  // The typed text goes into the message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(TGoogleTranslator::Translate(c.typed), c.command) << c.typed;
}

TEST(QueryTranslator, RefusesAQueryThatStartsWithNot) {
  try {
    TGoogleTranslator::Translate("-dog");
    FAIL() << "no error";
  } catch (const TranslateError& e) {
    EXPECT_STREQ(e.what(), "Query cannot being with a NOT operator");
  }
}

TEST(QueryTranslator, KnowsTheOperatorTable) {
  EXPECT_EQ(TGoogleTranslator::IndexOfOperator("and"), 0);
  // The escaped literal is a word of two backslashes.
  EXPECT_EQ(TGoogleTranslator::IndexOfOperator("\\\\"), 8);
  EXPECT_EQ(TGoogleTranslator::IndexOfOperator("/10/"), 15);
  EXPECT_EQ(TGoogleTranslator::IndexOfOperator("cat"), -1);
}

TEST(QueryTranslator, CutsAWordAt255Characters) {
  // 300 characters go in and 255 come out: the other 45 are dropped, not made into a second word
  // joined with AND.
  const std::string word(300, 'x');
  EXPECT_EQ(TGoogleTranslator::Translate(word), std::string(255, 'x'));
}

}  // namespace
}  // namespace kelm
