#include "engine/input/readers/office_readers.h"

#include "engine/input/memory_image.h"
#include "engine/input/readers/excel_reader.h"
#include "engine/input/readers/module_converters.h"
#include "engine/input/readers/msg_reader.h"
#include "engine/input/readers/ppt_reader.h"
#include "engine/input/readers/winword_reader.h"

namespace kelm {

const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWinWord{MemImage_Next_Char, Winword_Check_Fib, 2};
  static const FormatReaderEntry kPowerPoint{Ppt_Next_Char, Ppt_Open_Step, 1};
  static const FormatReaderEntry kExcel{MemImage_Next_Char, Exc_Convert, 1};
  static const FormatReaderEntry kMessage{MemImage_Next_Char, Msgfile_Open_Step, 1};
  static const FormatReaderEntry kHangul{MemImage_Next_Char, Hwp_Convert, 1};
  switch (format) {
    case 25: case 42: return kWinWord;
    case 47: return kPowerPoint;
    case 52: return kExcel;
    case 54: return kMessage;
    case 56: return kHangul;
    default: return kNone;
  }
}

}  // namespace kelm
