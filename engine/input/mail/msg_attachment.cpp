#include "engine/input/mail/msg_attachment.h"

#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/ole/compound_file_writer.h"

namespace kelm {

namespace {

constexpr std::string_view kTagData = "37010102";
// An attached message: its own message storage inside the attachment's.
constexpr std::string_view kTagMessage = "3701000D";
constexpr size_t kMaxElements = 1000;
constexpr int kMaxDepth = 8;
constexpr size_t kVersionAt = 16;  // characters 17 to 19 of the storage name
constexpr size_t kVersionLength = 3;
constexpr size_t kExtensionMax = 8;

int32_t File_Date(std::string_view path) {
  plat::File f;
  plat::FileOptions o;
  if (f.Open(path, o) != 0) return 0;
  int32_t stamp = 0;
  if (Dos_Get_FTime(f, &stamp) != 0) stamp = 0;
  f.Close();
  return stamp;
}

// Copies the elements of `from` below `to` of the writer; false when the
// storage is deeper, or holds more, than a message has.
bool Copy_Storage(TStgStorage from, plat::ole::CompoundFileWriter& writer, plat::ole::CompoundFileWriter::Node to,
                  int depth) {
  if (depth > kMaxDepth) return false;
  std::vector<TStgElement> elements;
  if (!Stg_Enum_Elements(from, elements, kMaxElements)) return false;
  for (const TStgElement& e : elements) {
    if (e.type == kStgtyStream) {
      TStgStream s = nullptr;
      Stg_Open_Stream(from, s, e.name);
      if (!s) return false;
      const OleBytes bytes = Ole_Read_Stream(s);
      Stg_Release(s);
      if (writer.AddStream(to, std::u16string_view(e.wide_name), bytes.str()) != plat::ole::Status::kOk) return false;
    } else if (e.type == kStgtyStorage) {
      TStgStorage sub = nullptr;
      Stg_Open_Sub_Storage(from, e.name, sub);
      plat::ole::CompoundFileWriter::Node node = 0;
      const bool ok = sub && writer.AddStorage(to, std::u16string_view(e.wide_name), &node) == plat::ole::Status::kOk &&
                      Copy_Storage(sub, writer, node, depth + 1);
      Stg_Release(sub);
      if (!ok) return false;
    }
  }
  return true;
}

// An attached message as a message file of its own at `path` (created new).
bool Message_To_File(TStgStorage message, const ShortString& path, int32_t date) {
  plat::ole::CompoundFileWriter writer;
  std::string image;
  if (!Copy_Storage(message, writer, plat::ole::CompoundFileWriter::kRoot, 0) ||
      writer.Image(&image) != plat::ole::Status::kOk)
    return false;
  plat::File out;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.share = plat::FileShare::kDenyWrite;
  o.create = plat::FileCreate::kCreateNew;
  if (out.Open(path.view(), o) != plat::kFsOk) return false;
  size_t written = 0;
  bool ok = out.Write(image.data(), image.size(), &written) == plat::kFsOk && written == image.size();
  if (ok && date != 0) out.SetDosTime(static_cast<uint32_t>(date));
  if (out.Close() != plat::kFsOk) ok = false;
  if (!ok) plat::DeleteFile(path.view());
  return ok;
}

}  // namespace

ShortString Msg_Attachment_Stream_Name(std::string_view storage_name, std::string_view tag) {
  std::string name = "__substg";
  if (storage_name.size() > kVersionAt) name += storage_name.substr(kVersionAt, kVersionLength);
  name += "_";
  name += tag;
  return ShortString(name);
}

ShortString Msg_Attachment_Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = ".";
  // Only letters and digits: a name from the message never reaches the
  // temporary file's folder or form.
  for (char c : name.substr(dot + 1)) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) break;
    if (ext.size() > kExtensionMax) break;
    ext += c;
  }
  return ext.size() > 1 ? ShortString(ext) : ShortString();
}

ShortString Msg_Attachment_To_Temp_File(TStgStorage storage, std::string_view storage_name, std::string_view name,
                                        int32_t date) {
  TStgStream data = nullptr;
  Stg_Open_Stream(storage, data, Msg_Attachment_Stream_Name(storage_name, kTagData));
  if (!data) {
    // An attached message is copied as a message file.
    TStgStorage message = nullptr;
    Stg_Open_Sub_Storage(storage, Msg_Attachment_Stream_Name(storage_name, kTagMessage), message);
    if (!message) return {};
    ShortString file = Path_Temp_File_With_Ext(".MSG");
    if (!file.empty() && !Message_To_File(message, file, date)) {
      Path_Temp_File_Remove(file.view());
      file.clear();
    }
    Stg_Release(message);
    return file;
  }
  ShortString file = Path_Temp_File_With_Ext(Msg_Attachment_Extension(name).view());
  if (file.empty()) file = Path_Temp_File_With_Ext(".TMP");
  if (!file.empty() && !Stg_Stream_To_File(data, file, date)) {
    Path_Temp_File_Remove(file.view());
    file.clear();
  }
  Stg_Release(data);
  return file;
}

bool Msg_Attachment_Pre_Open_Step(ShortString& path) {
  if (!Doc_Has_Msg_Part(path.view())) return true;
  std::string_view p = path.view();
  // The storage mark is the last "[...]" followed by nothing or by a member
  // part in parentheses (whose own name may hold brackets).
  size_t open = p.size(), close = std::string_view::npos;
  while (open > 0 && (open = p.rfind('[', open - 1)) != std::string_view::npos) {
    close = p.find(']', open);
    if (close == std::string_view::npos) continue;
    const ShortString rest = Str_Trim(p.substr(close + 1));
    if (rest.empty() || (rest[0] == '(' && rest.back() == ')')) break;
    close = std::string_view::npos;
  }
  if (open == std::string_view::npos || close == std::string_view::npos) return false;
  // The member part after the storage name, kept for the copy's path.
  const ShortString kept = Str_Trim(p.substr(close + 1));
  const ShortString storage_name = Str_Trim(p.substr(open + 1, close - open - 1));
  // Before it the message path, ending in the attachment's name in parentheses.
  const ShortString head = Str_Trim(p.substr(0, open));
  std::string_view message = head.view();
  std::string_view name;
  if (!message.empty() && message.back() == ')') {
    const size_t paren = message.rfind('(');
    if (paren != std::string_view::npos) {
      name = message.substr(paren + 1, message.size() - paren - 2);
      message = message.substr(0, paren);
    }
  }
  const ShortString file = Str_Trim(message);
  // A part of a mail file that is named like a message ("X.EML (a.msg)
  // [2]") is the mail file's to extract.
  if (!Str_Upper(file.view()).view().ends_with(".MSG")) return true;
  TStgStorage root = nullptr, attachment = nullptr;
  Stg_Open_Storage(file.str().c_str(), kStgmRead | kStgmShareDenyWrite, root);
  if (!root) return false;
  Stg_Open_Sub_Storage(root, storage_name, attachment);
  Stg_Release(root);
  if (!attachment) return false;
  const ShortString copy = Msg_Attachment_To_Temp_File(attachment, storage_name.view(), name, File_Date(file.view()));
  Stg_Release(attachment);
  if (copy.empty()) return false;
  Rdr().delete_at_close = copy;
  ShortString result = copy;
  if (!kept.empty()) {
    result += " ";
    result += kept.view();
  }
  path = result;
  return true;
}

}  // namespace kelm
