// The engine's texts at its interface as the tools print and take them:
// blank-padded buffers, the developer interface's length-prefixed texts, and
// the engine's code page (the open index's) on a UTF-8 terminal, converted
// by the engine itself. File names are the exception: their bytes are the
// file system's (UTF-8) and pass as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelm632.h"
#include "kelm632_developer.h"

namespace kelm::tools {

// A text buffer of the interface: up to the first NUL or `cap` characters,
// trailing blanks trimmed; by default the error buffer (240 bytes, its NUL
// missing when the text fills it).
inline std::string Trimmed(const char* text, size_t cap = KELM_ERROR_TEXT_SIZE) {
  size_t n = 0;
  while (n < cap && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

// A length-prefixed text: a length byte, then that many characters.
inline std::string Text(const unsigned char* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

// UTF-8 typed by the user as the engine's text in `code_page` (0: the code
// page now), as the readers convert a document's words.
inline std::string FromUtf8(const std::string& utf8, int code_page = 0) {
  std::vector<char> out(utf8.size() * 4 + 16);
  const int32_t n = KELM_Dev_Text_From_Utf8(utf8.c_str(), code_page, out.data(), static_cast<int32_t>(out.size()));
  return std::string(out.data(), static_cast<size_t>(n));
}

// The engine's text in `code_page` (0: the code page now) in UTF-8.
inline std::string ToUtf8(std::string_view text, int code_page = 0) {
  std::vector<char> out(text.size() * 4 + 1);
  const int32_t n = KELM_Dev_Text_To_Utf8(text.data(), static_cast<int32_t>(text.size()), code_page, out.data(),
                                          static_cast<int32_t>(out.size()));
  return std::string(out.data(), static_cast<size_t>(n));
}

// A text with in-band bytes below 32 (marks, line ends): the runs between
// them in UTF-8, each in-band byte as `mark` gives it (a tab is text).
template <class Mark>
std::string Marked(std::string_view text, int code_page, Mark mark) {
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool in_band = i < text.size() && static_cast<unsigned char>(text[i]) < 32 && text[i] != '\t';
    if (i < text.size() && !in_band) continue;
    out += ToUtf8(text.substr(run, i - run), code_page);
    if (in_band) out += mark(static_cast<unsigned char>(text[i]));
    run = i + 1;
  }
  return out;
}

// Whether `in` is well-formed UTF-8.
inline bool IsUtf8(std::string_view in) {
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > in.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(in[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// A text of the engine for a UTF-8 terminal: in-band bytes left out, the
// rest by the engine's code page; only a text that holds a path (a backslash in
// a document's name or a message about a file) and is UTF-8 as it stands
// passes, as the file system's name.
inline std::string Display(std::string_view in, int code_page = 0) {
  const bool path = in.find('\\') != std::string_view::npos;
  if (!path || !IsUtf8(in)) return Marked(in, code_page, [](unsigned char) { return std::string(); });
  std::string out;
  for (const char c : in)
    if (static_cast<unsigned char>(c) >= 32 || c == '\t') out += c;
  return out;
}

}  // namespace kelm::tools
