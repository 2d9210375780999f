#include "engine/core/files/path_forms.h"

#include <algorithm>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

bool EndsMember(const ShortString& u, std::string_view ext) {
  return u.back() == ')' && Str_Pos(ext, u.view()) > 0;
}

// 1-based position of the last c, 0 when absent.
size_t LastPos(std::string_view s, char c) {
  const size_t p = s.rfind(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

bool PartBeforeLastBracket(std::string_view path, std::string_view ext, bool not_after_blank) {
  const ShortString u = Str_Upper(path);
  const int first = Str_Pos(ext, u.view());
  const size_t bracket = LastPos(u.view(), '[');
  if (first == 0 || bracket == 0 || static_cast<size_t>(first) >= bracket) return false;
  if (not_after_blank && first > 1 && u[first - 2] == ' ') return false;
  return true;
}

}  // namespace

bool Path_Is_Zip_Member(std::string_view path) { return EndsMember(Str_Upper(path), ".ZIP"); }
bool Path_Is_Chm_Member(std::string_view path) { return EndsMember(Str_Upper(path), ".CHM"); }
bool Path_Is_Obd_Member(std::string_view path) { return EndsMember(Str_Upper(path), ".OBD"); }

bool Path_Is_Dms_Item(std::string_view path) {
  return Str_Upper(path.substr(0, 5)).view() == "DMS: ";
}

bool Doc_Is_Mail_Item(std::string_view path) {
  const ShortString u = Str_Upper(path);
  const int p = Str_Pos(": ", u.view());
  if (p == 0) return false;
  const std::string_view prefix = u.view().substr(0, std::min(p - 1, 20));
  for (std::string_view known : {"MAPI", "VIM", "INET", "PUBLIC", "CIM", "OE5"})
    if (prefix == known) return true;
  return false;
}

bool Doc_Has_Msg_Part(std::string_view path) { return PartBeforeLastBracket(path, ".MSG", false); }
// .MHT parts are listed like .EML parts, so they open the same way.
bool Doc_Has_Eml_Part(std::string_view path) {
  return PartBeforeLastBracket(path, ".EML", true) || PartBeforeLastBracket(path, ".MHT", true);
}

bool Path_Is_Chm_File(std::string_view path) {
  if (path.size() < 4 || Str_Upper(path.substr(path.size() - 4)).view() != ".CHM") return false;
  plat::File file;
  plat::FileOptions opts;  // read, deny none
  if (file.Open(path, opts) != 0) return false;
  char magic[4];
  size_t got = 0;
  return file.Read(magic, 4, &got) == 0 && got == 4 && std::string_view(magic, 4) == "ITSF";
}

ShortString Doc_Display_Name(std::string_view path) {
  // Every form below is cut at a bracket: without one the name is shown as it is.
  if (path.find('[') == std::string_view::npos) return ShortString(path);
  if (Doc_Is_Mail_Item(path) || Doc_Has_Msg_Part(path) || Doc_Has_Eml_Part(path)) {
    ShortString work(path);
    ShortString member;
    const size_t open = LastPos(path, '(');
    if (!path.empty() && path.back() == ')' && open > 0) {
      member = ShortString(path.substr(open - 1));
      work = Str_Trim(path.substr(0, open - 1));
    }
    const size_t bracket = LastPos(work.view(), '[');
    if (work.back() != ']' || bracket == 0) return ShortString(path);
    ShortString r = Str_Trim(work.view().substr(0, bracket - 1));
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i] == '\t') r[i] = ' ';
    if (r.back() == ')') {
      const std::string_view v = r.view();
      ShortString with(v.substr(0, v.size() - 1));
      with += member.view();
      with += ')';
      r = with;
    }
    return r;
  }
  const size_t first = path.find('[');
  if (!path.empty() && path.back() == ']' && first != std::string_view::npos)
    return Str_Trim(path.substr(0, first));
  return ShortString(path);
}

ShortString Path_Member_Oem_To_Ansi(std::string_view path) {
  const size_t open = path.rfind('(');
  if (open == std::string_view::npos || !Path_Is_Zip_Member(path)) return ShortString(path);
  ShortString r(path.substr(0, open));
  r += Str_Oem_To_Ansi(path.substr(open)).view();
  return r;
}

}  // namespace kelm
