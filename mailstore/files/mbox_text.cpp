/*
 * Turns the raw bytes of a mail message into plain text in the mail store's code page.
 * MboxRenderMessage reads the header lines itself, decodes their values with MboxDecodeHeader, and
 * takes body and attachments from the shared parse, HTML going through MboxHtmlToText.
 * MailStoreFormatMessage is a second way to text, from a message already parsed. Conversions go
 * through MailStoreConvert, whose target is a process-wide setting read anew at each call, so it
 * has to be set before a message is parsed or rendered.
 */
#include "mailstore/files/mbox_text.h"

#include <gmime/gmime.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/shared/mail_format.h"
#include "platform/ini/profile.h"

namespace kelm::mail {

namespace {

// Itself below 32, so Append_Clean and Append_Line would blank it: text is cleaned first and the
// code added after.
constexpr char kPara = '\x0E';

// One character (a code point) in the mail store's code page; a control
// character a blank.
void Append_Code_Point(uint32_t cp, std::string* out) {
  // A no-break space is written as a plain blank. MboxHtmlToText adds it without the collapsing
  // that source blanks get, so two between words stay two.
  if (cp == 0xA0) cp = ' ';
  if (cp < 0x80) {
    out->push_back(cp < 32 ? ' ' : static_cast<char>(cp));
    return;
  }
  char utf8[8];
  const int n = g_unichar_to_utf8(cp, utf8);
  std::string text;
  if (!MailStoreConvert("UTF-8", std::string_view(utf8, static_cast<size_t>(n)), &text)) text = "?";
  for (char ch : text) out->push_back(static_cast<unsigned char>(ch) < 32 ? ' ' : ch);
}

// Controls other than line feed and tab become blanks; CR goes.
void Append_Clean(std::string& out, std::string_view s) {
  for (char ch : s) {
    // Without the cast a byte such as 0xE9 would be negative where char is signed, and would be
    // blanked as a control.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r') continue;
    out.push_back(c < 32 && c != '\n' && c != '\t' ? ' ' : ch);
  }
}

void Append_Line(std::string& out, std::string_view s) {
  for (char ch : s) out.push_back(static_cast<unsigned char>(ch) < 32 ? ' ' : ch);
}

bool Starts_With_Ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(s[i]) != g_ascii_tolower(prefix[i])) return false;
  return true;
}

// The named entities mail HTML uses most; others stay as written.
uint32_t Named_Entity(std::string_view name) {
  static const struct {
    const char* name;
    uint32_t cp;
  } kEntities[] = {{"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},    {"apos", '\''},
                   {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},     {"euro", 0x20AC}, {"eacute", 0xE9},
                   {"egrave", 0xE8}, {"agrave", 0xE0},  {"uuml", 0xFC},    {"ouml", 0xF6},   {"auml", 0xE4},
                   {"szlig", 0xDF},  {"ccedil", 0xE7},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                   {"rsquo", 0x2019}, {"lsquo", 0x2018}, {"ldquo", 0x201C}, {"rdquo", 0x201D}};
  for (const auto& e : kEntities)
    if (name == e.name) return e.cp;
  return 0;
}

}  // namespace

namespace {
std::atomic<int> g_store_code_page{0};
}  // namespace

int MailStoreCodePage() {
  const int set = g_store_code_page.load();
  return set > 0 ? set : Sys_Code_Pages().ansi;
}

void SetMailStoreCodePage(int code_page) { g_store_code_page.store(Cp_Is_Ansi_Code_Page(code_page) ? code_page : 0); }

bool MailStoreConvert(std::string_view charset, std::string_view in, std::string* out) {
  if (!Charset_Is_Known(charset)) return false;
  std::string text;
  Charset_Convert(charset, in, &text, MailStoreCodePage());
  *out = std::move(text);
  return true;
}

std::unique_ptr<MailMessage> MboxParseMessage(std::string_view bytes) {
  return MailMessage::Parse(bytes, MailStoreConvert);
}

namespace {

bool Html_As_Store_Text(std::string_view html, std::string* out) {
  const std::string text = MboxHtmlToText(html);
  // The body stands apart from the last header line, as a plain body does.
  out->append(2, kPara);
  // MboxHtmlToText leaves at most two line feeds in a row, so a pair is one blank line and both
  // are consumed: a, LF, LF, b, LF, c becomes a, 0E, b, CR LF, c.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out->push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      out->push_back(kPara);
      ++i;
    } else {
      *out += "\r\n";
    }
  }
  return true;
}

}  // namespace

