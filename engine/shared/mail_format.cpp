#include "engine/shared/mail_format.h"

#include <cstdio>

namespace kelm {

namespace {

constexpr char kPara = kMailParagraphCode;

// Text from mail holds no reader codes: controls other than TAB become blanks
// (a stray 26 would end the document, a 6 would mark a hit).
void Append_Text(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.append(s);
  for (size_t i = at; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 32 && c != '\t') out[i] = ' ';
  }
}

// One address list: "To: name <address>; name <address>", stopping at the
// first entry without an address; the bare label when it has none and
// always is set.
void Append_List(std::string& out, std::string_view label, const std::vector<MailAddress>& list,
                 bool always = true) {
  std::string piece;
  if (always && (list.empty() || list[0].address.empty())) {
    piece += kPara;
    piece += label;
  }
  for (size_t i = 0; i < list.size() && !list[i].address.empty(); ++i) {
    if (i == 0) {
      piece += kPara;
      piece += label;
      piece += ' ';
    } else {
      piece += "; ";
    }
    Append_Text(piece, list[i].name);
    piece += " <";
    Append_Text(piece, list[i].address);
    piece += '>';
  }
  out += piece;
}

// A text of many lines: each line ends in CR LF.
void Append_Lines(std::string& out, std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Append_Text(out, line);
    out += "\r\n";
    start = end + 1;
  }
}

}  // namespace

std::string Mail_Date_Text_In(std::time_t t, int date_order) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  const int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  char date[48];
  switch (date_order) {
    case 1: std::snprintf(date, sizeof date, "%d/%d/%d", d, m, y); break;
    case 2: std::snprintf(date, sizeof date, "%d/%d/%d", y, m, d); break;
    default: std::snprintf(date, sizeof date, "%d/%d/%d", m, d, y); break;
  }
  std::string text = date;
  if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0) return text;
  // Noon is 12 PM, midnight's hour 12 AM.
  const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char time[32];
  std::snprintf(time, sizeof time, " %d:%02d:%02d %s", h12, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
  return text + time;
}

bool Mail_Format_Text(const MailMessage& m, const TMailTextForm& form, std::string* out) {
  std::string& text = *out;
  text.clear();
  // From, To, CC and Subject are always paragraphs 1 to 4, a bare label
  // where the message has none: a field search names its header by number,
  // which no body line can take.
  text += "From: ";
  if (!m.from().empty() && (!m.from()[0].name.empty() || !m.from()[0].address.empty())) {
    Append_Text(text, m.from()[0].name);
    text += " <";
    Append_Text(text, m.from()[0].address);
    text += '>';
  }
  Append_List(text, "To:", m.to());
  Append_List(text, "CC:", m.cc());
  text += kPara;
  text += "Subject: ";
  Append_Text(text, m.subject());
  Append_List(text, "BCC:", m.bcc(), false);
  if (m.date() != 0) {
    text += kPara;
    text += "Date: ";
    text += Mail_Date_Text_In(m.date(), form.date_order);
  }
  if (!m.newsgroups().empty()) {
    text += kPara;
    text += "Newsgroups: ";
    Append_Text(text, m.newsgroups());
  }
  bool body_ended = false;  // the HTML reader's codes end with the end code
  if (!m.plain_lines().empty()) {
    text += kPara;
    text += kPara;
    for (size_t i = 0; i < m.plain_lines().size(); ++i) {
      if (i) text += "\r\n";
      Append_Text(text, m.plain_lines()[i]);
    }
  } else if (!m.html().empty()) {
    if (!form.html_to_text || !form.html_to_text(m.html(), &text)) {
      text.clear();
      return false;
    }
    body_ended = !text.empty() && text.back() == kMailEndCode;
  }
  if (form.list_attachments || form.attachment_text) {
    // What follows the HTML codes goes before their end code.
    if (body_ended) text.pop_back();
    for (size_t n = 0; n < m.attachments().size(); ++n) {
      text += kPara;
      if (form.list_attachments) {
        text += "Attachment [" + std::to_string(n) + "]: ";
        Append_Text(text, m.attachments()[n].name);
      }
      std::string body;
      if (form.attachment_text && m.Attachment_Text(n, &body)) {
        text += kPara;
        Append_Lines(text, body);
      }
    }
    if (body_ended) text += kMailEndCode;
  }
  return true;
}

}  // namespace kelm
