// Document paths: the forms a document's name takes (remote addresses,
// container members), its qualification by the index folder and the KELM.NET
// share map that translates local drives into shared folders.
#pragma once

#include "engine/core/strings/short_string.h"

namespace kelm {

bool Doc_Is_Url(const ShortString& path);
ShortString Doc_Qualify_Path(const ShortString& path);
void Doc_Apply_Path_Translations(ShortString& path);
bool Doc_Path_Exists(const ShortString& path);
ShortString Doc_Container_File(const ShortString& path);
ShortString Doc_Member_Name(const ShortString& path);

// The KELM.NET share map (read by the database open; empty when none).
struct TShareMapEntry {
  ShortString unc_path;    // at most 50
  ShortString local_path;  // at most 50
};
void Doc_Set_Share_Map(const TShareMapEntry* entries, int count);

}  // namespace kelm
