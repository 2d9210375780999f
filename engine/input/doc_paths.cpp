/*
 * Recognises the forms a document path can take, completes a bare name with the index folder and
 * splits a container path into its file and member. Doc_Qualify_Path ties these together: it
 * decides whether the folder is needed, tests the result with Doc_Path_Exists, which looks for the
 * container file, and tries the share map if nothing is found. The map lives in instance state and
 * affects only paths qualified after it is set.
 */
#include "engine/input/doc_paths.h"

#include <string_view>

#include "engine/core/files/path_forms.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "engine/input/zip/zip_archive.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

char Chr_Upper_Ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

struct DocPathTables {
  TShareMapEntry share_map[30];
  int share_count = 0;
};
DocPathTables& Paths() { return State<DocPathTables>(); }

// Only s is folded, so the prefix must be given in capitals.
bool Starts_With_Upper(const ShortString& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Chr_Upper_Ascii(s[i]) != prefix[i]) return false;
  return true;
}

bool Ends_With_Upper(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (Chr_Upper_Ascii(s[s.size() - suffix.size() + i]) != suffix[i]) return false;
  return true;
}

}  // namespace

bool Doc_Is_Url(const ShortString& path) {
  return Starts_With_Upper(path, "HTTP:") || Starts_With_Upper(path, "SHTTP:") ||
         Starts_With_Upper(path, "HTTPS:") || Starts_With_Upper(path, "FTP:");
}

void Doc_Set_Share_Map(const TShareMapEntry* entries, int count) {
  DocPathTables& t = Paths();
  // A negative count empties the map, and entries past the thirtieth are dropped.
  t.share_count = count < 0 ? 0 : (count > 30 ? 30 : count);
  for (int i = 0; i < t.share_count; ++i) t.share_map[i] = entries[i];
}

bool Doc_Path_Exists(const ShortString& path) {
  if (Doc_Is_Url(path)) return true;
  return plat::FileExists(Doc_Container_File(path).view());
}

void Doc_Apply_Path_Translations(ShortString& path) {
  const DocPathTables& t = Paths();
  const ShortString upper = Str_Upper(path.view());
  for (int i = 0; i < t.share_count; ++i) {
    const ShortString local = Str_Upper(t.share_map[i].local_path.view());
    if (local.empty() || !upper.view().starts_with(local.view())) continue;
    // The match is made on the upper-case copy, but the rest is cut from the path itself and keeps
    // its letter case: with local D:\DATA and share \\SRV\DOCS, D:\data\a.txt leaves \a.txt and
    // gives \\SRV\DOCS\a.txt.
    std::string_view rest = path.view().substr(local.size());
    ShortString candidate = t.share_map[i].unc_path;
    if (rest.empty() || rest[0] != '\\') candidate += "\\";
    candidate += rest;
    // The first entry whose file exists wins; if none does, the path stays as it came.
    if (Doc_Path_Exists(candidate)) {
      path = candidate;
      return;
    }
  }
}

ShortString Doc_Qualify_Path(const ShortString& path) {
  const TDocumentFormat f = Rdr().Format;
  ShortString full = path;
  bool keep = false;
  if (f == 38 && !Ends_With_Upper(path.view(), ".PDF")) return path;
  // A path with a drive, a share or a form of its own must not get the index folder put in front.
  if (f == 45 || f == 53 || f == 63 || Doc_Is_Url(path) || Doc_Is_Mail_Item(path.view()) ||
      Path_Is_Dms_Item(path.view()) || (path.size() >= 2 && path[1] == ':') || path.view().starts_with("\\\\"))
    keep = true;
  if (!keep) full = Input_Index_Folder() + path.view();
  if (Paths().share_count > 0 && !full.view().starts_with("\\\\") && !Doc_Path_Exists(full))
    Doc_Apply_Path_Translations(full);
  return full;
}

ShortString Doc_Container_File(const ShortString& path) {
  std::string_view p = path.view();
  const ShortString upper = Str_Upper(p);
  const size_t bracket = p.find('[');
  if (bracket != std::string_view::npos && upper.view().substr(0, bracket).find(".MSG") != std::string_view::npos)
    p = p.substr(0, bracket);
  ShortString trimmed = Str_Trim(p);
  p = trimmed.view();
  if (!p.empty() && p.back() == ')') {
    const size_t open = p.rfind('(');
    // Fewer than five characters before the bracket would make the subtraction wrap. In
    // C:\a\pack.zip (R.TXT) the bracket is at 14, so the four characters from 9 are .zip and the
    // first 13 are the file.
    if (open != std::string_view::npos && open >= 5) {
      const size_t at = open - 5;  // the four characters that end one before "("
      const ShortString ext = Str_Upper(p.substr(at, 4));
      // A message part keeps its attachment's name in parentheses before the
      // storage mark: the file is the message.
      for (std::string_view e : {".CHM", ".ZIP", ".XML", ".NSF", ".OBD", ".MSG"})
        if (ext.view() == e) return Str_Trim(p.substr(0, at + 4));
    }
    // A member of an archive inside an archive: the file is the outer one.
    const size_t zip = Str_Upper(p).view().find(".ZIP (");
    if (zip != std::string_view::npos && Zip_Nested_Split(p.substr(zip + 6)) != std::string_view::npos)
      return Str_Trim(p.substr(0, zip + 4));
  }
  return trimmed;
}

// Does not check that the path names a container: C:\a\plain (draft).txt gives draft).txt, since a
// closing bracket is removed only at the very end.
ShortString Doc_Member_Name(const ShortString& path) {
  std::string_view p = path.view();
  const size_t open = p.rfind('(');
  if (open == std::string_view::npos) return {};
  std::string_view m = p.substr(open + 1);
  if (!m.empty() && m.back() == ')') m.remove_suffix(1);
  return ShortString(m);
}

}  // namespace kelm
