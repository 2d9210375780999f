// Temporary copies of archive members and compiled-help pages read in place
// of the member.
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/chm/chm_pages.h"
#include "engine/input/doc_slots.h"
#include "engine/input/reader_state.h"
#include "engine/input/zip/zip_archive.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {
struct MemberHooks {
  MemberExtractHook extract = nullptr;
};
}  // namespace

void Doc_Set_Member_Extractor(MemberExtractHook hook) { State<MemberHooks>().extract = hook; }

// An empty temp name returns before DocumentPath is touched. After that DocumentPath names the
// copy, and a failed extraction deletes the file but leaves the name set.
bool Doc_Member_Copy(const ShortString& reference) {
  ReaderState& r = Rdr();
  const ShortString temp = Path_Temp_File_Name();
  if (temp.empty()) return false;
  r.DocumentPath = temp;
  if (Path_Is_Zip_Member(reference.view())) {
    if (Zip_Find_And_Extract(reference, temp)) return true;
  } else {
    MemberExtractHook hook = State<MemberHooks>().extract;
    // A hook that is set replaces the built-in page extraction; zip members take the branch above
    // and never reach it.
    if (hook ? hook(reference, temp) : Chm_Extract_Page(reference, temp)) return true;
  }
  plat::DeleteFile(temp.view());
  return false;
}

// Deletes whatever DocumentPath names, so call it only while that is still the copy.
void Doc_Member_Erase() { plat::DeleteFile(Rdr().DocumentPath.view()); }

}  // namespace kelm
