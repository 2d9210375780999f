// Document paths come from index records and documents: every path routine of
// the engine must take any bytes without a crash, and the derived names must
// keep their promises (an archive member's annotation file lies beside the
// archive; an audit line is one line).
//
// Input: the path (the first 255 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/audit_log.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"

namespace {

void Check(bool ok, const char* what, std::string_view path) {
  if (ok) return;
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(path.size()), path.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const std::string_view path(reinterpret_cast<const char*>(data), size < 255 ? size : 255);

  const bool zip = Path_Is_Zip_Member(path);
  (void)(Path_Is_Chm_Member(path) + Path_Is_Obd_Member(path) + Path_Is_Dms_Item(path) +
         Doc_Is_Mail_Item(path) + Doc_Has_Msg_Part(path) + Doc_Has_Eml_Part(path));
  (void)Doc_Display_Name(path);
  (void)Path_Member_Oem_To_Ansi(path);
  (void)Path_File_Name(path);
  (void)Path_Extension(path);
  (void)Path_Directory(path);
  (void)Path_Ext_Name_Key(path);
  (void)Path_Long_To_Short(path);
  (void)Path_Sql_Document_Name(path);

  Path_Set_Index_Folder("C:\\IDX\\");
  const ShortString ann = Path_Annotation_File(path);
  Check(ann.size() >= 4 && ann.view().substr(ann.size() - 4) == ".ANN", "annotation name", path);
  if (zip && path.find('(') != std::string_view::npos && path.size() + 7 <= 255) {  // the index folder in front does not cut it
    // Beside the archive: the member text adds names below its folder only.
    ShortString front = Path_Qualify_Document(path);
    front = Dos_FExpand(Str_Trim(front.view().substr(0, front.view().rfind('('))).view());
    const ShortString folder = Path_Directory(front.view());
    if (folder.size() + 4 < 255) {
      Check(ann.view().substr(0, folder.size()) == folder.view(), "member left its folder", path);
      // Below the folder: no component climbs up again.
      std::string_view rest = ann.view().substr(folder.size());
      for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        Check(rest.substr(start, end - start) != "..", "dot-dot below the archive's folder", path);
        start = end + 1;
      }
    }
  }

  const std::string line = Audit_Format_Line(0, path.substr(0, 80), path);
  Check(line.size() <= kAuditLineMax, "audit line too long", path);
  Check(line.find_first_of("\r\n") == std::string::npos, "line break in an audit line", path);
  Check(!line.empty() && line.back() == '"', "audit line without its closing quote", path);

  if (size <= 64 && path.find('*') == std::string_view::npos) (void)Path_Short_To_Long(path);
  return 0;
}
