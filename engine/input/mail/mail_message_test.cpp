/*
 * Feeds generated and damaged MIME messages to the parser and checks what survives: subject, body
 * lines, attachment names and bytes, and the marks for parts, nesting or headers left out. The
 * tests of bounds and runs call MailMessage::Parse with Same_Bytes, so that charset conversion
 * plays no part; the other parses go through Mail_Parse_Message and the engine's own conversion.
 * The table of damaged messages also renders each one with Mail_Format_Message, so its checks
 * receive both the parsed model and the text made from it.
 */
#include "engine/input/mail/mail_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/mail/mail_text.h"
#include "engine/input/memory_image.h"
#include "tests/support/base64_text.h"

namespace kelm {
namespace {

// Parts are numbered from 0: Many_Parts(2) holds p0.txt with "word0" and p1.txt with "word1". The
// message must end in exactly "--b--\n", because a caller counts back over those six characters to
// insert parts before the closing line.
std::string Many_Parts(int n) {
  std::string m = "Subject: many\nContent-Type: multipart/mixed; boundary=b\n\n";
  for (int i = 0; i < n; ++i)
    m += "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=p" + std::to_string(i) +
         ".txt\n\nword" + std::to_string(i) + "\n";
  return m + "--b--\n";
}

// Each boundary line is followed directly by the header of the part inside it, so the levels hold
// nothing but one another and the text at the bottom. No boundary is closed, so the input ends
// with the multiparts still open.
std::string Nested(int depth) {
  std::string m = "Subject: deep\n";
  for (int i = 0; i < depth; ++i) m += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  return m + "Content-Type: text/plain\n\ninnermost\n";
}

// A run of 'Q' is valid base64 without padding when `bytes` is a multiple of 4, and each group of
// four characters gives three decoded bytes. The small text part comes first so that a caller can
// check it is still read beside the huge one.
std::string Long_Base64_Line(size_t bytes) {
  std::string m = "Subject: big\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsmall body\n"
                  "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=big.bin\n"
                  "Content-Transfer-Encoding: base64\n\n";
  m.append(bytes, 'Q');
  return m + "\n--b--\n";
}

// Accepts any charset name and hands the bytes back unchanged, so a test that uses it compares raw
// message bytes and does not depend on a code page.
bool Same_Bytes(std::string_view charset, std::string_view in, std::string* out) {
  (void)charset;
  *out = std::string(in);
  return true;
}

// Parts past the bound are never parsed and are counted; a rule of dashes, a
// signature mark and a closing delimiter are no parts.
TEST(MailMessage, PartsPastTheBoundAreCountedNotParsed) {
  // One more text part, without a disposition, so it is body and not an attachment. Its dash lines
  // resemble delimiters but do not begin with "--b", so they must not add to the count.
  std::string tail = "--b\nContent-Type: text/plain\n\n-- \nsigned\n-----\n";
  // With the tail, n parts become n + 1: 151 - 100 = 51 left out, and 3001 - 2000 = 1001. For 99
  // the total just meets the bound of 100, so nothing is left out; the tail is then read as body,
  // which leaves 99 attachments.
  const struct {
    int parts;
    size_t bound;
    size_t listed, left_out;
  } cases[] = {{150, 100, 100, 51}, {99, 100, 99, 0}, {3000, 2000, 2000, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts);
    std::string m = Many_Parts(c.parts);
    m.insert(m.size() - 6, tail);  // before the closing line
    const auto parsed = MailMessage::Parse(m, Same_Bytes, c.bound);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->attachments().size(), c.listed);
    EXPECT_EQ(parsed->parts_left_out(), c.left_out);
    std::string t;
    ASSERT_TRUE(parsed->Attachment_Text(c.listed - 1, &t));
    // The last part read ends where the parts left out begin.
    const std::string word = "word" + std::to_string(c.listed - 1);
    EXPECT_EQ(t.substr(0, word.size()), word);
    // One trailing line break is tolerated. Anything longer would mean that bytes of the parts
    // left out had run into this one.
    EXPECT_LE(t.size(), word.size() + 1);
  }
}

// A message of many parts is parsed a run of parts at a time; what it gives
// is what the parse of the whole gives, in LF and in CR LF messages.
TEST(MailMessage, ARunOfPartsAtATimeGivesWhatTheWholeGives) {
  std::string m = "Subject: runs\nContent-Type: multipart/mixed; boundary=\"zz\"\n\npreamble\n"
                  "--zz\nContent-Type: text/plain\n\nfirst body line\n";
  // The decoded payloads are 10 or 11 bytes long, never a multiple of 3, so the base64 of each
  // part ends in padding and a part cut at the wrong place shows in the comparison.
  for (int i = 0; i < 40; ++i) {
    m += "--zz\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=b" +
         std::to_string(i) + ".bin\nContent-Transfer-Encoding: base64\n\n" +
         test::Base64_Text("bytes of " + std::to_string(i)) + "\n";
    // True for i = 4, 13, 22 and 31: a multipart with a boundary of its own, which has to stay
    // whole inside its outer part wherever a run begins or ends.
    if (i % 9 == 4)
      m += "--zz\nContent-Type: multipart/alternative; boundary=in\n\n--in\nContent-Type: text/plain\n\nplain " +
           std::to_string(i) + "\n--in\nContent-Type: text/html\n\n<p>html " + std::to_string(i) + "</p>\n--in--\n";
    // True for i = 7, 20 and 33. With the first body, the 40 binary parts and the 4 alternatives
    // this makes 1 + 40 + 4 + 3 = 48 outer parts.
    if (i % 13 == 7)
      m += "--zz\nContent-Type: text/plain\nContent-Disposition: attachment; filename=t" + std::to_string(i) +
           ".txt\n\nattached text " + std::to_string(i) + "\n";
  }
  m += "--zz--\nepilogue\n";
  std::string crlf;
  for (const char c : m) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& bytes : {m, crlf}) {
    // A run of 0 parses the message in one go, which makes this the reference for the runs below.
    const auto whole = MailMessage::Parse(bytes, Same_Bytes, MailMessage::kMaxParts, 0);
    ASSERT_TRUE(whole);
    // More than 40 means that attached texts are listed beside the 40 binary parts, so the
    // comparisons below cover both kinds.
    ASSERT_GT(whole->attachments().size(), 40u);
    // Runs of one part put a seam between all neighbours, while 7 and 40 do not divide the 48
    // outer parts evenly and so leave a short last run.
    for (const size_t run : {size_t{1}, size_t{7}, size_t{40}}) {
      SCOPED_TRACE(run);
      const auto runs = MailMessage::Parse(bytes, Same_Bytes, MailMessage::kMaxParts, run);
      ASSERT_TRUE(runs);
      EXPECT_EQ(runs->subject(), whole->subject());
      EXPECT_EQ(runs->plain_lines(), whole->plain_lines());
      EXPECT_EQ(runs->html(), whole->html());
      ASSERT_EQ(runs->attachments().size(), whole->attachments().size());
      for (size_t n = 0; n < whole->attachments().size(); ++n) {
        EXPECT_EQ(runs->attachments()[n].name, whole->attachments()[n].name);
        std::string a, b;
        ASSERT_TRUE(runs->Attachment_Data(n, &a));
        ASSERT_TRUE(whole->Attachment_Data(n, &b));
        EXPECT_EQ(a, b) << n;
      }
    }
  }
}

