/*
 * Decides from the bytes whether an open source needs conversion and, if so, hands the byte source
 * a converted copy. Input_Convert_Source collects the whole input, then tries a byte order mark, a
 * charset declared in the head and last the form of the bytes themselves. All of it works on the
 * shared state behind Rdr(), and the source is back at position 0 on every return.
 */
#include "engine/input/input_convert.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {

// Larger documents are read as they are.
constexpr size_t kConvertMax = size_t{64} << 20;

// False for plain ASCII, which needs no conversion, and for a sequence cut off by the end. C3 A9
// passes: C3 asks for one more byte and A9 has 10 as its top bits. A lone E9 at the end asks for
// two and fails.
bool Valid_Utf8_With_Multibyte(const std::string& s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    multi = true;
    i += n + 1;
  }
  return multi;
}

// The charset an HTML or SGML head declares ("charset=NAME"), or empty.
std::string Declared_Charset(const std::string& s) {
  const size_t n = s.size() < 4096 ? s.size() : 4096;
  std::string head(s, 0, n);
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  size_t at = head.find("charset");
  while (at != std::string::npos) {
    size_t p = at + 7;
    while (p < n && (head[p] == ' ' || head[p] == '"' || head[p] == '\'')) ++p;
    if (p < n && head[p] == '=') {
      ++p;
      while (p < n && (head[p] == ' ' || head[p] == '"' || head[p] == '\'')) ++p;
      std::string name;
      while (p < n && name.size() < 40 &&
             (isalnum(static_cast<unsigned char>(head[p])) || head[p] == '-' || head[p] == '_' || head[p] == ':' ||
              head[p] == '.'))
        name += head[p++];
      if (!name.empty()) return name;
    }
    // A "charset" without an equals sign and a name after it does not end the search.
    at = head.find("charset", at + 7);
  }
  return {};
}

bool Same_As_Engine(const std::string& charset) {
  const int cp = Engine_Code_Page();
  // The name must already be in lower case, as Declared_Charset returns it. With code page 1252,
  // windows-1252 and cp1252 both match.
  std::string want = "windows-" + std::to_string(cp);
  if (charset == want || charset == "cp" + std::to_string(cp)) return true;
  // ASCII is a subset of every engine code page.
  return charset == "us-ascii" || charset == "ascii";
}

}  // namespace

bool Input_Convert_Source() {
  ReaderState& r = Rdr();
  std::string all;
  Rdr_Position(0);
  while (r.block_count > 0) {
    all.append(reinterpret_cast<const char*>(r.block), r.block_count);
    // A block that is not full is the last one.
    if (all.size() > kConvertMax || r.block_count < kBlockBytes) break;
    Rdr_Fill_Buffer();
  }
  Rdr_Position(0);
  if (all.size() > kConvertMax) return false;

  std::string charset;
  size_t skip = 0;
  const auto* u = reinterpret_cast<const uint8_t*>(all.data());
  if (all.size() >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
    charset = "utf-8";
    skip = 3;
  } else if (all.size() >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
    charset = "utf-16le";
    skip = 2;
  } else if (all.size() >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
    charset = "utf-16be";
    skip = 2;
  } else {
    if (r.Format == 40 || r.Format == 49 || r.Format == 50) charset = Declared_Charset(all);
    // Clearing the name lets the UTF-8 test below still run, so a page that declares the engine's
    // own charset but holds valid multibyte UTF-8 is converted as UTF-8.
    if (!charset.empty() && (Same_As_Engine(charset) || !Charset_Is_Known(charset))) charset.clear();
    if (charset.empty() && Valid_Utf8_With_Multibyte(all)) charset = "utf-8";
  }
  if (charset.empty()) return false;
  std::string out;
  Charset_Convert(charset, std::string_view(all).substr(skip), &out);
  // Asks for one byte when the output is empty, because malloc(0) may return null and would then
  // look like a failure.
  r.converted = static_cast<uint8_t*>(std::malloc(out.size() ? out.size() : 1));
  if (!r.converted) return false;
  if (!out.empty()) std::memcpy(r.converted, out.data(), out.size());
  r.converted_length = static_cast<int32_t>(out.size());
  r.converted_position = 0;
  Rdr_Position(0);
  return true;
}

}  // namespace kelm
