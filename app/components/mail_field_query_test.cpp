#include "app/components/mail_field_query.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(MailFieldQuery, FieldSearchesBecomeTheirHeadersParagraph) {
  const struct {
    const char* query;
    const char* want;
  } cases[] = {
      {"castro in from", "FIELD 1 (castro)"},
      {"(castro IN \"to\")", "(FIELD 2 (castro))"},
      {"castro in to", "FIELD 2 (castro)"},
      {"(ann or bob) in cc", "FIELD 3 (ann or bob)"},
      {"\"harbour plans\" in Subject", "FIELD 4 (\"harbour plans\")"},
      {"(a in from) and (b in subject)", "(FIELD 1 (a)) and (FIELD 4 (b))"},
      {"weber in from and october", "FIELD 1 (weber) and october"},
      // Not a mail field, not the operator, or inside quotes: as typed.
      {"cat in summary", "cat in summary"},
      {"within from", "within from"},
      {"\"x in from\"", "\"x in from\""},
      {"in from", "in from"},
      {"castro in", "castro in"},
      {"", ""},
      // Broken queries pass to the engine as typed, which says what is wrong.
      {") in from", ") in from"},
      {"\" in from", "\" in from"},
      {"x in \"to", "x in \"to"},
      {"((a in cc", "((FIELD 3 (a)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailFieldQuery(c.query), c.want) << c.query;
  EXPECT_EQ(MailFieldParagraph("\"TO\""), 2);
  EXPECT_EQ(MailFieldParagraph("date"), 0);
}

}  // namespace
}  // namespace kelm
