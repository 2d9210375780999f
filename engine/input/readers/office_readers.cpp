#include "engine/input/readers/office_readers.h"

#include "engine/input/memory_image.h"
#include "engine/input/readers/annotation_reader.h"
#include "engine/input/readers/compuserve_reader.h"
#include "engine/input/readers/excel_reader.h"
#include "engine/input/readers/msg_reader.h"
#include "engine/input/readers/ppt_reader.h"
#include "engine/input/readers/rtf_reader.h"
#include "engine/input/readers/text_readers.h"
#include "engine/input/readers/winword_reader.h"

namespace kelm {

const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWinWord{MemImage_Next_Char, Winword_Check_Fib, 2};
  static const FormatReaderEntry kPowerPoint{Ppt_Next_Char, Ppt_Open_Step, 1};
  static const FormatReaderEntry kExcel{MemImage_Next_Char, Exc_Convert, 1};
  static const FormatReaderEntry kMessage{MemImage_Next_Char, Msgfile_Open_Step, 1};
  static const FormatReaderEntry kRtf{Rtf_Next_Char, Rtf_Open_Step, 2};
  static const FormatReaderEntry kCompuServe{Text_Next_Char, Cis_Open_Step, 2};
  static const FormatReaderEntry kAnnotation{Ann_Next_Char, Ann_Open_Step, 2};
  switch (format) {
    case 20: return kRtf;
    case 25: case 42: return kWinWord;
    case 43: return kCompuServe;
    case 44: return kAnnotation;
    case 47: return kPowerPoint;
    case 52: return kExcel;
    case 54: return kMessage;
    default: return kNone;
  }
}

}  // namespace kelm
