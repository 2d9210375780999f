/*
 * Renders a parsed message as one string in which byte 14 starts each paragraph after the first.
 * FormatMailMessageText appends the headers, the body and the attachment names in that order.
 * Strings from the message go through a filter for control characters, so they cannot add
 * paragraphs of their own. An HTML body is first reduced by HtmlBodyText, which reads the markup
 * once from left to right and uses TagIs and AppendEntity for its tags and entities.
 */
#include "mailstore/mail_message_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kelm::mail {

namespace {

constexpr char kPara = 14;

// Text from mail holds no reader codes: controls other than TAB become blanks.
void AppendText(std::string& out, std::string_view s) {
  // The cast matters where char is signed: bytes from 128 up would otherwise compare as negative
  // and become blanks.
  for (char c : s) out += static_cast<unsigned char>(c) < 32 && c != '\t' ? ' ' : c;
}

void AppendList(std::string& out, std::string_view label, const std::vector<MailAddress>& list) {
  // The list ends at the first entry without an address, even if later ones have one. The label is
  // written with entry 0, so an empty list adds nothing.
  for (size_t i = 0; i < list.size() && !list[i].address.empty(); ++i) {
    if (i == 0) {
      out += kPara;
      out += label;
      out += ' ';
    } else {
      out += "; ";
    }
    AppendText(out, list[i].name);
    out += list[i].name.empty() ? "<" : " <";
    AppendText(out, list[i].address);
    out += '>';
  }
}

std::string DateText(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  // Hours 0 and 12 both show as 12, and 14 shows as 2.
  const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, h12,
                tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

// Compares without regard to case; name must be given in lower case. The character after the name
// must not be a letter, so "p" matches "p class=x" but not "pre".
bool TagIs(std::string_view tag, std::string_view name) {
  if (tag.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if ((tag[i] | 0x20) != name[i]) return false;
  return tag.size() == name.size() || !((tag[name.size()] | 0x20) >= 'a' && (tag[name.size()] | 0x20) <= 'z');
}

void AppendEntity(std::string& out, std::string_view e) {
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
  for (const auto& n : kNamed)
    if (e == n.name) {
      out += n.c;
      return;
    }
  if (e.size() > 1 && e[0] == '#') {
    const bool hex = e[1] == 'x' || e[1] == 'X';
    const long v = std::strtol(std::string(e.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
    // A number from 32 to 255 becomes that single byte, so 65 gives "A"; anything else, such as
    // 8364, gives "?".
    out += v >= 32 && v < 256 ? static_cast<char>(v) : '?';
    return;
  }
  out += '&';
  out += e;
  out += ';';
}

}  // namespace

std::string HtmlBodyText(std::string_view html) {
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const size_t end = html.find('>', i + 1);
      // A "<" that is never closed ends the text, and the rest is dropped.
      if (end == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, end - i - 1);
      const bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.remove_prefix(1);
      i = end + 1;
      if (!closing && (TagIs(tag, "script") || TagIs(tag, "style"))) {
        const std::string_view stop = TagIs(tag, "script") ? "</script" : "</style";
        // The search hops from one "<" to the next and stops on the end tag itself, which the main
        // loop then reads as an ordinary tag. Without an end tag, j runs past the end and
        // everything left is skipped.
        size_t j = i;
        while (j < html.size() && !TagIs(html.substr(j, stop.size()), stop)) j = html.find('<', j + 1);
        i = j < html.size() ? j : html.size();
        continue;
      }
      // The slash of an end tag is already cut off, so a paragraph gets a line end on both sides.
      for (const char* block : {"br", "p", "div", "tr", "li", "h1", "h2", "h3", "table", "blockquote"})
        if (TagIs(tag, block)) {
          out += "\r\n";
          break;
        }
      continue;
    }
    if (c == '&') {
      const size_t semi = html.find(';', i + 1);
      // At most nine characters may stand between "&" and ";". With a semicolon further off, the
      // "&" is plain text and falls through to the copy below.
      if (semi != std::string_view::npos && semi - i <= 10) {
        AppendEntity(out, html.substr(i + 1, semi - i - 1));
        i = semi + 1;
        continue;
      }
    }
    out += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    ++i;
  }
  return out;
}

std::string FormatMailMessageText(const MailMessage& m) {
  std::string text;
  if (!m.from().empty() && !m.from()[0].address.empty()) {
    text += "From: ";
    if (!m.from()[0].name.empty()) {
      AppendText(text, m.from()[0].name);
      text += ' ';
    }
    text += '<';
    AppendText(text, m.from()[0].address);
    text += '>';
  }
  AppendList(text, "To:", m.to());
  AppendList(text, "CC:", m.cc());
  AppendList(text, "BCC:", m.bcc());
  if (!m.subject().empty()) {
    text += kPara;
    text += "Subject: ";
    AppendText(text, m.subject());
  }
  if (m.date() != 0) {
    text += kPara;
    text += "Date: ";
    text += DateText(m.date());
  }
  // The first code ends the header lines, the second makes the blank paragraph.
  text += kPara;
  text += kPara;
  if (!m.plain_lines().empty()) {
    for (size_t i = 0; i < m.plain_lines().size(); ++i) {
      if (i) text += "\r\n";
      AppendText(text, m.plain_lines()[i]);
    }
  } else if (!m.html().empty()) {
    const std::string body = HtmlBodyText(m.html());
    // CR and LF stay because HtmlBodyText makes them from block tags; a byte 14 in the body would
    // start a paragraph, so it becomes a blank.
    for (char c : body) text += c == '\r' || c == '\n' ? c : (static_cast<unsigned char>(c) < 32 ? ' ' : c);
  }
  for (size_t n = 0; n < m.attachments().size(); ++n) {
    text += kPara;
    text += "Attachment [" + std::to_string(n) + "]: ";
    AppendText(text, m.attachments()[n].name);
  }
  return text;
}

}  // namespace kelm::mail
