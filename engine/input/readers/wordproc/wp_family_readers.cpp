/*
 * Chooses, by format number, the reader entry that turns a word-processor document into character
 * codes. An entry names the function that yields the next code and, where opening has something to
 * check or find, an open function; the readers taken from the block family also carry Blk_Seek.
 * The entries are function-local statics handed out by reference, so the reference stays valid
 * after the call and holds nothing about one document.
 */
#include "engine/input/readers/wordproc/wp_family_readers.h"

#include "engine/input/readers/wordproc/block_wp_readers.h"
#include "engine/input/readers/wordproc/dca_readers.h"
#include "engine/input/readers/wordproc/dos_wp_readers.h"
#include "engine/input/readers/wordproc/generic_text_reader.h"
#include "engine/input/readers/wordproc/tagged_wp_readers.h"
#include "engine/input/readers/wordproc/wordperfect_readers.h"
#include "engine/input/readers/wordproc/wordstar_readers.h"

namespace kelm {

const FormatReaderEntry& Wp_Family_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWordStar{Ws4_Next_Char};
  // Steps like plain WordStar; only the open test differs. That test leaves the position at 0, so
  // the header goes through the reader as a counted run: 1D, then 7D 00 for 125 bytes to skip,
  // which takes 128 bytes in all and yields one space before the text.
  static const FormatReaderEntry kWordStar5{Ws4_Next_Char, Ws4_Open_Ws5, 2};
  static const FormatReaderEntry kWord{Msw_Next_Char, Msw_Open_Word, 2};
  static const FormatReaderEntry kWorks{Msw_Next_Char, Msw_Open_Works, 2};
  static const FormatReaderEntry kWp5{W50_Next_Char, Wpf_Open_Wp5, 2};
  static const FormatReaderEntry kWp42{W42_Next_Char, Wpf_Open_Wp42, 2};
  static const FormatReaderEntry kDca{Dca_Next_Char, Dca_Open, 2};
  static const FormatReaderEntry kFft{Fft_Next_Char};
  static const FormatReaderEntry kProWrite{Pro_Next_Char, Pro_Open, 2};
  static const FormatReaderEntry kXyWrite{Xyw_Next_Char};
  static const FormatReaderEntry kWs2000{Ws2_Next_Char};
  static const FormatReaderEntry kManuscript{Lms_Next_Char, Lms_Open, 2};
  static const FormatReaderEntry kOpenAccess{Oa2_Next_Char, Oa2_Open, 2};
  static const FormatReaderEntry kQaWrite{Qa3_Next_Char, Qa3_Open, 2};
  static const FormatReaderEntry kMass11{Mas_Next_Char, Mas_Open, 2};
  static const FormatReaderEntry kAmiPro{Ami_Next_Char, Ami_Open, 2};
  static const FormatReaderEntry kGeneric{Gen_Next_Char};
  static const FormatReaderEntry kUniplex{Upx_Next_Char};
  static const FormatReaderEntry kDisplayWrite{Dw4_Next_Char, Dw4_Open, 2, Blk_Seek};
  static const FormatReaderEntry kMultiMate{Mmt_Next_Char, Mmt_Open, 2, Blk_Seek};
  static const FormatReaderEntry kWang{Iwp_Next_Char, Iwp_Open, 2, Blk_Seek};
  static const FormatReaderEntry kWangPlus{Iwp_Plus_Next_Char, Iwp_Plus_Open, 2, Blk_Seek};
  static const FormatReaderEntry kFramework{Fw3_Next_Char, Fw3_Open, 2, Blk_Seek};
  switch (format) {
    case 3: return kWordStar;
    case 12: return kWordStar5;
    case 5: case 46: return kWord;
    case 34: return kWorks;
    case 6: return kWp5;
    case 10: return kWp42;
    case 7: return kDca;
    case 19: return kFft;
    case 9: return kProWrite;
    case 11: return kXyWrite;
    case 13: return kWs2000;
    case 14: return kManuscript;
    case 22: return kOpenAccess;
    case 24: return kQaWrite;
    case 29: return kMass11;
    case 30: return kAmiPro;
    case 32: return kGeneric;
    case 37: return kUniplex;
    case 15: case 26: return kDisplayWrite;
    case 4: return kMultiMate;
    case 16: return kWang;
    case 27: return kWangPlus;
    case 18: return kFramework;
    // An unlisted number gets the empty entry, so callers have to look at its fields before
    // calling through it.
    default: return kNone;
  }
}

}  // namespace kelm
