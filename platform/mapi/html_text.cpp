/*
 * Turns HTML into plain text in one pass from left to right, without building a tree. Tags vanish
 * or become line breaks, runs of white space shrink to one blank, and character references are
 * decoded to UTF-8; other bytes are copied unchanged, so the result is UTF-8 only if the input
 * was. A blank is not written when it is met but owed until the next visible character, which
 * keeps blanks off line starts. Broken markup never fails: what cannot be read is dropped or
 * copied as it stands.
 */
#include "platform/mapi/html_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kelm::plat::mapi {

namespace {

// Tags whose end (or, for the void ones, whose presence) breaks the line.
bool BreaksLine(std::string_view tag) {
  // Lower case only, since HtmlToText lowers a tag's name before it asks.
  static const char* const kTags[] = {"br", "p", "div", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6",
                                      "table", "ul", "ol", "blockquote", "pre", "hr", "title"};
  for (const char* t : kTags)
    if (tag == t) return true;
  return false;
}

void AppendUtf8(char32_t cp, std::string* out) {
  // Zero, surrogates and values past U+10FFFF have no valid place in the text and become U+FFFD,
  // so "&#0;" yields the replacement character.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // The euro sign, 0x20AC, comes out as E2 82 AC: its top 4 bits, then 6, then 6.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

struct Entity {
  const char* name;
  char32_t cp;
};
// Names are compared with case, as "auml" and "Auml" are different letters.
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"euro", 0x20AC},  {"auml", 0xE4},
    {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},
    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},  {"agrave", 0xE0},  {"aacute", 0xE1},
    {"ccedil", 0xE7},  {"ntilde", 0xF1},  {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026},
    {"laquo", 0xAB},   {"raquo", 0xBB},   {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"rsquo", 0x2019},
    {"lsquo", 0x2018},
};

// Decodes the reference at html[i] ('&'); returns the characters used (0: none).
size_t Reference(std::string_view html, size_t i, std::string* out) {
  const size_t semi = html.find(';', i);
  // The limit keeps a bare '&' in running text from pairing with a distant semicolon. The longest
  // name listed has 6 letters, and "&#x10FFFF;" still fits with a distance of 9.
  if (semi == std::string_view::npos || semi - i > 10) return 0;
  std::string_view name = html.substr(i + 1, semi - i - 1);
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    // Something other than digits was left over, as in "&#12a;": not a reference, so the caller
    // copies it literally.
    if (*end) return 0;
    AppendUtf8(static_cast<char32_t>(v > 0x10FFFF ? 0xFFFD : v), out);
    return semi - i + 1;
  }
  for (const Entity& e : kEntities) {
    if (name == e.name) {
      // A named nbsp becomes an ordinary blank written at once, not an owed one, so several in a
      // row all stay.
      AppendUtf8(e.cp == 0xA0 ? ' ' : e.cp, out);
      return semi - i + 1;
    }
  }
  return 0;
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  std::string out;
  bool blank = false;  // a blank is owed before the next word
  size_t i = 0;
  auto newline = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Adds a break only after text, so neighbouring breaks make one and none stands at the start:
    // "<p>a</p><p>b</p>" gives "a", CRLF, "b".
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    blank = false;
  };
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        const size_t end = html.find("-->", i + 4);
        // A comment that is never closed swallows the rest of the input.
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;
      size_t n = i + 1;
      const bool closing = n < end && html[n] == '/';
      if (closing) ++n;
      std::string tag;
      // Stops at the first character that is not a letter or digit, so "<br/>" reads as "br" and
      // "<!DOCTYPE html>" as an empty name, which is skipped without effect.
      while (n < end && (std::isalnum(static_cast<unsigned char>(html[n])))) {
        tag.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(html[n]))));
        ++n;
      }
      i = end + 1;
      // The content of these is not text for the reader, so everything up to the closing tag is
      // passed over, or up to the end of the input if there is none.
      if (!closing && (tag == "script" || tag == "style" || tag == "head")) {
        const std::string close = "</" + tag;
        size_t at = i;
        for (;;) {
          at = html.find("</", at);
          if (at == std::string_view::npos) break;
          std::string t;
          // Compared in lower case, so "</SCRIPT>" closes "<script>", while a "</b>" inside a
          // script's string is stepped over.
          for (size_t k = at + 2; k < html.size() && t.size() < tag.size(); ++k)
            t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(html[k]))));
          if (t == tag) break;
          at += 2;
        }
        const size_t gt = at == std::string_view::npos ? std::string_view::npos : html.find('>', at);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
        continue;
      }
      // The other tags of the list break only where they close: "<li>" itself adds nothing,
      // "</li>" ends the line.
      if (BreaksLine(tag) && (closing || tag == "br" || tag == "hr" || tag == "p" || tag == "div")) newline();
      else if (tag == "td" || tag == "th") blank = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      blank = true;
      ++i;
      continue;
    }
    // The owed blank is dropped at the start of the text and after a line break.
    if (blank && !out.empty() && out.back() != '\n') out.push_back(' ');
    blank = false;
    if (c == '&') {
      const size_t used = Reference(html, i, &out);
      if (used) {
        i += used;
        continue;
      }
    }
    // Also reached by an '&' that starts no known reference, so "AT&T" stays as it is.
    out.push_back(c);
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace kelm::plat::mapi
