#include "engine/core/files/derived_paths.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/files/dos_files.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/profile.h"

namespace kelm {

namespace {

ShortString DefaultQualify(std::string_view path) {
  if ((path.size() >= 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0) return ShortString(path);
  return Path_Index_Folder() + path;
}
int16_t DefaultFormat() { return 0; }

QualifyPathFn g_qualify = DefaultQualify;
CurrentFormatFn g_format = DefaultFormat;

// A member name made safe to put under a folder: "\" and "/" separate its
// components, and empty, "." and ".." components and drive colons are dropped,
// so "..\..\X.TXT" names X.TXT beside the archive.
std::string SafeRelative(std::string_view member) {
  std::string out;
  size_t start = 0;
  while (start <= member.size()) {
    size_t end = member.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = member.size();
    std::string part(member.substr(start, end - start));
    std::erase(part, ':');
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '\\';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

void Path_Set_Document_Hooks(QualifyPathFn qualify, CurrentFormatFn current_format) {
  g_qualify = qualify ? qualify : DefaultQualify;
  g_format = current_format ? current_format : DefaultFormat;
}

ShortString Path_Qualify_Document(std::string_view path) { return g_qualify(path); }

ShortString Path_Annotation_File(std::string_view input) {
  ShortString path = g_qualify(input);
  if (g_format() == kFormatSqlSource) path = Path_Sql_Document_Name(path.view());

  // A member needs its "(": "X.ZIP)" alone is a plain path.
  const bool member = Path_Is_Zip_Member(path.view()) && path.view().rfind('(') != std::string_view::npos;
  std::string full;
  std::string member_name;
  if (member) {
    const size_t open = path.view().rfind('(');
    std::string_view front = path.view().substr(0, open);
    std::string_view text = path.view().substr(open + 1);
    if (!text.empty() && text.back() == ')') text.remove_suffix(1);
    member_name = SafeRelative(text);
    full = Dos_FExpand(Str_Trim(front).view()).str();
  } else {
    full = Dos_FExpand(path.view()).str();
  }

  const ShortString drive = Path_Annotation_Drive();
  if (!drive.empty()) {
    full = drive.str() + (full.size() > 2 ? full.substr(2) : std::string());
    if (full.size() >= 4 && full[2] == '\\' && full[3] == '\\') full.erase(2, 1);
  }

  if (member) {
    // Beside the archive: its folder, then the member's name.
    const size_t slash = full.rfind('\\');
    full = (slash == std::string::npos ? std::string() : full.substr(0, slash + 1)) + member_name;
  }

  // The extension goes only within the file name: a dot in a folder stays.
  // Cutting at a folder's dot (C:\V1.0\README -> C:\V1.ANN) would give every
  // document of that folder, and of any folder named alike, one shared
  // annotation file outside the document's own folder.
  const size_t slash = full.rfind('\\');
  const size_t dot = full.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) full.resize(dot);
  if (full.size() > ShortString::kMax - 4) full.resize(ShortString::kMax - 4);
  full += ".ANN";
  return ShortString(full);
}

ShortString Path_Sql_Document_Name(std::string_view path) {
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos) return ShortString(path);
  const std::string section(path.substr(0, std::min<size_t>(colon, 127)));
  ShortString record = Str_Trim(path.substr(colon + 1, 99));
  for (size_t i = 0; i < record.size(); ++i)
    if (record[i] == '\\' || record[i] == '/' || record[i] == ':') record[i] = '_';
  // "", "." and ".." would name the folder itself or its parent.
  if (record.view().find_first_not_of('.') == std::string_view::npos)
    record = ShortString(std::string(std::max<size_t>(record.size(), 1), '_'));

  ShortString folder = Path_Index_Folder();
  const ShortString profile = folder + kSqlProfileName;
  std::string native;
  if (plat::ResolvePath(profile.view(), plat::ResolveMode::kExisting, &native) == 0) {
    const std::string db = plat::ProfileGetString(native, section, "DB");
    if (!db.empty()) folder = Path_Directory(db);
  }
  ShortString r = folder + record.view();
  r += '.';
  return r;
}

}  // namespace kelm
