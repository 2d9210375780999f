// Converts the input from a charset chosen by its first byte into a code page
// chosen by its second, in pieces cut where its third byte says, then runs the
// engine's casing and Base64 decoding over the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/strings/base64.h"
#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kCharsets[] = {"UTF-8",      "UTF-16LE",  "UTF-16BE",  "UTF-16",
                                          "ISO-8859-1", "ISO-8859-2", "windows-1250", "windows-1252",
                                          "Shift_JIS",  "EUC-KR",    "GB2312",    "Big5",
                                          "EUC-JP",     "UTF-32",    "ISO-2022-JP", "CP437"};
  static const int kPages[] = {1252, 1250, 932, 936, 949, 950, 437, 850};
  if (size < 3) return 0;
  const char* charset = kCharsets[data[0] % (sizeof kCharsets / sizeof *kCharsets)];
  const int page = kPages[data[1] % (sizeof kPages / sizeof *kPages)];
  const size_t piece = 1 + data[2] % 17;
  std::string_view in(reinterpret_cast<const char*>(data + 3), size - 3);

  kelm::CharsetConverter conv(charset, page);
  std::string out;
  while (in.size() > piece) {
    conv.Convert(in.substr(0, piece), &out, false);
    in.remove_prefix(piece);
  }
  conv.Convert(in, &out, true);

  for (size_t i = 0; i < out.size(); i += 255) {
    const std::string_view chunk = std::string_view(out).substr(i, 255);
    kelm::Cp_Upper_String(page, chunk);
    kelm::Str_Upper(chunk);
    kelm::Str_Oem_To_Ansi(chunk);
    kelm::Str_Base64_Decode(chunk);
  }
  return 0;
}
