#include "engine/input/readers/office_readers.h"

#include "engine/input/memory_image.h"
#include "engine/input/readers/winword_reader.h"

namespace kelm {

const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWinWord{MemImage_Next_Char, Winword_Check_Fib, 2};
  switch (format) {
    case 25: case 42: return kWinWord;
    default: return kNone;
  }
}

}  // namespace kelm