// A parse holds no parser state: several threads read its parts at once.
TEST(MailMessage, PartsAreReadFromManyThreadsAtOnce) {
  std::string m = "Subject: b64\nContent-Type: multipart/mixed; boundary=b\n\n";
  for (int i = 0; i < 400; ++i)
    m += "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=p" +
         std::to_string(i) + ".bin\nContent-Transfer-Encoding: base64\n\n" +
         test::Base64_Text("payload number " + std::to_string(i)) + "\n";
  m += "--b--\n";
  // Shared as const, so the threads can call nothing on the message but its const methods.
  const std::shared_ptr<const MailMessage> parsed = Mail_Parse_Message(m);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->attachments().size(), 400u);
  // One slot per thread: thread t writes wrong[t] and no other, so the counts need no lock. They
  // are read after the joins.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (size_t n = 0; n < 400; ++n) {
          std::string data;
          // A failed read and wrong bytes both count. The test makes 4 threads x 5 rounds x 400
          // parts = 8,000 reads.
          if (!parsed->Attachment_Data(n, &data) || data != "payload number " + std::to_string(n)) ++wrong[t];
        }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// One damaged message and what must hold for it. The message is built by a function, not stored,
// so the very large ones exist only while their own case runs.
struct HostileCase {
  const char* name;
  std::function<std::string()> make;
  std::function<void(const MailMessage&, const std::string& text)> check;
};

