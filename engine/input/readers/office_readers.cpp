/*
 * Picks the reader entry for a document format number: four entries are built here, and a listed
 * set of other formats is passed on to Wp_Family_Reader_Entry.
 */
#include "engine/input/readers/office_readers.h"

#include "engine/input/memory_image.h"
#include "engine/input/readers/excel_reader.h"
#include "engine/input/readers/msg_reader.h"
#include "engine/input/readers/ppt_reader.h"
#include "engine/input/readers/winword_reader.h"
#include "engine/input/readers/wp_family_readers.h"

namespace kelm {

// The entries are static, so the returned reference stays valid after the call and repeated calls
// for 25 or 42 give the same object.
const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWinWord{MemImage_Next_Char, Winword_Check_Fib, 2};
  static const FormatReaderEntry kPowerPoint{Ppt_Next_Char, Ppt_Open_Step, 1};
  static const FormatReaderEntry kExcel{MemImage_Next_Char, Exc_Convert, 1};
  static const FormatReaderEntry kMessage{MemImage_Next_Char, Msgfile_Open_Step, 1};
  switch (format) {
    case 25: case 42: return kWinWord;
    case 47: return kPowerPoint;
    case 52: return kExcel;
    case 54: return kMessage;
    // A format missing from this list gets kNone without Wp_Family_Reader_Entry being asked, so a
    // format added there must be listed here too.
    case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 19: case 22: case 24: case 26: case 27: case 29: case 30: case 32: case 34: case 37: case 46: return Wp_Family_Reader_Entry(format);
    default: return kNone;
  }
}

}  // namespace kelm
