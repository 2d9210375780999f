/*
 * Checks the conversions byte for byte: tables of label, input, target page and expected bytes run
 * through Charset_Convert, followed by streaming, large input, unknown names, wide strings and the
 * way back to UTF-8. Tests that name a code page need no engine state. Those that use the engine's
 * own page install a StateSet first, since the page is worked out from the instance's state, and
 * uninstall it at the end.
 */
#include "engine/core/code_pages/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"

namespace kelm {
namespace {

// The input is a std::string so that UTF-16 rows can hold zero bytes, given with an explicit
// length.
struct Case {
  const char* charset;
  std::string in;
  int code_page;
  std::string out;
};

// Rows whose label maps to the target page itself, such as Shift_JIS into 932 or EUC-KR into 949,
// take the copying path; the others go through both iconv handles.
TEST(CharsetTest, ConvertsIntoTheCodePage) {
  const Case cases[] = {
      {"UTF-8", "caf\xc3\xa9", kCp1252, "caf\xe9"},
      {"utf-8", "\xe2\x82\xac 5", kCp1252, "\x80 5"},
      {"UTF-8", "\xe2\x80\x9cx\xe2\x80\x9d", kCp1252, "\x93x\x94"},
      {"UTF-8", "\xc5\x91", kCp1250, "\xf5"},  // o with double acute
      {"UTF-16LE", std::string("A\0\xe9\0", 4), kCp1252, "A\xe9"},
      {"UTF-16BE", std::string("\0A\0\xe9", 4), kCp1252, "A\xe9"},
      {"UTF-16", std::string("\xff\xfe" "A\0", 4), kCp1252, "A"},
      {"ISO-8859-2", "\xb1", kCp1250, "\xb9"},
      {"windows-1250", "\xb9", kCp1250, "\xb9"},
      {"UTF-8", "\xe6\x97\xa5\xe6\x9c\xac", kCp932, "\x93\xfa\x96\x7b"},
      {"UTF-8", "\xed\x95\x9c\xea\xb5\xad", kCp949, "\xc7\xd1\xb1\xb9"},
      {"UTF-8", "\xe4\xb8\xad\xe6\x96\x87", kCp936, "\xd6\xd0\xce\xc4"},
      {"UTF-8", "\xe4\xb8\xad\xe6\x96\x87", kCp950, "\xa4\xa4\xa4\xe5"},
      {"Shift_JIS", "\x93\xfa", kCp932, "\x93\xfa"},
      {"ks_c_5601-1987", "\xc7\xd1", kCp949, "\xc7\xd1"},
      {"EUC-KR", "\xc7\xd1", kCp949, "\xc7\xd1"},
      {"GB2312", "\xd6\xd0", kCp936, "\xd6\xd0"},
      {"Big5", "\xa4\xa4", kCp950, "\xa4\xa4"},
      {"EUC-JP", "\xc6\xfc", kCp932, "\x93\xfa"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(Charset_Convert(c.charset, c.in, &out, c.code_page)) << c.charset;
    EXPECT_EQ(out, c.out) << c.charset << " " << c.in;
  }
}

// What the code page cannot hold is transliterated by our own table, the same
// on every machine and in every locale.
TEST(CharsetTest, TransliteratesWhatTheCodePageLacks) {
  // Some literals are split, as in "\xb3" "d", because a hex escape would otherwise swallow a
  // following letter that is a hex digit. The curly quotes exist in 1250 and 932 and are kept
  // there, while the low quote is missing from 932 and becomes a plain one. The zero-width space
  // needs a table entry with empty text, as a missing entry would give "?".
  const Case cases[] = {
      {"UTF-8", "\xc5\x91", kCp1252, "o"},                // o with double acute
      {"UTF-8", "\xc5\x82\xc3\xb3" "d\xc5\xba", kCp1252, "l\xf3" "dz"},
      {"ISO-8859-2", "\xb1", kCp1252, "a"},
      {"UTF-8", "\xef\xac\x81", kCp1252, "fi"},           // ligature
      {"UTF-8", "\xef\xbc\xa1", kCp1252, "A"},            // full-width A
      {"UTF-8", "\xe2\x80\x9cq\xe2\x80\x9d", kCp1250, "\x93q\x94"},
      {"UTF-8", "\xe2\x80\x9cq\xe2\x80\x9d", kCp932, "\x81gq\x81h"},  // full-width quotes
      {"UTF-8", "\xe2\x80\x9eq", kCp932, "\"q"},
      {"UTF-8", "\xc3\xa9", kCp932, "e"},
      {"UTF-8", "\xe2\x82\xac", kCp932, "EUR"},
      {"UTF-8", "\xe6\x97\xa5", kCp1252, "?"},            // nothing fits
      {"UTF-8", "\xce\xa9", kCp1252, "?"},                // Greek Omega
      {"UTF-8", "\xe2\x94\x80\xe2\x94\x82\xe2\x94\xbc", kCp1252, "-|+"},  // box drawing
      {"UTF-8", "\xef\xbb\xbf" "a", kCp1252, "a"},        // byte order mark
      {"UTF-8", "a\xe2\x80\x8b" "b", kCp1252, "ab"},      // zero-width space
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(Charset_Convert(c.charset, c.in, &out, c.code_page)) << c.charset;
    EXPECT_EQ(out, c.out) << c.charset << " " << c.in;
  }
}

TEST(CharsetTest, MalformedInputBecomesQuestionMarks) {
  // The number of marks follows the input unit. The UTF-8 surrogate is refused byte by byte and
  // gives three, while the lone UTF-16 surrogate is skipped as one two-byte unit and gives one. In
  // the odd-length row a single byte is left over, which also gives one.
  const Case cases[] = {
      {"UTF-8", "a\xff" "b", kCp1252, "a?b"},
      {"UTF-8", "a\xc3", kCp1252, "a?"},               // cut at the end
      {"UTF-8", "\xc3(x", kCp1252, "?(x"},
      {"UTF-8", "\xed\xa0\x80z", kCp1252, "???z"},     // a surrogate in UTF-8
      {"UTF-16LE", std::string("\x00\xd8" "A\0", 4), kCp1252, "?A"},  // lone surrogate
      {"UTF-16LE", std::string("A\0B", 3), kCp1252, "A?"},            // odd length
      {"EUC-JP", "\xc6", kCp932, "?"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The result is not looked at: it tells whether the charset opened, and bad input does not
    // change it.
    Charset_Convert(c.charset, c.in, &out, c.code_page);
    EXPECT_EQ(out, c.out) << c.charset;
  }
}

TEST(CharsetTest, TellsUtf8) {
  for (const char* s : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) EXPECT_TRUE(Charset_Is_Utf8(s)) << s;
  // In turn: E9 announces two more bytes but the text ends, C3 lacks its second byte, "(" is no
  // continuation byte, C0 cannot lead, E2 82 stops one byte short, and F8 is above the last lead
  // byte F4.
  for (const char* s : {"caf\xe9", "\xc3", "\xc3(", "\xc0\xaf", "\xe2\x82", "\xf8\x88\x80\x80\x80"})
    EXPECT_FALSE(Charset_Is_Utf8(s)) << s;
}

// Labels of Latin-1 and ASCII are read as Windows-1252, as mail means them.
TEST(CharsetTest, LatinOneLabelsReadAsWindows1252) {
  // In real Latin-1, 0x93 and 0x94 are control characters, so getting them back as quotes in 1252
  // depends on the alias. The last label also needs its quotes stripped.
  for (const char* label : {"ISO-8859-1", "iso8859-1", "latin1", "us-ascii", "\"ISO-8859-1\""}) {
    std::string out;
    EXPECT_TRUE(Charset_Convert(label, "\x93q\x94\xe9", &out, kCp1252)) << label;
    EXPECT_EQ(out, "\x93q\x94\xe9") << label;
  }
  std::string out;
  // 1252 defines neither byte, so they survive because iconv is not involved.
  Charset_Convert("windows-1252", "\x81\x8d", &out, kCp1252);  // same page: bytes pass
  EXPECT_EQ(out, "\x81\x8d");
}

TEST(CharsetTest, StreamsAcrossChunkBoundaries) {
  CharsetConverter conv("UTF-8", kCp1252);
  ASSERT_TRUE(conv.ok());
  std::string out;
  conv.Convert("caf\xc3", &out, false);
  EXPECT_EQ(out, "caf");
  // The held C3 joins A9 to give e acute, then E2 82 is held in its turn until AC completes the
  // euro sign, 0x80 in 1252.
  conv.Convert("\xa9 \xe2\x82", &out, false);
  conv.Convert("\xac", &out, true);
  EXPECT_EQ(out, "caf\xe9 \x80");

  CharsetConverter utf16("UTF-16LE", kCp1252);
  std::string o16;
  // Three bytes are one and a half units: "A" comes out, and E9 waits for its high byte.
  utf16.Convert(std::string("A\0\xe9", 3), &o16, false);
  utf16.Convert(std::string("\0", 1), &o16, true);
  EXPECT_EQ(o16, "A\xe9");
}

TEST(CharsetTest, LargeInput) {
  std::string in;
  // Makes 100000 bytes and 40000 code points, far more than the converter's buffers hold, so both
  // loops must resume after a full buffer. Each round gives two bytes, E9 and "?".
  for (int i = 0; i < 20000; ++i) in += "\xc3\xa9\xe6\x97\xa5";  // e acute, an ideograph
  std::string out;
  ASSERT_TRUE(Charset_Convert("UTF-8", in, &out, kCp1252));
  ASSERT_EQ(out.size(), 40000u);
  EXPECT_EQ(out.substr(0, 4), "\xe9?\xe9?");
}

TEST(CharsetTest, UnknownCharsets) {
  EXPECT_FALSE(Charset_Is_Known("no-such-charset"));
  EXPECT_FALSE(Charset_Is_Known(""));
  EXPECT_TRUE(Charset_Is_Known("utf-8"));
  EXPECT_TRUE(Charset_Is_Known("ks_c_5601-1987"));
  std::string out;
  EXPECT_FALSE(Charset_Convert("no-such-charset", "abc\xff", &out, kCp1252));
  EXPECT_EQ(out, "abc\xff");
  // Here the source opens and the target does not, which takes the path that closes the first
  // handle again.
  CharsetConverter bad_target("UTF-8", 99999);
  EXPECT_FALSE(bad_target.ok());
}

TEST(CharsetTest, DefaultTargetIsTheEnginesCodePage) {
  // Must be installed before the language is set or a default page is asked for. It lives on the
  // stack, so the pointer is reset before the test returns.
  StateSet set;
  SetCurrentStateSet(&set);
  Lang_Set_Config_Language(kLangJapanese);
  std::string out;
  EXPECT_TRUE(Charset_Convert("UTF-8", "\xe6\x97\xa5", &out));
  EXPECT_EQ(out, "\x93\xfa");
  Lang_Set_Config_Language(kLangEuropean);
  CharsetConverter conv("UTF-8");
  // No index has been opened, so the single-byte language falls back to the recorded ANSI page,
  // 1252 by default.
  EXPECT_EQ(conv.code_page(), kCp1252);
  SetCurrentStateSet(nullptr);
}

TEST(CharsetTest, WideText) {
  StateSet set;
  SetCurrentStateSet(&set);
  EXPECT_EQ(Str_From_Wide_PChar(nullptr).str(), "");
  // 1252 has e acute but not o with double acute, so this text uses both the encoder and the
  // table.
  EXPECT_EQ(Str_From_Wide_PChar(u"caf\u00e9 \u0151").str(), "caf\xe9 o");
  const std::u16string long_text(300, u'x');
  EXPECT_EQ(Str_From_Wide_PChar(long_text.c_str()).size(), 255u);
  // In a double-byte page the cut keeps whole characters.
  Lang_Set_Config_Language(kLangJapanese);
  // Converts to 2 + 200 * 2 = 402 bytes. The cut keeps "ab" and 126 pairs, 254 bytes, because a
  // further pair would pass 255; bytes 252 and 253 are the last whole pair.
  const std::u16string kanji = u"ab" + std::u16string(200, u'\u65e5');
  const ShortString s = Str_From_Wide_PChar(kanji.c_str());
  EXPECT_EQ(s.size(), 254u);
  EXPECT_EQ(s.view().substr(252), "\x93\xfa");
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// Each text must consist of characters its page holds, since a transliterated one would not read
// back the same.
TEST(CharsetToUtf8Test, EngineTextOfEachCodePageReadsBack) {
  struct Case {
    int cp;
    const char* utf8;
  } cases[] = {
      {1252, "café ÿ €"}, {1251, "Привет, ёлка"}, {1253, "Καλημέρα"}, {1250, "gęślą jaźń"},
      {1254, "ışık ğ"},   {1255, "שלום"},         {932, "日本語テキスト"}, {936, "中文文本"},
      {949, "한국어"},     {950, "中文字"},
  };
  for (const Case& c : cases) {
    std::string engine;
    ASSERT_TRUE(Charset_Convert("UTF-8", c.utf8, &engine, c.cp));
    EXPECT_EQ(Charset_To_Utf8(engine, c.cp), c.utf8) << c.cp;
  }
  // Windows-1255's decoder holds a letter back for its points: the text's
  // last letter still arrives, on both roads.
  std::string hebrew;
  // 1251 has no Hebrew, so each letter that arrives shows as one "?". A lost last letter would
  // leave three marks, not four.
  ASSERT_TRUE(Charset_Convert("windows-1255", "ab\xF9\xEC\xE5\xED", &hebrew, 1251));
  EXPECT_EQ(hebrew, "ab????");
  // Undefined bytes and a lead byte cut off its trail byte become "?".
  EXPECT_EQ(Charset_To_Utf8("a\x81" "b", 1252), "a?b");
  // 0x93 starts a pair in 932, and the text ends before the second byte.
  EXPECT_EQ(Charset_To_Utf8("ab\x93", 932), "ab?");
}

}  // namespace
}  // namespace kelm
