// The XML walker: each record element of an XML file at the level its rule's
// IDENT names is a document of format 62, named after the file and the byte
// position of the record's start tag.
#include <string>

#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/readers/text/xml_reader.h"

namespace kelm {

namespace {
// What a record counts for in the scan: its file's date and a nominal size.
constexpr int32_t kRecordNominalSize = 256000;
}  // namespace

bool Scan_Xml_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter,
                   std::string_view name) {
  ScanState& s = Scan_State();
  const ShortString ident = s.ident;
  const uint16_t options = s.options;
  const TXmlRecordSettings settings = Xml_Record_Settings(ident.view());
  Scan_Debug_Log("    XML " + std::string(path));
  TDosSearchRec record = rec;
  record.size = kRecordNominalSize;
  Xml_Scan_Records(ShortString(path), counter, settings.level, [&](int32_t position) {
    const ShortString detection = Xml_Record_Name(path, position);
    const ShortString document = Xml_Record_Name(name, position);
    if (detection.empty() || document.empty()) return;
    Scan_Set_Current(kFmtXml, options, ident.view());
    Scan_Add_Document(detection.view(), record, document.view());
  });
  return true;
}

}  // namespace kelm
