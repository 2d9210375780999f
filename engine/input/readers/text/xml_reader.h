// XML files (format 62) as a series of documents, one per record element at
// a configured nesting level. A record is named by the file path and the byte
// position of its start tag ("C:\data\f.xml (1234)"); opened, it is converted
// into indented name-and-value text in the memory image. The conversion is a
// small tolerant tag scanner, not a validating parser: it loads no DTD,
// expands no entity and reads nothing but the file itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

// What the IDENT text of the file's rule says: "level name". The level is the
// nesting depth below the root at which each element is one document (1 when
// the first word is not a number or is negative; 0 makes the whole file one
// document); the name, upper-cased, is the element whose text is the title.
struct TXmlRecordSettings {
  int32_t level = 1;
  ShortString title_element;
};
TXmlRecordSettings Xml_Record_Settings(std::string_view ident);

// path + " (" + position + ")"; empty when it would not fit in 255 characters.
ShortString Xml_Record_Name(std::string_view path, int32_t position);

// Lists the records of the file at `path` (a record at byte `position` of the
// file for each call of `found`), adding them to `count`. A busy ping goes
// to the caller per record; errors end the listing quietly.
using XmlRecordFound = std::function<void(int32_t position)>;
void Xml_Scan_Records(const ShortString& path, int32_t& count, int32_t level,
                      const XmlRecordFound& found);

// The open step of format 62: converts the record that DocumentPath names
// into the memory image; false when its file cannot be opened.
bool Xml_Open_Record();

// The same walks over bytes in memory (tests and the fuzz target).
struct XmlConverted {
  std::string text;   // the record's text as the image would hold it
  ShortString title;  // DocumentTitle
};
XmlConverted Xml_Convert_Bytes(std::string_view bytes, std::string_view ident);
std::vector<int32_t> Xml_Record_Positions(std::string_view bytes, int32_t level);

}  // namespace kelm
