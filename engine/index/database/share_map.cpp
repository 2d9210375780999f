// The share map KELM.NET of a database folder: which local path of another
// computer a UNC path stands for, so documents indexed there can be reached.
// Lines: local path, TAB, UNC path (each cut to 50); at most 30 entries.
#include "engine/core/strings/string_utils.h"
#include "engine/index/database/database.h"
#include "engine/index/database/database_state.h"

namespace kelm {

void Db_Read_Net_List() {
  auto& d = DbState();
  d.share_map.clear();
  d.share_map_read = true;
  Db_For_Each_Line((d.folder + "KELM.NET").view(), [&](const ShortString& raw) {
    if (static_cast<int>(d.share_map.size()) >= kDbMaxShareEntries) return false;
    const ShortString line = Str_Trim(raw.view());
    const std::string_view v = line.view();
    const size_t tab = v.find('\t');
    if (v.size() <= 8 || tab == std::string_view::npos) return true;
    TShareMapEntry e;
    e.local_path = ShortString(v.substr(0, std::min<size_t>(tab, 50)));
    const ShortString unc = Str_Trim(v.substr(tab + 1));
    e.unc_path = ShortString(unc.view().substr(0, std::min<size_t>(unc.size(), 50)));
    d.share_map.push_back(e);
    return true;
  });
  Doc_Set_Share_Map(d.share_map.data(), static_cast<int>(d.share_map.size()));
}

}  // namespace kelm
