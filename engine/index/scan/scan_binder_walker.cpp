// The binder walker: each numbered section storage of an Office binder file
// whose format is known becomes a document named after the binder and the
// section number.
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/storage.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"

namespace kelm {

namespace {
// Upper limit handed to the enumeration of the root's elements.
constexpr size_t kMaxElements = 1000;

// Accepts ASCII digits only: "12" passes, while "", "-1" and "1a" do not.
bool Is_Number(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

// False means the file is not taken as a binder, and the root is released first. Once a "Binder"
// element is found the answer is true, even if no section gets queued.
bool Scan_Binder_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  TStgStorage root = Scan_Open_Storage_File(path, "OBD");
  const std::string file(path);
  std::vector<TStgElement> elements;
  if (!root || !Stg_Enum_Elements(root, elements, kMaxElements)) return Stg_Release_Pass(root, false);
  bool binder = false;
  // The element's name alone marks a binder, in any letter case and whatever the element's type.
  for (const TStgElement& e : elements) binder = binder || Str_Upper(e.name.view()).view() == "BINDER";
  if (!binder) return Stg_Release_Pass(root, false);
  Scan_Debug_Log("    Binder " + file);
  ScanState& s = Scan_State();
  for (const TStgElement& e : elements) {
    if (e.type != kStgtyStorage || !Is_Number(e.name.view())) continue;
    TStgStorage section = nullptr;
    Stg_Open_Sub_Storage(root, e.name, section);
    const TDocumentFormat f = Fmt_Classify_Ole_Storage(section);
    Stg_Release(section);
    // Codes 0 and 1 give no document, nor does a format that is switched off.
    if (f <= 1 || !Fmt_Enabled(f)) continue;
    TDosSearchRec section_rec = rec;
    // Clamped because the record's size is 32-bit signed: 3,000,000,000 becomes 2,147,483,647. The
    // time stays the binder's own.
    section_rec.size = static_cast<int32_t>(e.size > INT32_MAX ? INT32_MAX : e.size);
    ++counter;
    s.format = f;
    // Built from the path, while the document name is built from `name`; the two differ when the
    // binder is read from a copy. Section 3 of C:\A.OBD gives "C:\A.OBD (3)".
    const std::string detection = file + " (" + e.name.str() + ")";
    Scan_Add_Document(detection, section_rec, Scan_Container_Member_Name(name, e.name.view()).view());
  }
  Stg_Release(root);
  return true;
}

}  // namespace kelm
