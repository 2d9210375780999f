#include "engine/input/mail/mail_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/config/locale_date.h"
#include "engine/input/memory_image.h"
#include "engine/input/readers/text/text_readers.h"

namespace kelm {

namespace {

constexpr char kPara = static_cast<char>(kRcParaEnd);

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
// first entry without an address.
void Append_List(std::string& out, std::string_view label, const std::vector<MailAddress>& list) {
  std::string piece;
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

std::string Mail_Date_Text(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  const int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  char date[48];
  switch (Date_Order()) {
    case kDateOrderDmy: std::snprintf(date, sizeof date, "%d/%d/%d", d, m, y); break;
    case kDateOrderYmd: std::snprintf(date, sizeof date, "%d/%d/%d", y, m, d); break;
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

bool Mail_Html_Body_To_Text(std::string_view html, std::string* out) {
  ReaderState& r = Rdr();
  const ReaderState saved = r;
  auto* bytes = static_cast<uint8_t*>(std::malloc(html.size() ? html.size() : 1));
  if (!bytes) return false;
  if (!html.empty()) std::memcpy(bytes, html.data(), html.size());
  // The byte source serves the text as the first block refill asks.
  r.file = nullptr;
  r.ole_stream = nullptr;
  r.converted = bytes;
  r.converted_length = static_cast<int32_t>(html.size());
  r.converted_position = 0;
  r.block_size = kBlockBytes;
  r.block_count = kBlockBytes;
  r.block_index = kBlockBytes + 1;
  r.end_flag = false;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  r.CurrentChar = kRcParaEnd;
  // Every call consumes input or ends; the bound only guards a reader fault.
  const int64_t bound = int64_t{8} * static_cast<int64_t>(html.size()) + 4096;
  for (int64_t calls = 0; calls < bound; ++calls) {
    Html_Next_Char();
    if (r.CurrentChar != 0) out->push_back(static_cast<char>(r.CurrentChar));
    if (r.end_flag || r.CurrentChar == kRcEnd) break;
  }
  if (out->empty() || out->back() != static_cast<char>(kRcEnd)) out->push_back(static_cast<char>(kRcEnd));
  std::free(bytes);
  r = saved;
  return true;
}

bool Mail_Format_Message(const MailMessage& m, TMemoryImageOfDocument& image, const MailTextOptions& options) {
  MemImage_Reset(image);
  MemImage_Set_Valid(image);
  std::string text;
  if (!m.from().empty() && !m.from()[0].name.empty()) {
    text += "From: ";
    Append_Text(text, m.from()[0].name);
    text += " <";
    Append_Text(text, m.from()[0].address);
    text += '>';
  }
  Append_List(text, "To:", m.to());
  Append_List(text, "CC:", m.cc());
  Append_List(text, "BCC:", m.bcc());
  if (!m.subject().empty()) {
    text += kPara;
    text += "Subject: ";
    Append_Text(text, m.subject());
  }
  if (m.date() != 0) {
    text += kPara;
    text += "Date: ";
    text += Mail_Date_Text(m.date());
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
    if (!Mail_Html_Body_To_Text(m.html(), &text)) {
      MemImage_Reset(image);
      return false;
    }
    body_ended = true;
  }
  if (options.list_attachments || options.attachment_text) {
    // The HTML codes end with 26: what follows goes before it.
    if (body_ended) text.pop_back();
    for (size_t n = 0; n < m.attachments().size(); ++n) {
      text += kPara;
      if (options.list_attachments) {
        text += "Attachment [" + std::to_string(n) + "]: ";
        Append_Text(text, m.attachments()[n].name);
      }
      std::string body;
      if (options.attachment_text && m.Attachment_Text(n, &body)) {
        text += kPara;
        Append_Lines(text, body);
      }
    }
    if (body_ended) text += static_cast<char>(kRcEnd);
  }
  MemImage_Append_String(image, text);
  return image.length > 0;
}

}  // namespace kelm
