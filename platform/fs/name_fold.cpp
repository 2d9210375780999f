/*
 * Upper-cases names one byte at a time through a table function, so a folded name keeps its
 * length.
 */
#include "platform/fs/name_fold.h"

namespace kelm::plat {

unsigned char FoldCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xF7 is the division sign; less 32 it would turn into 0xD7, the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

std::string FoldName(std::string_view name, NameFoldFn fold) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kelm::plat
