/*
 * Picks, by format code, the routines with which the dispatcher reads a document. The entries
 * built here are constants that join a routine handing out codes with an open step and the result
 * to give if that step fails. Many formats share MemImage_Next_Char and differ mainly in the step
 * that runs first. Other codes are passed on to entries kept by their own modules.
 */
#include "engine/input/dispatch/office_readers.h"

#include "engine/input/memory_image.h"
#include "engine/input/sources/notes_source.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/input/readers/data/annotation_reader.h"
#include "engine/input/readers/data/compuserve_reader.h"
#include "engine/input/readers/data/acad_reader.h"
#include "engine/input/readers/data/dbase_reader.h"
#include "engine/input/readers/office/excel_reader.h"
#include "engine/input/readers/data/mp3_reader.h"
#include "engine/input/readers/data/module_converters.h"
#include "engine/input/readers/office/msg_reader.h"
#include "engine/input/readers/office/ppt_reader.h"
#include "engine/input/readers/text/rtf_reader.h"
#include "engine/input/readers/text/text_readers.h"
#include "engine/input/readers/office/winword_reader.h"
#include "engine/input/readers/wordproc/wp_family_readers.h"
#include "engine/input/readers/text/xml_reader.h"
#include "engine/input/bridges/sql_bridge.h"
#include "engine/input/sources/act_source.h"

namespace kelm {

const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format) {
  // Its reader is null, which tells the caller that this table has none for the format; 17, for
  // instance, has no case below and ends up here.
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWinWord{MemImage_Next_Char, Winword_Check_Fib, 2};
  static const FormatReaderEntry kPowerPoint{Ppt_Next_Char, Ppt_Open_Step, 1};
  static const FormatReaderEntry kExcel{MemImage_Next_Char, Exc_Convert, 1};
  static const FormatReaderEntry kMessage{MemImage_Next_Char, Msgfile_Open_Step, 1};
  static const FormatReaderEntry kMp3{MemImage_Next_Char, Mp3_Convert, 1};
  // The fields go by position: the two nulls hold the places of seek and close so that the last
  // value sets opens_source.
  static const FormatReaderEntry kXml{MemImage_Next_Char, Xml_Open_Record, 1, nullptr, nullptr, true};
  static const FormatReaderEntry kRtf{Rtf_Next_Char, Rtf_Open_Step, 2};
  static const FormatReaderEntry kCompuServe{Text_Next_Char, Cis_Open_Step, 2};
  static const FormatReaderEntry kAnnotation{Ann_Next_Char, Ann_Open_Step, 2};
  static const FormatReaderEntry kDrawing{MemImage_Next_Char, Acd_Convert, 1};
  static const FormatReaderEntry kHangul{MemImage_Next_Char, Hwp_Convert, 1};
  static const FormatReaderEntry kAct{MemImage_Next_Char, Act_Convert, 1, nullptr, nullptr, true};
  // The one entry here with a reader but no open step, and the one with a close routine; seek
  // stays null between them.
  static const FormatReaderEntry kSql{Sql_Next_Char, nullptr, 1, nullptr, Sql_Close_Record};
  switch (format) {
    case 20: return kRtf;
    case 25: case 42: return kWinWord;
    case 43: return kCompuServe;
    case 44: return kAnnotation;
    case 41: return Wys_Reader_Entry();
    case 47: return kPowerPoint;
    case 52: return kExcel;
    case 54: return kMessage;
    // The code is passed on because this family chooses its entry by it.
    case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 18: case 19: case 22: case 24: case 26: case 27: case 29: case 30: case 32: case 34: case 37: case 46: return Wp_Family_Reader_Entry(format);
    case 60: return kMp3;
    case 62: return kXml;
    case 55: return kDrawing;
    case 23: return Dbf_Reader_Entry();
    case 56: return kHangul;
    case 45: return kSql;
    case 61: return kAct;
    case 63: return Notes_Reader_Entry();
    default: return kNone;
  }
}

}  // namespace kelm
