// The ZIP walker, and what the container walkers share: each member of an
// archive becomes a document named after the archive and the member. With
// automatic formats a detection sample of each member decides whether it is
// taken.
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/input/format_detect.h"
#include "engine/input/zip/zip_archive.h"

namespace kelm {

namespace {
constexpr size_t kMemberPathMax = 251;

void Take_Member(std::string_view path, TDosSearchRec rec, int32_t& counter, std::string_view name,
                 const ShortString& member_in, const TZipMemberInfo& info) {
  const ShortString member = Str_Upper(member_in.view());
  rec.time = info.dos_time;
  rec.size = static_cast<int32_t>(info.uncompressed_size > INT32_MAX ? INT32_MAX : info.uncompressed_size);
  if (member.empty() || member.back() == '\\' || path.size() + member.size() > kMemberPathMax) return;
  ++counter;
  const std::string detection = std::string(path) + " (" + member.str() + ")";
  const ShortString document = Scan_Container_Member_Name(name, member.view());
  Scan_Add_Document(detection, rec, document.view());
}
}  // namespace

ShortString Scan_Container_Member_Name(std::string_view container, std::string_view member) {
  if (container.empty() || container.back() != ']') return ShortString(std::string(container) + " (" + std::string(member) + ")");
  const size_t bracket = container.rfind('[');
  const std::string_view tail = container.substr(bracket);
  const int width = 247 - static_cast<int>(member.size()) - static_cast<int>(tail.size());
  const ShortString head = Str_Trim(container.substr(0, bracket));
  ShortString laid = width > 0 ? Str_Pad_Right(head.view(), width) : ShortString();
  laid += tail;
  laid += " (";
  laid += member;
  laid += ")";
  return laid;
}

TStgStorage Scan_Open_Storage_File(std::string_view path, std::string_view extension) {
  if (Str_Upper(Path_Extension(path).view()).view() != extension) return nullptr;
  const std::string file(path);
  TStgStorage root = nullptr;
  if (Stg_Is_Storage_File(file.c_str()) == plat::kS_OK) Stg_Open_Storage(file.c_str(), kStgmRead | kStgmShareDenyWrite, root);
  return root;
}

bool Scan_Zip_Archive(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  const ShortString archive(path);
  if (!Zip_Is_Archive(archive)) return false;
  if (!Fmt_Enabled(kFmtZip)) return true;
  Zip_Open_Archive(archive);
  if (Zip_Walk_Failed()) return true;
  Scan_Debug_Log("    ZIP " + std::string(path));
  ShortString member;
  TZipMemberInfo info;
  if (Scan_Current_Format() == kFmtAutomatic) {
    Scan_Set_Zip_Automatic(true);
    // One sample at a time, in a private temporary file rather than the
    // current folder.
    TempFileGuard sample(Path_Temp_File_Name());
    while (!sample.name().empty() && !Err_Flag() && Zip_Extract_Current_Member(member, info, sample.name())) {
      Scan_Debug_Log("        AUTO " + member.str());
      ShortString ext = Path_Extension(member.view());
      if (!ext.empty() && ext.back() == ')') ext = ShortString(ext.view().substr(0, ext.size() - 1));
      if (Fmt_Detect(sample.name(), ext) > 1) Take_Member(path, rec, counter, name, member, info);
    }
    Scan_Set_Zip_Automatic(false);
  } else {
    while (!Err_Flag() && Zip_Next_Member(member, info)) {
      Scan_Debug_Log("        " + member.str());
      Take_Member(path, rec, counter, name, member, info);
    }
  }
  Zip_Close_Archive();
  return true;
}

}  // namespace kelm
