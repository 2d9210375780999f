// Opens a created index whose KELM.CFG, KELM.NET and KELM.IXC come from the
// input, reads every record and looks names up: bad files must give engine
// errors, never a crash, a hang or a fatal internal error.
//
// Input: uint16 length of KELM.CFG, its bytes, uint16 length of KELM.NET, its
// bytes, then the bytes of KELM.IXC.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/index/update/index_creation.h"
#include "engine/index/database/database.h"

namespace {

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// A folder holding a fresh, empty index, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-dbfuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    Put(tmpl + "/KELM.CFG", nullptr, 0);
    Put(tmpl + "/KELM.CWD", reinterpret_cast<const uint8_t*>("THE\r\n"), 5);
    if (chdir(tmpl.c_str()) != 0) std::abort();
    kelm::Zud_Create_Index();
    if (kelm::Err_Flag()) std::abort();
    return tmpl;
  }();
  return folder;
}

std::string WinFolder() {
  std::string w = "C:" + Folder() + "/";
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

size_t Take(const uint8_t*& p, size_t& left) {
  if (left < 2) return 0;
  size_t n = p[0] | (p[1] << 8);
  p += 2;
  left -= 2;
  return n < left ? n : left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const std::string dir = Folder();
  const uint8_t* p = data;
  size_t left = size;
  const size_t cfg = Take(p, left);
  Put(dir + "/KELM.CFG", p, cfg);
  p += cfg;
  left -= cfg;
  const size_t net = Take(p, left);
  Put(dir + "/KELM.NET", p, net);
  p += net;
  left -= net;
  Put(dir + "/KELM.IXC", p, left);

  Err_Set_Flag(false);
  Database_Open(WinFolder(), false);
  if (!Err_Flag()) {
    const int32_t count = Db_Global_Record_Count();
    for (int32_t n = 1; n <= count && n <= 200; ++n) {
      Err_Set_Flag(false);
      TDocumentRecord r;
      Db_Read_Doc_Record(r, n);
      if (!Err_Flag() && !r.Empty()) Browse_Find_Document_Number(r.Name().view());
    }
  }
  Err_Set_Flag(false);
  Database_Close();
  Err_Set_Flag(false);
  Db_Close();
  Cfg().formats.reset();
  return 0;
}
