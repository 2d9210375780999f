#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/input/doc_slots.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

ShortString Fixture(const std::string& name, const std::string& bytes) {
  const std::string p = test::MakeTempDir() + "/" + name;
  test::WriteFile(p, bytes);
  return ShortString(*plat::NativeToWin(p));
}

struct Tok {
  TTokenKind kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};

std::vector<Tok> Tokens(const ShortString& path, int format) {
  Rdr().Format = static_cast<TDocumentFormat>(format);
  Rdr().Options = 0;
  EXPECT_EQ(Line_Open_Document(path), 0);
  std::vector<Tok> out;
  for (int i = 0; i < 100000; ++i) {
    ShortString t;
    const TTokenKind k = Line_Next_Token(t, 80);
    out.push_back({k, t.str()});
    if (k == kTokEnd) break;
  }
  Line_Close_Document();
  return out;
}

TEST(LineLayerTest, TokenAndKeyTable) {
  struct Case {
    std::string text, first_token, key;
    TTokenKind kind;
  } cases[] = {
      {"abc", "abc", "ABC", kTokWord},
      {"don't", "don't", "DONT", kTokWord},
      {std::string(100, 'x'), std::string(74, 'x'), std::string(20, 'X'), kTokWord},
      {"\"abc.def\"", "\"abc.def\"", "ABC.DEF", kTokOther},
      {"'''", "'''", "", kTokOther},
  };
  for (const Case& c : cases) {
    const auto toks = Tokens(Fixture("t.txt", c.text), 2);
    ASSERT_GE(toks.size(), 2u) << c.text;
    if (c.first_token[0] == '"') {
      // The quotes are other text; the quoted-word key is what the query side builds.
      ShortString w(c.first_token);
      Line_Word_To_Key(w, 20);
      EXPECT_EQ(w.str(), c.key);
      continue;
    }
    EXPECT_EQ(toks[0].kind, c.kind) << c.text;
    EXPECT_EQ(toks[0].text, c.first_token);
    ShortString w(toks[0].text);
    Line_Word_To_Key(w, 20);
    EXPECT_EQ(w.str(), c.kind == kTokWord ? c.key : std::string());
    EXPECT_EQ(toks.back().kind, kTokEnd);
  }
}

TEST(LineLayerTest, TextCodes) {
  Rdr().Format = 2;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(Fixture("a.txt", "a\n\nb\nc")), 0);
  std::vector<int> codes{Rdr().CurrentChar};
  while (Rdr().CurrentChar != 26) {
    Line_Next_Char();
    codes.push_back(Rdr().CurrentChar);
  }
  Line_Close_Document();
  EXPECT_EQ(codes, (std::vector<int>{97, 13, 14, 98, 13, 99, 26}));
}

TEST(LineLayerTest, CheckpointOfAnyLineRestoresTheStraightRead) {
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    const int r = (seed >> 16) % 20;
    text += r < 14 ? static_cast<char>('a' + r) : (r < 17 ? ' ' : (r < 19 ? '\n' : '\t'));
  }
  const ShortString path = Fixture("p.txt", text);
  Rdr().Format = 2;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(path), 0);
  std::vector<std::string> lines;
  std::vector<TDocTag> tags;
  LinePending pending;
  ShortString line;
  while (Line_Read_Display_Line(line, pending)) {
    lines.push_back(line.str());
    tags.push_back(pending.line_start);
  }
  ASSERT_GT(lines.size(), 20u);
  for (size_t start : {size_t{1}, size_t{19}, lines.size() / 2}) {
    Line_Restore_Checkpoint(tags[start]);
    LinePending p;
    p.paragraph_start = lines[start][1] == 16;
    for (size_t i = start; i < lines.size(); ++i) {
      ASSERT_TRUE(Line_Read_Display_Line(line, p));
      ASSERT_EQ(line.str(), lines[i]) << "line " << i << " from " << start;
    }
  }
  Line_Close_Document();
}

TEST(DocSlotsTest, HandlesAndAlternateReads) {
  Doc_Slots_Init();
  const ShortString a = Fixture("a.txt", "one two three\nfour five"), b = Fixture("b.txt", "alpha beta\n\ngamma");
  const auto ta = Tokens(a, 2), tb = Tokens(b, 2);
  const int16_t ha = Doc_Slot_Open(1);
  Rdr().Format = 2;
  ASSERT_EQ(Line_Open_Document(a), 0);
  const int16_t hb = Doc_Slot_Open(2);
  Rdr().Format = 2;
  ASSERT_EQ(Line_Open_Document(b), 0);
  EXPECT_EQ(ha, 24);
  EXPECT_EQ(hb, 23);
  std::vector<Tok> ra, rb;
  for (int i = 0; i < 40; ++i) {
    ShortString t;
    Doc_Slot_Switch(ha);
    if (ra.empty() || ra.back().kind != kTokEnd) ra.push_back({Line_Next_Token(t, 80), t.str()});
    Doc_Slot_Switch(hb);
    if (rb.empty() || rb.back().kind != kTokEnd) rb.push_back({Line_Next_Token(t, 80), t.str()});
  }
  EXPECT_EQ(ra, ta);
  EXPECT_EQ(rb, tb);
  Doc_Slot_Switch(ha);
  Line_Close_Document();
  Doc_Slot_Close(ha);
  Doc_Slot_Switch(hb);
  Line_Close_Document();
  Doc_Slot_Close(hb);
  EXPECT_FALSE(Doc_Slot_Valid(0));
  EXPECT_FALSE(Doc_Slot_Valid(25));
  EXPECT_FALSE(Doc_Slot_Valid(24));
  for (int i = 0; i < 23; ++i) EXPECT_GT(Doc_Slot_Open(i + 1), 1);
  Err_Clear_Text();
  EXPECT_EQ(Doc_Slot_Open(99), 0);
  EXPECT_NE(Err_Text_String().find("Maximum documents already browsed"), std::string::npos);
  Doc_Slots_Done();
}

}  // namespace
}  // namespace kelm
