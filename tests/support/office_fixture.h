// Helpers of the Office reader tests: the committed fixtures, a document read
// whole as its codes, and the words of a text for comparing a reader's text
// with what LibreOffice or gnumeric extracted.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/config/index_config.h"
#include "engine/input/input_settings.h"
#include "platform/byte_order.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm::test {

inline ShortString OfficeFixture(const std::string& name) {
  return ShortString(*plat::NativeToWin(SourcePath("tests/fixtures/office/" + name)));
}

// The codes of a document from its first through the 26, as bytes; empty
// with a failure when it does not open.
inline std::string ReadDocument(const ShortString& path, int format, int16_t* result = nullptr) {
  Rdr().Format = static_cast<TDocumentFormat>(format);
  Rdr().Options = 0;
  const int16_t r = Line_Open_Document(path);
  if (result) *result = r;
  std::string text;
  if (r == 0) {
    for (int code : ReadCodes()) text += static_cast<char>(code);
  }
  Line_Close_Document();
  return text;
}

// The runs of a text's bytes that `in_word` takes.
inline std::vector<std::string> Words(const std::string& text, bool (*in_word)(uint8_t)) {
  std::vector<std::string> out;
  std::string w;
  for (char ch : text) {
    if (in_word(static_cast<uint8_t>(ch))) {
      w += ch;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The words of a text: runs of bytes above 32 (reader codes separate them).
inline std::vector<std::string> Words(const std::string& text) {
  return Words(text, [](uint8_t c) { return c > 32 && c != 26; });
}

// A fixture's extracted UTF-8 text in the engine's code page, with the marks
// the readers map to plain characters (dashes) made plain as well.
inline std::string ExtractedText(const std::string& name) {
  std::string utf8 = ReadFile(SourcePath("tests/fixtures/office/" + name));
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.erase(0, 3);
  std::string s;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.compare(i, 3, "\xE2\x80\x93") == 0) {
      s += '-';
      i += 2;
    } else {
      s += utf8[i];
    }
  }
  std::string out;
  Charset_Convert("UTF-8", s, &out);
  return out;
}

// Little-endian fields and UTF-16LE text for hand-built records.
inline std::string Le16(uint16_t v) {
  std::string s;
  AppendLe16(s, v);
  return s;
}
inline std::string Le32(uint32_t v) {
  std::string s;
  AppendLe32(s, v);
  return s;
}
inline std::string Utf16(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += Le16(static_cast<uint16_t>(c));
  return out;
}

// Whether `part` occurs in `whole` in order (other words may lie between).
inline bool InOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& w : part) {
    while (at < whole.size() && whole[at] != w) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

// The document-properties and meta-title switches for one test.
class PropertySwitches {
 public:
  PropertySwitches(bool properties, bool titles)
      : properties_(Input_Settings().document_properties), titles_(Cfg().meta_titles) {
    Input_Settings().document_properties = properties;
    Cfg().meta_titles = titles;
  }
  ~PropertySwitches() {
    Input_Settings().document_properties = properties_;
    Cfg().meta_titles = titles_;
  }

 private:
  bool properties_, titles_;
};

}  // namespace kelm::test
