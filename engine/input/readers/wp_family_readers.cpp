/*
 * Picks the reader entry for the two WordPerfect formats, 6 and 10, and hands back an empty entry
 * for any other format number.
 */
#include "engine/input/readers/wp_family_readers.h"

#include "engine/input/readers/wordperfect_readers.h"

namespace kelm {

const FormatReaderEntry& Wp_Family_Reader_Entry(TDocumentFormat format) {
  static const FormatReaderEntry kNone{};
  static const FormatReaderEntry kWp5{W50_Next_Char, Wpf_Open_Wp5, 2};
  static const FormatReaderEntry kWp42{W42_Next_Char, Wpf_Open_Wp42, 2};
  switch (format) {
    case 6: return kWp5;
    case 10: return kWp42;
    default: return kNone;
  }
}

}  // namespace kelm
