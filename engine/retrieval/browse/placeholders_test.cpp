/*
 * Checks expansion against a fixed source instead of the engine's current document, and key
 * conversion separately on plain texts, both as tables of input and expected output.
 */
#include "engine/retrieval/browse/placeholders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kelm {
namespace {

PlaceholderSource Source() {
  PlaceholderSource s;
  s.reading = true;
  s.path = "C:\\My Docs\\report.final.txt";
  s.stored_name = "C:\\MY DOCS\\REPORT.FINAL.TXT";
  s.line = 42;
  s.page = 3;
  s.multi_page = true;
  // The leading blanks, parenthesis and tilde exercise the trimming: {QUERY} loses only the outer
  // blanks, {QUERY1} also the ( and ~.
  s.query = "  (Budget~ AND Plan ";
  return s;
}

TEST(Placeholders, Expansion) {
  setenv("KELM_PLACEHOLDER_T", "value", 1);
  // An ENTER variable in the surrounding environment would otherwise replace {ENTER} and break the
  // case that expects it back.
  unsetenv("ENTER");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"{path}", "\"C:\\My Docs\\report.final.txt\""},  // lower case; quoted for the blank
      {"{DISK}", "C"},
      {"{DIR}", "\"\\My Docs\\\""},
      {"{NAME}.{EXT}", "report.txt"},
      {"{IXNAME}", "\"C:\\MY DOCS\\REPORT.FINAL.TXT\""},
      {"p{PAGE} l{LINENO}", "p3 l42"},
      {"{QUERY}", "(budget~ and plan"},
      {"{QUERY1}", "budget"},
      {"{ENTER}", "{ENTER}"},            // no such variable: stays, upper-cased
      {"{kelm_placeholder_t}!", "value!"},
      {"open {PATH", "open \"C:\\My Docs\\report.final.txt\""},  // unclosed: the rest is the name
  };
  for (const Case& c : cases) EXPECT_EQ(Keyname_Expand_Placeholders(c.in, Source()).str(), c.out) << c.in;

  // In a default source `reading` is false, so page and line fall back to 1, and the empty path
  // adds nothing, not even quotes.
  PlaceholderSource none;
  EXPECT_EQ(Keyname_Expand_Placeholders("{PAGE}/{LINENO}/{PATH}", none).str(), "1/1/");
  EXPECT_EQ(Keyname_Expand_Placeholders(std::string(300, 'x'), none).size(), 255u);
}

TEST(Placeholders, KeyNotation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"{CTRL-SHIFT-S}", "^+s"}, {"{ALT-F}", "%f"},       {"a+b", "a{+}b"},
      {"{ENTER}", "{ENTER}"},    {"{bkspace}", "{BS}"},   {"{PAGEUP}{PAGEDOWN}", "{PGUP}{PGDN}"},
      {"{ALT-+}", "%{+}"},       {"50%~(x)", "50{%}{~}{(}x{)}"}, {"{F", "f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keyname_Convert_Keys(c.in).str(), c.out) << c.in;
}

}  // namespace
}  // namespace kelm
