/*
 * Runs the same set and get calls first against the in-process store and then against a hook
 * backed by a local map. Each test installs the hook state it needs, since that state is shared by
 * the whole process.
 */
#include "platform/win/clipboard.h"

#include <gtest/gtest.h>

#include <map>

namespace kelm::plat {
namespace {

TEST(ClipboardTest, DefaultStoreKeepsTheLastTextAndEmptiesOtherFormats) {
  SetClipboardHook({});
  std::string text;
  ASSERT_TRUE(SetClipboardText(CF_TEXT, "first"));
  // The length of 17 counts the NUL in the middle, which a plain literal would end at.
  ASSERT_TRUE(SetClipboardText(CF_OEMTEXT, std::string("line 1\r\nline\0 2\r\n", 17)));
  EXPECT_FALSE(GetClipboardText(CF_TEXT, &text));  // setting emptied the clipboard
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(GetClipboardText(CF_OEMTEXT, &text));
  EXPECT_EQ(text, std::string("line 1\r\nline\0 2\r\n", 17));  // bytes kept as given
}

TEST(ClipboardTest, HookReplacesTheStore) {
  std::map<int, std::string> desk;
  SetClipboardHook({[&](int f, const std::string& t) { desk[f] = t; return true; },
                    [&](int f, std::string* t) {
                      if (!desk.count(f)) return false;
                      *t = desk[f];
                      return true;
                    }});
  ASSERT_TRUE(SetClipboardText(CF_TEXT, "hooked"));
  EXPECT_EQ(desk[CF_TEXT], "hooked");
  std::string text;
  ASSERT_TRUE(GetClipboardText(CF_TEXT, &text));
  EXPECT_EQ(text, "hooked");
  // The hook has to come out before desk is destroyed, because its lambdas hold desk by reference.
  ClipboardHook previous = SetClipboardHook({});
  EXPECT_TRUE(previous.set_text && previous.get_text);
  EXPECT_FALSE(GetClipboardText(CF_UNICODETEXT, &text));
}

}  // namespace
}  // namespace kelm::plat
