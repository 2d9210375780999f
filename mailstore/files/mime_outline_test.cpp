/*
 * Checks the attachment names read from a message's structure against those the whole parse gives.
 * One test runs a table of hand-built messages, each with its expected names or an expected
 * decline; the other generates messages at random and compares wherever an answer comes. The
 * builders nest by plain string joining: a multipart's whole text is passed on as the headers of a
 * part, so blank lines and line ends must fall where a header block or a delimiter line needs
 * them.
 */
#include "mailstore/files/mime_outline.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/shared/mime_message.h"
#include "mailstore/files/mbox_text.h"

namespace kelm::mail {
namespace {

// A null parse gives an empty list, the same as a message without attachments.
std::vector<std::string> ParsedNames(const std::string& message) {
  std::vector<std::string> names;
  if (std::unique_ptr<MailMessage> m = MboxParseMessage(message))
    for (const MailAttachment& a : m->attachments()) names.push_back(a.name);
  return names;
}

// Ends with the blank line that closes the header; an empty type leaves the Content-Type field out
// altogether.
std::string Head(const std::string& type) {
  return "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: s\nMIME-Version: 1.0\n" +
         (type.empty() ? std::string() : "Content-Type: " + type + "\n") + "\n";
}

// The headers come without their last line end. The one after the body puts the next delimiter at
// the start of a line, where alone it counts as one.
std::string Part(const std::string& headers, const std::string& body) { return headers + "\n\n" + body + "\n"; }

// Gives a Content-Type value, the blank line and the body in one string, so the caller writes only
// the field name before it. With close false the epilogue falls into the last part's content, and
// the outline meets the end of the text while still looking for a delimiter.
std::string Multi(const std::string& type, const std::string& bound, const std::vector<std::string>& parts,
                  bool close = true) {
  std::string out = "preamble\n";
  for (const std::string& p : parts) out += "--" + bound + "\n" + p;
  if (close) out += "--" + bound + "--\n";
  return type + "; boundary=\"" + bound + "\"\n\n" + out + "epilogue\n";
}

struct Case {
  const char* what;
  std::string message;
  bool outlined;                    // the outline answers
  std::vector<std::string> names;   // its answer
};

std::vector<Case> Cases() {
  const std::string text = Part("Content-Type: text/plain; charset=us-ascii", "words here");
  const std::string html = Part("Content-Type: text/html", "<p>words</p>");
  const std::string named = Part(
      "Content-Type: text/plain; name=\"notes5.txt\"\nContent-Disposition: attachment; filename=\"notes5.txt\"\n"
      "Content-Transfer-Encoding: base64",
      "bm90ZXM=");
  // Attached but without a name, so the outline falls back on the default for a type it does not
  // list, Attachment.dat.
  const std::string binary = Part("Content-Type: application/octet-stream\nContent-Disposition: attachment", "AAAA");
  const std::string pdf = Part("Content-Type: application/pdf", "%PDF");
  auto mixed = [&](const std::vector<std::string>& parts) {
    std::string m = Head("");
    // Takes off the blank line, so that the Content-Type added next still belongs to the message's
    // header.
    m.pop_back();
    return m.substr(0, m.size()) + "Content-Type: " + Multi("multipart/mixed", "=_b1", parts);
  };
  // The first html is taken as the body and the second is dropped as a repeated alternative, so
  // this part adds no name. In multipart/mixed the second html would be listed as Attachment.htm.
  auto alternative = Part("Content-Type: " + Multi("multipart/alternative", "=_alt", {text, html, html}), "");
  std::vector<Case> cases = {
      {"plain message", Head("text/plain") + "hello\n", true, {}},
      {"no content type", Head("") + "hello\n", true, {}},
      {"html message", Head("text/html") + "<p>x</p>\n", true, {}},
      {"a pdf as the message", Head("application/pdf") + "%PDF\n", true, {"Attachment.pdf"}},
      {"text and a named text", mixed({text, named}), true, {"notes5.txt"}},
      {"text, named and binary", mixed({text, named, binary}), true, {"notes5.txt", "Attachment.dat"}},
      {"two html bodies", mixed({html, html}), true, {"Attachment.htm"}},
      {"pdf without disposition", mixed({text, pdf}), true, {"Attachment.pdf"}},
      {"alternative inside mixed", mixed({alternative, named}), true, {"notes5.txt"}},
      {"name from the content type", mixed({text, Part("Content-Type: image/png; name=pic.png", "x")}), true,
       {"pic.png"}},
      {"empty file name", mixed({text, Part("Content-Type: image/gif\nContent-Disposition: inline; filename=\"\"", "x")}),
       true, {"Attachment.gif"}},
      {"upper-case fields", mixed({text, Part("CONTENT-TYPE: TEXT/PLAIN\ncontent-disposition: ATTACHMENT", "x")}),
       true, {"Attachment.txt"}},
      {"CR LF lines", [&] {
         std::string m = mixed({text, named});
         std::string crlf;
         for (char c : m) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), true, {"notes5.txt"}},
      {"folded parameter", mixed({text, Part("Content-Type: text/plain;\n  name=\"a.txt\"", "x")}), true, {"a.txt"}},
      // Where the parser's reading decides, the outline declines.
      {"encoded file name", mixed({text, Part("Content-Disposition: attachment; filename=\"=?utf-8?q?caf=C3=A9?=\"", "x")}),
       false, {}},
      {"continued parameter", mixed({text, Part("Content-Disposition: attachment; filename*0=\"a\"; filename*1=\"b\"", "x")}),
       false, {}},
      {"8-bit file name", mixed({text, Part("Content-Disposition: attachment; filename=\"caf\xE9.txt\"", "x")}), false, {}},
      {"escaped quote", mixed({text, Part("Content-Disposition: attachment; filename=\"a\\\"b\"", "x")}), false, {}},
      {"attached message", mixed({text, Part("Content-Type: message/rfc822", Head("text/plain") + "inner")}), false, {}},
      {"digest", Head(Multi("multipart/digest", "d", {text}).substr(0)), false, {}},
      {"never closed", Head("").substr(0, Head("").size() - 1) + "Content-Type: " +
                           Multi("multipart/mixed", "=_b1", {text, named}, false), false, {}},
      {"no boundary", Head("multipart/mixed") + "text\n", false, {}},
      {"delimiter missing", Head("multipart/mixed; boundary=zz") + "just text\n", false, {}},
      {"repeated content type", mixed({text, Part("Content-Type: text/plain\nContent-Type: image/png", "x")}), false, {}},
      {"a line that is no field", mixed({text, Part("Content-Type: image/png\nnot a field", "x")}), false, {}},
      {"mailbox From line", "From ann@example.com Mon Jan  1 00:00:00 2024\n" + mixed({text, named}), false, {}},
      {"comment in the type", mixed({text, Part("Content-Type: image/png (a picture)", "x")}), false, {}},
      {"boundary with junk after it", [&] {
         // The search text includes "; name" to find the second part's delimiter, not the first's.
         // Its 6 characters "--=_b1" become "--=_b1x": the open boundary still matches as a
         // prefix, but the "x" left over makes the outline decline.
         std::string m = mixed({text, named});
         return m.replace(m.find("--=_b1\nContent-Type: text/plain; name"), 6, "--=_b1x");
       }(), false, {}},
  };
  return cases;
}

TEST(MimeOutlineTest, NamesAsTheParseGivesThemOrDeclines) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::optional<std::vector<std::string>> outline = MimeAttachmentNames(c.message);
    ASSERT_EQ(outline.has_value(), c.outlined);
    if (!outline) continue;
    // The written list fixes the answer itself; the comparison after it would also pass if outline
    // and parse changed together.
    EXPECT_EQ(*outline, c.names);
    EXPECT_EQ(*outline, ParsedNames(c.message));
  }
}

