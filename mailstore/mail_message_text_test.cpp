/*
 * Checks the HTML reduction on small snippets, then the whole rendering of a raw multipart message
 * that goes through MboxParseMessage first.
 */
#include "mailstore/mail_message_text.h"

#include <gtest/gtest.h>

#include "mailstore/mbox_text.h"

namespace kelm::mail {
namespace {

TEST(MailMessageText, HtmlBodiesGiveTheirText) {
  struct Case {
    std::string html, text;
  };
  // In the script case the "<b>" inside the string must not end the skipping. In the entity case a
  // typed blank and the one from nbsp give two in a row.
  const Case cases[] = {
      {"<p>Harbour &amp; tide</p>", "\r\nHarbour & tide\r\n"},
      {"a<br>b<BR/>c", "a\r\nb\r\nc"},
      {"<script>var x = '<b>';</script>seen<style>p{}</style>", "seen"},
      {"&lt;tag&gt; &#65;&#x42; &nbsp;&unknown;", "<tag> AB  &unknown;"},
      {"line\none", "line one"},
      {"cut <b", "cut "},
      {"<SCRIPT>never closed", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlBodyText(c.html), c.text) << c.html;
}

TEST(MailMessageText, HeaderLinesThenTheBodyThenTheParts) {
  const std::string raw =
      "From: Ann Lee <ann@example.com>\r\nTo: bob@example.com, Cy <cy@example.com>\r\nSubject: Survey\r\n"
      "Date: Tue, 07 Mar 2006 14:05:09 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/html\r\n\r\n"
      "<p>quokka\x01 count</p>\r\n--B\r\nContent-Type: text/plain; name=n.txt\r\n"
      "Content-Disposition: attachment; filename=n.txt\r\n\r\nnotes\r\n--B--\r\n";
  const auto m = MboxParseMessage(raw);
  ASSERT_TRUE(m);
  // The literals are split after \x0E where the next letter is a hex digit, as in "Date" and
  // "Attachment", since the escape would otherwise swallow it. The \x01 in the body comes out as a
  // second blank.
  EXPECT_EQ(FormatMailMessageText(*m),
            "From: Ann Lee <ann@example.com>\x0ETo: <bob@example.com>; Cy <cy@example.com>\x0E"
            "Subject: Survey\x0E" "Date: 3/7/2006 2:05:09 PM\x0E\x0E\r\nquokka  count\r\n\x0E" "Attachment [0]: n.txt");
}

}  // namespace
}  // namespace kelm::mail