// Outside mail of every shape is read as far as it goes, never failing midway.
// Multiparts nested past the depth bound give nothing of what is inside
// them and say so; the parts around them, before and after, are read, and a
// nesting within the bound is whole. (The parser never meets more than the
// bound's boundaries at once, so 50,000 levels cost as much as a flat message
// of their size.)
TEST(MailMessage, NestingPastTheBoundKeepsTheOuterParts) {
  const auto nested = [](int depth) {
    std::string m = "Subject: levels\nContent-Type: multipart/mixed; boundary=\"b0\"\n\n";
    // Level i puts its text in boundary b(i) and then opens b(i + 1) as the next part there, so
    // depth 60 nests 61 multiparts, b0 to b60, with the innermost text in b60.
    for (int i = 0; i < depth; ++i) {
      const std::string b = "b" + std::to_string(i), inner = "b" + std::to_string(i + 1);
      m += "--" + b + "\nContent-Type: text/plain\n\nlevel" + std::to_string(i) + "\n";
      // The upper-case type and the folded boundary parameter are deliberate: the nesting must be
      // recognised without regard to case and after unfolding.
      m += "--" + b + "\nContent-Type: MULTIPART/mixed;\n boundary=" + inner + "\n\n";
    }
    m += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\ninnermost\n";
    // Closes from the inside out. The afterword goes in just before b0 closes, so it is a part of
    // the outermost multipart that follows the whole nest.
    for (int i = depth; i >= 0; --i) {
      if (i == 0) m += "--b0\nContent-Type: text/plain\n\nafterword\n";
      m += "--b" + std::to_string(i) + "--\n";
    }
    return m;
  };
  for (const int depth : {60, 63, 64, 100, 50000}) {
    SCOPED_TRACE(depth);
    const auto m = MailMessage::Parse(nested(depth), Same_Bytes);
    ASSERT_TRUE(m);
    std::string text;
    // The line break after each line lets the searches below tell "level1" from "level10".
    for (const std::string& l : m->plain_lines()) text += l + "\n";
    // Level texts run from 0 to depth - 1, and a bound of K reads boundaries b0 to b(K - 1). Were
    // K 64, depth 60 would keep up to level59, and depth 100 up to level63.
    const int kept = std::min(depth - 1, MailMessage::kMaxDepth - 1);  // the deepest level read
    for (const int level : {0, kept / 2, kept})
      EXPECT_NE(text.find("level" + std::to_string(level) + "\n"), std::string::npos) << level;
    // Has force when the nesting is cut; in an uncut message no level of that number was written
    // at all.
    EXPECT_EQ(text.find("level" + std::to_string(kept + 1) + "\n"), std::string::npos);
    EXPECT_NE(text.find("afterword"), std::string::npos);
    // The innermost text lies in boundary b(depth), one level below the last level text, so it is
    // lost as soon as depth reaches the bound. The cut must be reported in exactly the same cases.
    EXPECT_EQ(text.find("innermost") != std::string::npos, depth < MailMessage::kMaxDepth);
    EXPECT_EQ(m->nesting_cut(), depth >= MailMessage::kMaxDepth);
  }
}

