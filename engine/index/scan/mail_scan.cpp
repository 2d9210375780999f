#include "engine/index/scan/mail_scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/scan/mail_parts_left_out.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/mail/eml_documents.h"
#include "engine/input/format_detect.h"
#include "engine/input/bridges/mail_bridge.h"
#include "engine/core/host_messages.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "engine/input/reader_state.h"

namespace kelm {

bool Scan_Eml_Parts(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  const ShortString ext = Str_Upper(Path_Extension(path).view());
  if (ext.view() != "EML" && ext.view() != "MHT") return false;
  // Unchanged since it was read, its parts are the index's: nothing to parse.
  if (!Doc_Is_Mail_Item(name) && !Doc_Has_Eml_Part(name) &&
      Scan_Parts_Kept(path, rec, name, ext.view() == "MHT" ? kFmtMht : kFmtEml, counter))
    return true;
  const auto message = Eml_Load_Message(path);
  if (!message) return false;
  if (message->header_cut())
    Scan_Report("Header cut - fields past " + std::to_string(MailMessage::kMaxFieldBytes / 1024) + " KB or past " +
                std::to_string(MailMessage::kMaxHeaderBytes / (1024 * 1024)) + " MB of header are not read: " +
                std::string(name));
  if (message->nesting_cut())
    Scan_Report("Nesting cut - parts nested more than " + std::to_string(MailMessage::kMaxDepth) +
                " deep are not read: " + std::string(name));
  if (message->parts_left_out())
    Scan_Report("Parts cut - only the first " + std::to_string(MailMessage::kMaxParts) + " parts are read, " +
                std::to_string(message->parts_left_out()) + " left out: " + std::string(name));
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
    TDosSearchRec part_rec = rec;
    if (stamp) part_rec.time = stamp;
    part_rec.size = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
    if (message->attachments()[n].is_plain && Fmt_Enabled(kFmtText)) {
      // The sender says it is plain text: short texts that detection would
      // not call text (a line without a line end) are read as such. Nothing
      // is detected, so no copy is written: the read makes its own.
      Scan_Count(kScanFound, 1);
      ++counter;
      s.format = kFmtText;
      s.options = 0;
      Scan_Add_Document(path, part_rec, part_name.view());
      continue;
    }
    const ShortString temp = Eml_Write_Temp(Eml_Part_Extension(part), data);
    if (temp.empty()) continue;
    const TempFileGuard guard(temp);
    s.format = kFmtAutomatic;
    Scan_File(temp.view(), part_rec, counter, part_name.view());
  }
  return true;
}

