/*
 * Copies a line byte by byte, skipping marks before the length test so they use no columns.
 */
#include "engine/input/docline_marks.h"

namespace kelm {

ShortString Docline_Strip_Marks(std::string_view text, size_t length) {
  ShortString out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 2 && c <= 6) continue;
    if (out.size() >= length) break;
    out += ch;
  }
  return out;
}

}  // namespace kelm
