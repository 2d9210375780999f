// Temporary copies of archive members read in place of the member.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/instance_state.h"
#include "engine/input/doc_slots.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {
struct MemberHooks {
  MemberExtractHook extract = nullptr;
};
}  // namespace

void Doc_Set_Member_Extractor(MemberExtractHook hook) { State<MemberHooks>().extract = hook; }

ShortString Input_Temp_File_Name() {
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/kelmdoc-XXXXXX";
  const int fd = mkstemp(templ.data());
  if (fd < 0) return {};
  close(fd);
  const auto win = plat::NativeToWin(templ);
  if (!win || win->size() > ShortString::kMax) {
    unlink(templ.c_str());
    return {};
  }
  return ShortString(*win);
}

bool Doc_Member_Copy(const ShortString& reference) {
  ReaderState& r = Rdr();
  const ShortString temp = Input_Temp_File_Name();
  if (temp.empty()) return false;
  r.DocumentPath = temp;
  MemberExtractHook hook = State<MemberHooks>().extract;
  if (hook && hook(reference, temp)) return true;
  plat::DeleteFile(temp.view());
  return false;
}

void Doc_Member_Erase() { plat::DeleteFile(Rdr().DocumentPath.view()); }

}  // namespace kelm