namespace {

constexpr char kEmptyMailStore[] = "E-Mail store holds no mail to index: ";

// An attachment's name holds its display text and ten blanks that the item's
// name does not: the first run of them goes.
std::string Without_Ten_Blanks(std::string_view name) {
  std::string n(name);
  const size_t at = n.find("          ");
  if (at != std::string::npos) n.erase(at, 10);
  return n;
}

// The library's count of stores, folders and items it could not read since
// KELM.MAL was read; 0 from a library that cannot tell.
int32_t Unread_Count(const MailStoreFunctions& f) {
  unsigned char buf[256] = {};
  return f.emGetUnreadSystems ? f.emGetUnreadSystems(buf, 255) : 0;
}

// The document-name letters of the systems not read whole.
std::string Unread_Letters(const MailStoreFunctions& f) {
  unsigned char buf[256] = {};
  if (!f.emGetUnreadSystems || f.emGetUnreadSystems(buf, 255) == 0) return {};
  return Mal_From_Short(buf, 255).str();
}

// The systems of the letters as their document names begin.
std::string System_Names(std::string_view letters) {
  static const std::pair<char, const char*> kNames[] = {{'V', "Vim"}, {'M', "Mapi"}, {'P', "Public"},
                                                        {'C', "CIM"}, {'I', "INet"}, {'O', "OE5"}};
  std::string out;
  for (const char l : letters)
    for (const auto& [letter, name] : kNames)
      if (letter == l) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

void Scan_Mail_Folder(const MailStoreFunctions& f, const unsigned char* spec, MailPartsLeftOut& left_out) {
  ScanState& s = Scan_State();
  const ShortString text = Mal_From_Short(spec, 255);
  const std::string display(text.view().substr(0, text.view().find('\xB6')));
  Scan_Count(kScanFolders, 1);
  int32_t counter = 0;
  unsigned char buf[256] = {};
  int32_t date = 0, size = 0, attachment = 0;
  for (int32_t more = f.emGetFirstHeader(spec, buf, 255, &date, &size, &attachment); more && !Err_Flag();
       more = f.emGetNextHeader(buf, 255, &date, &size, &attachment)) {
    const ShortString name = Mal_From_Short(buf, 255);
    s.options = 0;
    Scan_Count(kScanFound, 1);
    Msg_Send_Busy();
    TDosSearchRec rec;
    rec.time = date;
    rec.size = size;
    if (attachment & 0xFF) {
      Scan_Debug_Log("    attach " + name.str());
      const std::string stored_name = Without_Ten_Blanks(name.view());
      if (Scan_Kept_As_Text(stored_name, rec)) {
        // Indexed as text and its message unchanged: kept, as the copy
        // fetched and compared would keep it, without fetching the copy.
        Scan_Count(kScanFound, 1);
        ++counter;
        s.format = kFmtText;
        Scan_Add_Document(stored_name, rec, stored_name);
        continue;
      }
      if (left_out.Was_Left_Out(stored_name, rec.time, rec.size) && Scan_Unrecognised_Again(stored_name, rec, counter)) {
        // Of no format the last time and its message unchanged: not fetched
        // to be detected again.
        left_out.Left_Out(stored_name, rec.time, rec.size);
        continue;
      }
      ShortString temp;
      if (!Mal_Bridge_Open_Item(name, temp)) continue;
      if (Str_Upper(Path_Extension(temp.view()).view()).view() == "TXT" && Fmt_Enabled(kFmtText)) {
        // The sender named it plain text: a short text that detection would
        // not call text (a line without a line end) is read as such.
        Scan_Count(kScanFound, 1);
        ++counter;
        s.format = kFmtText;
        Scan_Add_Document(temp.view(), rec, Without_Ten_Blanks(name.view()));
      } else {
        s.format = kFmtAutomatic;
        s.last_unrecognised.clear();
        Scan_File(temp.view(), rec, counter, stored_name);
        if (s.last_unrecognised.view() == stored_name) left_out.Left_Out(stored_name, rec.time, rec.size);
      }
      plat::DeleteFile(temp.view());
    } else {
      Scan_Debug_Log("    email " + name.str());
      s.format = kFmtMail;
      ++counter;
      Scan_Add_Document(name.view(), rec, name.view());
    }
  }
  Scan_Report_Summary("E-Mail " + display, counter);
}

}  // namespace

void Scan_Mail_Stores() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  if (!Path_File_Exists((folder + "KELM.MAL").view())) {
    // A folder by that name names no mail, but was surely meant to.
    if (plat::DirectoryExists((folder + "KELM.MAL").view()))
      Scan_Report_Skip(ScanSkip::kNoMailFolder, (folder + "KELM.MAL").str() + " (a folder, not a mail-ini file)");
    return;
  }
  Err_Set_Flag(false);
  {
    // The library reads it too, but cannot say why it read nothing: a file
    // this process may not read names systems whose mail stays as indexed.
    plat::File mal;
    if (mal.Open((folder + "KELM.MAL").view(), plat::FileOptions{}) == plat::kFsAccessDenied) {
      s.keep_mail += '*';
      Scan_Report_Skip(ScanSkip::kNoMailFolder, (folder + "KELM.MAL").str() + " (no permission to read it)");
      return;
    }
  }
  if (!Mal_Bridge_Load()) {
    // Mail named and none indexed is not a success to keep quiet about; the
    // mail indexed before stays as indexed.
    Scan_Report(kMailStoreMissing);
    s.keep_mail += '*';
    return;
  }
  const MailStoreFunctions& f = Mal_Functions();
  Mal_Apply_Folder(folder, true);
  unsigned char spec[256] = {};
  bool listed = false;
  MailPartsLeftOut left_out;
  left_out.Load(folder);
  // Failures the library noted before the walk and while it listed; those of
  // a folder's listing are said with the folder.
  int32_t of_folders = 0;
  for (int32_t more = f.emGetFirstFolder(spec, 255); more && !Err_Flag(); more = f.emGetNextFolder(spec, 255)) {
    // The listing of one folder is the library's cursor: copy the spec first.
    unsigned char current[256];
    std::memcpy(current, spec, sizeof spec);
    const int32_t at_start = Unread_Count(f);
    Scan_Mail_Folder(f, current, left_out);
    const int32_t now = Unread_Count(f);
    if (now > at_start) {
      const ShortString text = Mal_From_Short(current, 255);
      Scan_Report_Skip(ScanSkip::kUnreadMailFolder, text.view().substr(0, text.view().find('\xB6')));
      of_folders += now - at_start;
    }
    listed = true;
  }
  if (Err_Flag()) return;
  // A record that cannot be written costs the next scan time, nothing else.
  left_out.Save();
  const int32_t unread = Unread_Count(f);
  // Mail that could not be read is kept as indexed: a store that did not
  // open lists nothing, which is not the same as a store now empty.
  s.keep_mail += Unread_Letters(f);
  // A store that opened and holds no folder to index is said so; when that
  // is all there is, the mail is indexed: there is none.
  unsigned char store[256] = {};
  int32_t empty = 0;
  for (; f.emGetEmptyStore && f.emGetEmptyStore(empty, store, 255); ++empty)
    Scan_Report(kEmptyMailStore + Mal_From_Short(store, 255).str());
  // The library passes over a system whose store cannot be opened: with none
  // left, the run says so rather than end as if the mail were indexed.
  // Systems that all logged on and listed their stores whole, with no folder
  // among them, hold no mail now (the user deleted the last mailbox): their
  // indexed mail goes, as a deleted message of a listed folder does. A store
  // said empty above needs no second line.
  if (!listed && unread == 0) {
    if (empty == 0)
      Scan_Report("E-Mail: no mail folder found - the mail stores of KELM.MAL were read and hold none: " +
                  (folder + "KELM.MAL").str());
  } else if (!listed) {
    s.keep_mail += '*';
    Scan_Report_Skip(ScanSkip::kNoMailFolder, System_Names(Unread_Letters(f)) + " (" + (folder + "KELM.MAL").str() + ")");
  } else if (unread > of_folders) {
    Scan_Report_Skip(ScanSkip::kUnreadMailStore, System_Names(Unread_Letters(f)));
  }
}

}  // namespace kelm
