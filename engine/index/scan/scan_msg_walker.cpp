// The message-file walker: an Outlook message file is a document, and each
// of its attachments is handed to the scan as a temporary copy named after
// the message, the attachment and its storage.
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/storage.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"
#include "engine/input/mail/msg_attachment.h"
#include "engine/input/readers/office/msg_reader.h"

namespace kelm {

namespace {
constexpr TDocumentFormat kFmtMessage = 54;
constexpr size_t kMaxElements = 1000;

ShortString Attachment_Name(TStgStorage attachment, std::string_view storage_name) {
  // File names, else the display name (an attached message's subject).
  for (std::string_view tag : {"3704001E", "3707001E", "3001001E"}) {
    const ShortString n = Msg_Read_String_Stream(attachment, Msg_Attachment_Stream_Name(storage_name, tag));
    if (!n.empty()) return Str_Upper(n.view());
  }
  return Str_Upper("Attachment");
}
}  // namespace

bool Scan_Msg_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  TStgStorage root = Scan_Open_Storage_File(path, "MSG");
  const std::string file(path);
  if (!root || Fmt_Classify_Ole_Storage(root) != kFmtMessage) return Stg_Release_Pass(root, false);
  ++counter;
  Scan_Add_Document(path, rec, name);
  // A message read from a copy (a mail-store item, an attachment of a
  // message or of a mail file) is one document: its attachments' names would
  // name the copy, which is gone after the scan.
  if (Doc_Is_Mail_Item(name) || path != name) return Stg_Release_Pass(root, true);
  Scan_Debug_Log("    Attach " + file);
  std::vector<TStgElement> elements;
  Stg_Enum_Elements(root, elements, kMaxElements);
  for (const TStgElement& e : elements) {
    if (Err_Flag()) break;
    if (e.type != kStgtyStorage || !Str_Upper(e.name.view()).view().starts_with("__ATTACH_VERSION")) continue;
    TStgStorage attachment = nullptr;
    Stg_Open_Sub_Storage(root, e.name, attachment);
    if (!attachment) continue;
    ShortString attachment_name = Attachment_Name(attachment, e.name.view());
    Scan_Debug_Log("       Attachment " + e.name.str());
    const ShortString temp = Msg_Attachment_To_Temp_File(attachment, e.name.view(), attachment_name.view(), rec.time);
    Stg_Release(attachment);
    if (temp.empty()) continue;
    const TempFileGuard guard(temp);
    for (size_t i = 0; i < attachment_name.size(); ++i)
      if (attachment_name[i] == '(' || attachment_name[i] == ')') attachment_name[i] = ' ';
    const std::string document = file + " (" + attachment_name.str() + ")" + "   [" + e.name.str() + "]";
    if (document.size() > ShortString::kMax) continue;  // a cut name would open nothing
    Scan_File(temp.view(), rec, counter, document);
  }
  Stg_Release(root);
  return true;
}

}  // namespace kelm
