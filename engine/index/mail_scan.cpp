#include "engine/index/mail_scan.h"

#include <algorithm>
#include <string>

#include "engine/core/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/path_forms.h"
#include "engine/core/paths.h"
#include "engine/core/string_utils.h"
#include "engine/core/temp_files.h"
#include "engine/index/update_scanner.h"
#include "engine/index/update_scanner_state.h"
#include "engine/input/eml_documents.h"
#include "engine/input/format_detect.h"
#include "engine/input/reader_state.h"

namespace kelm {

bool Scan_Eml_Parts(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  const ShortString ext = Str_Upper(Path_Extension(path).view());
  if (ext.view() != "EML" && ext.view() != "MHT") return false;
  const auto message = Eml_Load_Message(path);
  if (!message) return false;
  ScanState& s = Scan_State();
  ++counter;
  s.format = ext.view() == "MHT" ? kFmtMht : kFmtEml;
  Scan_Add_Document(path, rec, name);
  // A message that is itself a part (an attached message) is one document:
  // its own parts would need a name inside a name.
  if (Doc_Is_Mail_Item(name) || Doc_Has_Eml_Part(name)) return true;
  const int32_t stamp = message->date() ? Dos_Stamp_From_Time(message->date()) : 0;
  for (size_t n = 0; n < message->attachments().size() && !Err_Flag(); ++n) {
    const std::string& part = message->attachments()[n].name;
    const ShortString part_name = Eml_Part_Document_Name(name, part, n);
    if (part_name.empty()) break;  // the message's own name leaves no room
    Scan_Debug_Log("       Attachment " + std::to_string(n) + " " + part);
    std::string data;
    message->Attachment_Data(n, &data);
    const ShortString temp = Eml_Write_Temp(Eml_Part_Extension(part), data);
    if (temp.empty()) continue;
    const TempFileGuard guard(temp);
    TDosSearchRec part_rec = rec;
    if (stamp) part_rec.time = stamp;
    part_rec.size = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
    if (message->attachments()[n].is_plain && Fmt_Enabled(kFmtText)) {
      // The sender says it is plain text: short texts that detection would
      // not call text (a line without a line end) are read as such.
      Scan_Count(kScanFound, 1);
      ++counter;
      s.format = kFmtText;
      s.options = 0;
      Scan_Add_Document(temp.view(), part_rec, part_name.view());
    } else {
      s.format = kFmtAutomatic;
      Scan_File(temp.view(), part_rec, counter, part_name.view());
    }
  }
  return true;
}

}  // namespace kelm