TEST(MailMessage, HostileMessagesAreReadAsFarAsTheyGo) {
  const HostileCase cases[] = {
      {"ten thousand parts", [] { return Many_Parts(10000); },
       [](const MailMessage& m, const std::string&) {
         // No bound is passed here, so the default one has to let 10,000 parts through.
         ASSERT_EQ(m.attachments().size(), 10000u);
         EXPECT_EQ(m.attachments()[9999].name, "p9999.txt");
         std::string t;
         EXPECT_TRUE(m.Attachment_Text(9999, &t));
         // The line break before a delimiter belongs to the delimiter, so the text ends without
         // one.
         EXPECT_EQ(t, "word9999");
       }},
      {"parts nested past the depth limit", [] { return Nested(5000); },
       [](const MailMessage& m, const std::string& text) {
         // The outer header and the text made from it must survive even though the nest itself is
         // cut.
         EXPECT_EQ(m.subject(), "deep");
         EXPECT_NE(text.find("Subject: deep"), std::string::npos);
         EXPECT_TRUE(m.nesting_cut());
       }},
      {"50 MB base64 line", [] { return Long_Base64_Line(50u << 20); },
       [](const MailMessage& m, const std::string& text) {
         ASSERT_EQ(m.attachments().size(), 1u);
         std::string data;
         ASSERT_TRUE(m.Attachment_Data(0, &data));
         // 52,428,800 characters make 13,107,200 groups of four, which decode to 39,321,600 bytes.
         EXPECT_EQ(data.size(), (50u << 20) / 4 * 3);
         EXPECT_NE(text.find("small body"), std::string::npos);
       }},
      {"boundary that never closes",
       [] { return std::string("Content-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/plain\n\nopen ended text\n"); },
       [](const MailMessage&, const std::string& text) { EXPECT_NE(text.find("open ended text"), std::string::npos); }},
      {"header line of 1 MB",
       [] { return "Subject: " + std::string(1u << 20, 'h') + "\nX-Long: " + std::string(1u << 20, 'x') + "\n\nafter\n"; },
       [](const MailMessage& m, const std::string& text) {
         // Cut at the field bound, and said so.
         EXPECT_EQ(m.subject().size(), MailMessage::kMaxFieldBytes - std::string("Subject: ").size());
         // The bound covers the whole line, name included: "Subject: " takes 9 characters, so the
         // value checked above is 9 bytes short of kMaxFieldBytes.
         EXPECT_TRUE(m.header_cut());
         EXPECT_NE(text.find("after"), std::string::npos);
       }},
      {"a folded subject of 8 MB",
       [] {
         std::string s = "Subject: start";
         // Each fold adds 8 bytes, so 1,048,576 of them make the 8 MB although no single line is
         // long. The bound must hold for the unfolded field, not just for a line.
         for (int i = 0; i < (1 << 20); ++i) s += "\n folded";
         return s + "\n\nbodyword after\n";
       },
       [](const MailMessage& m, const std::string& text) {
         EXPECT_EQ(m.subject().rfind("start", 0), 0u);
         // Only an upper limit is checked, so the test does not fix where in the folded text the
         // cut falls.
         EXPECT_LE(m.subject().size(), MailMessage::kMaxFieldBytes);
         EXPECT_TRUE(m.header_cut());
         EXPECT_NE(text.find("bodyword after"), std::string::npos);
       }},
      {"400,000 header lines",
       [] {
         std::string s = "Subject: many\n";
         for (int i = 0; i < 400000; ++i) s += "X-Line: " + std::to_string(i) + "\n";
         return s + "\nbodyword after\n";
       },
       [](const MailMessage& m, const std::string& text) {
         EXPECT_EQ(m.subject(), "many");
         // Each line is short here, so it is the sheer amount of header that must trigger the cut,
         // and the body after the dropped lines must still be found.
         EXPECT_TRUE(m.header_cut());
         EXPECT_NE(text.find("bodyword after"), std::string::npos);
       }},
      {"a header line that is no field",
       [] { return std::string("Subject: kept\nSubj\x9a\x01garbage without colon\nect: note tagword\n\nbody\n"); },
       [](const MailMessage& m, const std::string& text) {
         // The body starts there, as Python's email module reads it.
         EXPECT_EQ(m.subject(), "kept");
         // Ending the header early is not a cut: nothing was dropped, and the later line that
         // looks like a field is kept as body text.
         EXPECT_FALSE(m.header_cut());
         EXPECT_NE(text.find("tagword"), std::string::npos);
       }},
      {"a part header line that is no field",
       [] {
         return std::string(
             "Subject: parts\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
             "first partword here\n--b\nContent-Type: text/plain\n\x08\x01\nsecond partword\n--b--\n");
       },
       [](const MailMessage& m, const std::string& text) {
         // The part's body starts there, as Python's email module reads it.
         EXPECT_TRUE(m.attachments().empty());
         // This text is itself the line that ended the part's header, so it must be kept as the
         // first body line and not swallowed.
         EXPECT_NE(text.find("first partword here"), std::string::npos);
         EXPECT_NE(text.find("second partword"), std::string::npos);
       }},
      {"a part header line that is no field, CR LF lines and a quoted boundary",
       [] {
         return std::string(
             "Subject: parts\r\nContent-Type: multipart/alternative;\r\n boundary=\"a b\"\r\n\r\n--a b\r\n"
             "Content-Type: text/plain;\r\n\tcharset=us-ascii\r\nplain partword\r\n--a b\r\n"
             "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--a b--\r\n");
       },
       [](const MailMessage& m, const std::string& text) {
         // The boundary holds a space, so it has to be taken from inside its quotes in full; cut
         // at the space it would be "a" and match no delimiter line exactly.
         EXPECT_TRUE(m.attachments().empty());
         EXPECT_NE(text.find("plain partword"), std::string::npos);
       }},
      {"a zero byte in a header field",
       [] { return std::string("Subject:\0note tagword\nX-A: b\n\nbody\x00text\n", 40); },
       [](const MailMessage& m, const std::string& text) {
         // The zero byte after the colon must neither end the subject nor stay in it. The message
         // is built with its length, 40, because a plain literal would stop at that byte.
         EXPECT_EQ(m.subject(), "note tagword");
         EXPECT_NE(text.find("tagword"), std::string::npos);
       }},
      {"an alternative whose text subtype is not known",
       [] {
         return std::string(
             "Subject: alt\nContent-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/phain\n\n"
             "plain partword\n--a\nContent-Type: text/html\n\n<p>html words</p>\n--a--\n");
       },
       [](const MailMessage& m, const std::string& text) {
         // An unknown text subtype still counts as text, so the part is a body candidate and not
         // an attachment, even beside an HTML alternative.
         EXPECT_TRUE(m.attachments().empty());
         EXPECT_NE(text.find("plain partword"), std::string::npos);
       }},
      {"a part whose Content-Type names no type",
       [] {
         return std::string(
             "Subject: alt\nContent-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text\xbc\xec.\n\n"
             "plain partword\n--a\nContent-Type: text/html\n\n<p>html words</p>\n--a--\n");
       },
       [](const MailMessage& m, const std::string& text) {
         // Without a slash the value names no type at all; the part must then be read as plain
         // text.
         EXPECT_TRUE(m.attachments().empty());
         EXPECT_NE(text.find("plain partword"), std::string::npos);
       }},
      {"a message whose own text subtype is not known",
       [] { return std::string("Subject: own\nContent-Type: text/p\xde\xdb; charset=us-ascii\n\nbody partword\n"); },
       [](const MailMessage& m, const std::string& text) {
         // The same rule at the top level, where the message is its own single part.
         EXPECT_TRUE(m.attachments().empty());
         EXPECT_NE(text.find("body partword"), std::string::npos);
       }},
      {"a sound header is left alone",
       [] { return std::string("From a@b Thu Jan  5 10:20:30 2006\nSubject: sound\nX-A: b\n\nbody text\n"); },
       [](const MailMessage& m, const std::string& text) {
         // The leading "From " line is an mbox separator and no field, yet it must not start the
         // body as other such lines do.
         EXPECT_EQ(m.subject(), "sound");
         EXPECT_FALSE(m.header_cut());
         EXPECT_NE(text.find("body text"), std::string::npos);
       }},
      {"charset iconv does not know",
       [] { return std::string("Subject: =?x-martian?q?hi=E9?=\nContent-Type: text/plain; charset=x-martian\n\nplain\xE9 text\n"); },
       [](const MailMessage&, const std::string& text) { EXPECT_NE(text.find("plain\xE9 text"), std::string::npos); }},
      {"attachment names that are paths",
       [] {
         return std::string(
             "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Disposition: attachment; filename=\"../../x\"\n\n1\n"
             "--b\nContent-Disposition: attachment; filename=\"/etc/passwd\"\n\n2\n--b--\n");
       },
       [](const MailMessage& m, const std::string&) {
         // Neither part has a Content-Type; the disposition alone makes them attachments.
         ASSERT_EQ(m.attachments().size(), 2u);
         EXPECT_EQ(m.attachments()[1].name, "/etc/passwd");  // a name, never a path
       }},
      {"truncated in the headers", [] { return std::string("Subject: cut\nContent-Type: multipart/mix"); },
       [](const MailMessage&, const std::string&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source string is a temporary that is gone after this statement, so the parsed message
    // must own whatever the checks read from it later.
    const auto m = Mail_Parse_Message(c.make());
    ASSERT_NE(m, nullptr);
    TMemoryImageOfDocument image;
    Mail_Format_Message(*m, image);
    const std::string text(reinterpret_cast<const char*>(image.bytes), static_cast<size_t>(image.length));
    // The text was copied out first, because the checks run after the image is cleared.
    MemImage_Clear(image);
    // A failed ASSERT inside a check returns from that function alone, so the remaining cases
    // still run; the ASSERT on the parse above ends the whole test.
    c.check(*m, text);
  }
}

// Expected texts are in the engine's code page, where the accented letter is the one byte E9, so
// the five UTF-8 bytes become four. An unknown charset name must give the same result as guessing
// from the bytes, not a failure.
TEST(MailMessage, TextIsDecodedFromItsCharset) {
  const struct {
    std::string bytes, charset, text;
  } cases[] = {
      {"caf\xC3\xA9", "utf-8", "caf\xE9"},
      {"caf\xE9", "iso-8859-1", "caf\xE9"},
      {"caf\xE9", "", "caf\xE9"},             // not UTF-8: Windows-1252
      {"caf\xC3\xA9", "us-ascii", "caf\xE9"},  // an 8-bit "ascii" is guessed
      {"\x80 euro", "windows-1252", "\x80 euro"},
      {"caf\xC3\xA9", "no-such-charset", "caf\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mail_Decode_Text(c.bytes, c.charset), c.text) << c.charset;
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// Header lines in CR LF and a base64 body in bare LF, as a message pieced
// together by two programs can have them: the part keeps every byte.
TEST(MailMessage, APartKeepsItsBytesWhateverTheLineEnds) {
  // 41 bytes: the last quantum of the base64 text ends in one "=".
  const std::string data = "PK\x03\x04 every byte, the last two too: xyz";
  const std::string b64 = kelm::test::Base64_Text(data, 20);
  const std::string head = "Subject: x\nContent-Type: multipart/mixed; boundary=Z\n\n--Z\nContent-Type: text/plain\n\nbody\n"
                           "--Z\nContent-Type: application/zip\nContent-Disposition: attachment; filename=a.zip\n"
                           "Content-Transfer-Encoding: base64\n\n";
  // Must be given text with bare LF: a CR already present would be doubled.
  auto crlf = [](std::string s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"LF", head + b64 + "\n--Z--\n"},
      {"CR LF", crlf(head + b64 + "\n--Z--\n")},
      {"mixed", crlf(head) + b64 + "\n--Z--\r\n"},
  };
  for (const auto& c : cases) {
    const auto m = Mail_Parse_Message(c.message);
    ASSERT_NE(m, nullptr) << c.name;
    ASSERT_EQ(m->attachments().size(), 1u) << c.name;
    std::string out;
    ASSERT_TRUE(m->Attachment_Data(0, &out));
    // Compares the full length, so a last byte lost with the line end before the delimiter shows
    // here.
    EXPECT_EQ(out, data) << c.name;
    ASSERT_FALSE(m->plain_lines().empty()) << c.name;
    // The line must come out without a stray CR in the CR LF cases too.
    EXPECT_EQ(m->plain_lines()[0], "body") << c.name;
  }
}

}  // namespace
}  // namespace kelm