bool MailStoreFormatMessage(const MailMessage& message, std::string* text) {
  TMailTextForm form;
  const int32_t order = plat::WinIniGetInt("Intl", "iDate", 0);
  form.date_order = order >= 0 && order <= 2 ? order : 0;
  form.html_to_text = Html_As_Store_Text;
  if (!Mail_Format_Text(message, form, text)) return false;
  if (text->size() > kMboxTextMax) text->resize(kMboxTextMax);
  return !text->empty();
}

std::string MboxDecodeHeader(std::string_view value) {
  std::string raw(value.substr(0, 4096));
  // The value goes to GMime as a C string, which a zero byte would cut short.
  for (char& c : raw)
    if (c == '\0') c = ' ';
  Mail_Known_Charset_Labels(&raw);
  // GMime needs its tables before the first use.
  Gmime_Init();
  char* decoded = g_mime_utils_header_decode_text(nullptr, raw.c_str());
  std::string text;
  // Any of the three failures keeps the raw value, its encoded words as written, so the header is
  // not lost. UTF-8 is validated before the conversion that is told to expect it.
  if (!decoded || !g_utf8_validate(decoded, -1, nullptr) || !MailStoreConvert("UTF-8", decoded, &text)) {
    text = raw;
  }
  g_free(decoded);
  std::string out;
  Append_Line(out, text);
  return out;
}

