// Reads arbitrary bytes as a dBASE or FoxPro table and its memo file: the
// input is a 16-bit little-endian length, the table's bytes of that length,
// and the memo file's bytes. The table is walked in record and memo mode, and
// the documents it lists are read through the line layer; every walk and read
// must end, a read at a 26.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/data/dbase_reader.h"
#include "platform/fs/drive_map.h"

namespace {

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  static const std::string dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string d = std::string(t && *t ? t : "/tmp") + "/dbf-fuzz-XXXXXX";
    if (!mkdtemp(d.data())) std::abort();
    return d;
  }();
  if (size < 2) return 0;
  const size_t table = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
  Write(dir + "/T.DBF", data + 2, table);
  Write(dir + "/T.DBT", data + 2 + table, size - 2 - table);
  Write(dir + "/T.FPT", data + 2 + table, size - 2 - table);
  const auto win = plat::NativeToWin(dir + "/T.DBF");
  if (!win) return 0;
  for (uint16_t options : {uint16_t{kOptFullRec | kOptIdent}, uint16_t{0}}) {
    std::vector<ShortString> names;
    if (Dbf_Open_Table(ShortString(*win), options, "NAME") == kDbfOk) {
      for (int n = 0; n < 100000 && Dbf_Read_Next_Record(true); ++n) {
        for (int g = options ? 0 : 1; g <= (options ? 0 : Dbf_Memo_Count()); ++g) {
          const ShortString name = Dbf_Record_Name(g);
          (void)Dbf_Record_Time_Stamp(g);
          if (!name.empty() && names.size() < 20) names.push_back(name);
        }
      }
    }
    Dbf_Close_Table();
    for (const ShortString& name : names) {
      Rdr().Format = kFmtDbase;
      Rdr().Options = options;
      if (Line_Open_Document(name) == 0) {
        for (int i = 0; i < 4000000 && Rdr().CurrentChar != 26; ++i) Line_Next_Char();
        if (Rdr().CurrentChar != 26) std::abort();
      }
      Line_Close_Document();
    }
  }
  return 0;
}