// Messages of random shape (nested multiparts, parts with and without names
// and dispositions, line ends, stray delimiters): wherever the outline
// answers, it answers as the parse does.
TEST(MimeOutlineTest, RandomStructuresAgreeWithTheParse) {
  // The fixed seed repeats the same messages on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* types[] = {"text/plain", "text/html", "application/pdf", "image/jpeg", "application/x-thing",
                         "text/rtf", "text/csv", ""};
  int bounds = 0;
  // Gives a part from its header fields on, without a delimiter before it. At depth 0 its fields
  // continue the message's own header.
  std::function<std::string(int)> body = [&](int depth) -> std::string {
    // Multiparts open at depths 0, 1 and 2 only, which ends the recursion and keeps the nesting
    // far below the outline's limit of 16.
    if (depth < 3 && pick(3) == 0) {
      // Numbered boundaries can be prefixes of one another: with b1 open around b10, the line
      // "--b10" also matches b1 with "0" left over, and the outline declines.
      const std::string b = "b" + std::to_string(bounds++);
      const char* kinds[] = {"multipart/mixed", "multipart/alternative", "multipart/related"};
      std::string out = std::string("Content-Type: ") + kinds[pick(3)] + "; boundary=\"" + b + "\"\n\n";
      if (pick(2)) out += "preamble\n";
      const int n = 1 + pick(4);
      // A space after the delimiter, one time in 8, must not matter: trailing blanks are stripped
      // before the line is judged.
      for (int i = 0; i < n; ++i) out += "--" + b + (pick(8) == 0 ? " " : "") + "\n" + body(depth + 1);
      // Left unclosed one time in 12. The outline then meets an outer multipart's delimiter, or
      // the end of the text, while this one is open.
      if (pick(12) != 0) out += "--" + b + "--\n";
      if (pick(3) == 0) out += "epilogue\n";
      return out;
    }
    std::string h;
    const char* t = types[pick(8)];
    // An empty type writes no field. If no disposition follows either, a nested part starts with
    // its blank line and counts as text/plain.
    if (*t) h += std::string("Content-Type: ") + t + (pick(3) == 0 ? "; name=\"n" + std::to_string(pick(9)) + ".x\"" : "") + "\n";
    switch (pick(5)) {
      case 0: h += "Content-Disposition: attachment\n"; break;
      case 1: h += "Content-Disposition: attachment; filename=\"f" + std::to_string(pick(9)) + ".bin\"\n"; break;
      case 2: h += "Content-Disposition: inline\n"; break;
      default: break;
    }
    // Repeats the field, which makes the outline decline, unless the type drawn above was empty;
    // then it is the only one.
    if (pick(20) == 0) h += "Content-Type: text/plain\n";
    std::string content = "some words\n";
    // The number runs from 0 to bounds, so the stray line may name an open multipart, one already
    // closed or one not yet used. Only an open one can make it more than ordinary content.
    if (pick(25) == 0) content += "--b" + std::to_string(pick(bounds + 1)) + "\n";
    return h + "\n" + content;
  };
  int outlined = 0;
  for (int i = 0; i < 600; ++i) {
    bounds = 0;
    std::string m = "From: a@example.com\nSubject: x\n" + body(0);
    if (pick(4) == 0) {
      std::string crlf;
      for (char c : m) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      m = crlf;
    }
    SCOPED_TRACE(m);
    const std::optional<std::vector<std::string>> outline = MimeAttachmentNames(m);
    if (!outline) continue;
    // Counted because declines are skipped: an outline that declined everything would otherwise
    // pass.
    ++outlined;
    ASSERT_EQ(*outline, ParsedNames(m));
  }
  // Most shapes are plain enough to be outlined.
  EXPECT_GT(outlined, 300);
}

}  // namespace
}  // namespace kelm::mail
