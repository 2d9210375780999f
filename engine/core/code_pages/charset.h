// Conversion of outside text (a named charset: UTF-8, UTF-16LE/BE, ISO-8859-x,
// windows-125x, the East Asian code pages, MIME labels of these) into a code
// page of the engine. The only user of the C library's iconv.
//
// What the target cannot hold is transliterated by a fixed table of our own
// (accents dropped, ligatures spelt out, typographic punctuation made plain),
// never by the machine's locale, and "?" when nothing fits. Malformed input
// bytes become "?"; nothing in the input can make a conversion fail midway.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The iconv name of a Windows code page number ("CP1252", "CP932", ...).
std::string Charset_Code_Page_Name(int code_page);

// True when a conversion from `charset` can be opened.
bool Charset_Is_Known(std::string_view charset);

class CharsetConverter {
 public:
  // From `charset` into `code_page` (0: the engine's code page now).
  explicit CharsetConverter(std::string_view charset, int code_page = 0);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // False when the charset or the code page is unknown; Convert then copies.
  bool ok() const { return ok_; }
  int code_page() const { return code_page_; }

  // Appends the conversion of `in` to `out`. A character cut at the end of `in`
  // waits for the next call, unless `last`, where it becomes "?".
  void Convert(std::string_view in, std::string* out, bool last = true);

 private:
  void Encode(const char32_t* cps, size_t n, std::string* out);
  void Fallback(char32_t cp, std::string* out);

  bool ok_ = false;
  bool pass_through_ = false;
  int code_page_ = 0;
  size_t unit_ = 1;  // input code unit: 1, 2 (UTF-16) or 4 (UTF-32)
  void* decoder_ = nullptr;  // iconv_t: charset -> UTF-32LE
  void* encoder_ = nullptr;  // iconv_t: UTF-32LE -> code page
  std::string pending_;
};

// One-shot conversion; false (and `out` a copy of `in`) when the charset is
// unknown.
bool Charset_Convert(std::string_view charset, std::string_view in, std::string* out,
                     int code_page = 0);

// Text of a code page (0: the engine's code page now) in UTF-8, for what
// leaves the engine for a terminal or a file; a byte the code page does not
// define becomes "?".
std::string Charset_To_Utf8(std::string_view text, int code_page = 0);

// Whether `s` is well-formed UTF-8 (plain ASCII is).
bool Charset_Is_Utf8(std::string_view s);

// A NUL-terminated text of 16-bit characters (UTF-16) in the engine's code
// page, cut to 255 bytes (never inside a double-byte character); nil gives the
// empty text.
ShortString Str_From_Wide_PChar(const char16_t* p);

// Text of a code page cut to a short string (255 bytes), never between the
// bytes of a double-byte character.
ShortString Charset_Cut_Short(std::string_view text, int code_page);

}  // namespace kelm