std::string MboxHtmlToText(std::string_view h) {
  std::string out;
  // Brings the line feeds at the end of the text up to `count`, and adds none while the text is
  // empty. For a closing p followed by an opening p, the first adds two and the second finds two
  // and adds nothing. Trailing blanks go first, or they would hide the line feeds from the count.
  auto newline = [&](int count) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    int have = 0;
    for (size_t k = out.size(); k > 0 && out[k - 1] == '\n' && have < 2; --k) ++have;
    if (out.empty()) return;
    for (; have < count; ++have) out.push_back('\n');
  };
  size_t i = 0;
  while (i < h.size() && out.size() < kMboxTextMax) {
    const char c = h[i];
    if (c == '<') {
      if (h.compare(i, 4, "<!--") == 0) {
        const size_t e = h.find("-->", i + 4);
        i = e == std::string_view::npos ? h.size() : e + 3;
        continue;
      }
      size_t j = i + 1;
      const bool closing = j < h.size() && h[j] == '/';
      if (closing) ++j;
      std::string name;
      while (j < h.size() && g_ascii_isalnum(h[j]) && name.size() < 16) name.push_back(g_ascii_tolower(h[j++]));
      const size_t gt = h.find('>', j);
      if (gt == std::string_view::npos) break;
      i = gt + 1;
      if (!closing && (name == "script" || name == "style" || name == "head")) {
        // Their text is no part of the page's text.
        size_t e = i;
        // Only an end tag that starts with this name is looked for, since a script may hold '<'
        // and '>' of its own. Without one, the rest of the input is dropped.
        for (;;) {
          e = h.find("</", e);
          if (e == std::string_view::npos || Starts_With_Ci(h.substr(e + 2), name)) break;
          e += 2;
        }
        if (e == std::string_view::npos) break;
        const size_t close = h.find('>', e);
        i = close == std::string_view::npos ? h.size() : close + 1;
        continue;
      }
      if (name == "p" || name == "table" || name == "blockquote" || name == "ul" || name == "ol" ||
          (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
        newline(2);
      else if (name == "br" || name == "div" || name == "tr" || name == "li" || name == "hr" || name == "pre")
        newline(1);
      else if (name == "td" || name == "th")
        out.push_back(' ');
      continue;
    }
    if (c == '&') {
      const size_t semi = h.find(';', i + 1);
      // At most 9 characters may stand between '&' and ';', so a stray '&' is not paired with a
      // semicolon far on. The longest hexadecimal code point, "#x10FFFF", takes 8.
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view ent = h.substr(i + 1, semi - i - 1);
        uint32_t cp = 0;
        if (!ent.empty() && ent[0] == '#') {
          const bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
          const std::string digits(ent.substr(hex ? 2 : 1));
          char* endp = nullptr;
          // "#x436" gives the digits "436", read to base 16 as 1078, the same as "#1078". endp
          // must reach the end: "#12a" stops at the a and stays as written, and an empty digit
          // string leaves endp null.
          const unsigned long v = digits.empty() ? 0 : std::strtoul(digits.c_str(), &endp, hex ? 16 : 10);
          if (endp && *endp == '\0' && v < 0x110000) cp = static_cast<uint32_t>(v);
        } else {
          cp = Named_Entity(ent);
        }
        // 0 covers an unknown name, a bad number and "#0": the '&' is then written alone and the
        // characters after it are taken as ordinary text.
        if (cp) {
          Append_Code_Point(cp, &out);
          i = semi + 1;
          continue;
        }
      }
      out.push_back('&');
      ++i;
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ') {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out.push_back(' ');
    } else {
      out.push_back(c);
    }
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

TMboxRendered MboxRenderMessage(std::string_view bytes, bool attachment_text) {
  TMboxRendered r;
  // The header lines: the last of each kind kept, folded lines joined.
  // From, To, Cc and Subject are paragraphs 1 to 4 on every mail road (a
  // field search names its header by number), a bare label when missing.
  static const std::string_view kKinds[] = {"From: ", "To: ", "Cc: ", "Subject: ", "Date: "};
  std::string kept[5];
  bool present[5] = {false, false, false, false, false};
  int current = -1;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    // Lands on the first body byte once the empty line is read, but one past the end when the last
    // line has no line feed.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    // current is -1 after a header of another kind, so the folded lines of that header are skipped
    // and not joined to the wrong value.
    if ((line[0] == ' ' || line[0] == '\t') && current >= 0) {
      if (kept[current].size() < 4096) kept[current] += std::string(" ") + std::string(line.substr(1, 4096));
      continue;
    }
    current = -1;
    // Header names in any case (RFC 5322), the blanks after the colon
    // dropped; the line keeps the kind's own spelling.
    for (int k = 0; k < 5; ++k) {
      // The length of the name with its colon. "FROM:  a" passes with 5, the blanks move `at` to
      // 7, and the line comes out as "From: a".
      const size_t colon = kKinds[k].size() - 1;
      if (line.size() < colon || line[colon - 1] != ':' || !Starts_With_Ci(line, kKinds[k].substr(0, colon)))
        continue;
      size_t at = colon;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      current = k;
      present[k] = true;
      kept[k] = std::string(line.substr(at, 4096));
    }
  }
  r.date_line = kept[4];
  for (int k = 0; k < 5; ++k) {
    // A missing Date has no paragraph at all, so the number of the body's first paragraph varies
    // by one; the four before it do not move.
    if (!present[k] && k == 4) continue;
    std::string line(kKinds[k]);
    line += MboxDecodeHeader(kept[k]);
    if (line.size() > 255) line.resize(255);
    r.text += line;
    r.text += kPara;
  }
  r.text += kPara;

  const std::shared_ptr<const MailMessage> m = MboxParseMessage(bytes);
  r.message = m;
  if (!m) {
    // Without a parse the raw body is used. The min is needed because substr throws when pos is
    // past the end, as after a header with no final line feed.
    Append_Clean(r.text, bytes.substr(std::min(pos, bytes.size())));
  } else {
    std::string body;
    // The limit is tested before each line is added, so one long line can overrun it; the resize
    // at the end makes the bound exact.
    for (size_t i = 0; i < m->plain_lines().size() && body.size() < kMboxTextMax; ++i) {
      if (i) body += '\n';
      body += m->plain_lines()[i];
    }
    // A body that begins with the tag is HTML written as plain text.
    if (body.compare(0, 8, "<x-html>") == 0 || (body.empty() && !m->html().empty()))
      body = MboxHtmlToText(body.empty() ? std::string_view(m->html()) : std::string_view(body));
    Append_Clean(r.text, body);
    for (size_t n = 0; n < m->attachments().size() && r.text.size() < kMboxTextMax; ++n) {
      r.text += kPara;
      Append_Line(r.text, "Attachment [" + std::to_string(n) + "]: " + m->attachments()[n].name);
      std::string text;
      if (attachment_text && m->Attachment_Text(n, &text)) {
        r.text += kPara;
        Append_Clean(r.text, text);
      }
    }
  }
  if (r.text.size() > kMboxTextMax) r.text.resize(kMboxTextMax);
  return r;
}

}  // namespace kelm::mail
