/*
 * Rewrites a configuration text line by line for a code page. Only lines that begin with
 * "SIGNIFICANT " are replaced; the others pass through with their own line ends.
 */
#include "app/search/config_code_page.h"

#include <QChar>
#include <QStringDecoder>
#include <sstream>

#include "app/components/engine_text.h"

namespace kelm {

namespace {

const char* LanguageOf(int code_page) {
  // A null result marks a code page handled as single-byte, and both callers rely on that.
  switch (code_page) {
    case 932: return "Japanese";
    case 936: return "Chinese";
    case 949: return "Korean";
    case 950: return "Chinese";
    default: return nullptr;
  }
}

std::string SignificantLine(int code_page) {
  std::string line = "SIGNIFICANT 0123456789";
  if (LanguageOf(code_page)) return line;
  QStringDecoder decoder(CodePageName(code_page));
  for (int c = 128; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const QString ch = decoder.decode(QByteArrayView(&byte, 1));
    if (ch.size() != 1 || ch[0] == QChar::ReplacementCharacter) continue;
    // The raw byte is added, not the decoded character, so the line stays in the code page itself.
    if (ch[0].isLetterOrNumber() || ch[0].isMark()) line += byte;
  }
  return line;
}

}  // namespace

std::string ConfigForCodePage(const std::string& text, int code_page) {
  if (code_page == 1252) return text;
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    // The carriage return is taken off before the line is replaced and put back after it. A last
    // line without a line feed gains one.
    if (cr) line.pop_back();
    if (line.rfind("SIGNIFICANT ", 0) == 0) {
      if (const char* language = LanguageOf(code_page)) out += std::string("Language ") + language + "\r\n";
      line = SignificantLine(code_page);
    }
    out += line + (cr ? "\r\n" : "\n");
  }
  return out;
}

}  // namespace kelm
