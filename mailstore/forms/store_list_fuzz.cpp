// Reads the input as the store list KELMKNOW.INI, as a store's KELMCTR.SEQ
// and as a title, in a scratch drive: the table loaded keeps its limits,
// writing and reading it again gives the same table, every field spec
// decodes to what its encoding decodes to, and file names stay in the store.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mailstore/forms/stores/drop_stores.h"
#include "platform/fs/drive_map.h"
#include "platform/ini/profile.h"

namespace forms = kelm::forms;

namespace {

// A scratch folder that stands for drive C, so that folders named in the
// input are made inside it; the store list's folder beside it.
bool Setup() {
  static const bool ok = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/store-list-fuzz-XXXXXX";
    if (!mkdtemp(t.data())) return false;
    const std::string drive = t + "/c";
    const std::string settings = t + "/settings";
    if (mkdir(drive.c_str(), 0700) != 0 || mkdir(settings.c_str(), 0700) != 0) return false;
    setenv("KELM_SETTINGS_DIR", settings.c_str(), 1);
    if (!kelm::plat::SetDriveRoot('C', drive)) return false;
    if (mkdir((drive + "/root").c_str(), 0700) != 0) return false;
    std::ofstream(drive + "/root/KELM.CFG") << "x";
    forms::TStoreUi ui;
    ui.ask_root = [](const std::string&) { return std::nullopt; };
    ui.message = [](const std::string&, const std::string&, unsigned) { return 2; };
    ui.new_drophold = [] {};
    forms::SetStoreUiForTests(ui);
    return true;
  }();
  return ok;
}

bool SameTable(const std::vector<forms::TStore>& a, const std::vector<forms::TStore>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Name != b[i].Name || a[i].Dir != b[i].Dir || a[i].Level != b[i].Level || a[i].Fields != b[i].Fields)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Setup()) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string list = kelm::plat::ProfilePath(forms::kStoreListFile);
  std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes;

  forms::TDropState& state = forms::DropState();
  state = forms::TDropState();
  forms::ReadStoreList();
  // An input without a usable root gets the scratch root (nothing is asked).
  if (state.root.empty()) {
    state.root = "C:\\root\\";
    forms::ReadStoreList();
  }
  if (forms::StoreCount() > forms::kMaxStores) abort();
  for (const forms::TStore& s : state.stores) {
    if (s.Name.empty() || s.Level < forms::kMinStoreLevel || s.Level > forms::kMaxStoreLevel) abort();
    if (!s.Dir.empty() && s.Dir.back() != '\\') abort();
    for (const std::string& spec : s.Fields) {
      const forms::TFieldSpec f = forms::DecodeFieldSpec(spec);
      const forms::TFieldSpec g = forms::DecodeFieldSpec(forms::EncodeFieldSpec(f));
      if (f.kind == 0 || f.label.find(forms::kFieldSeparator) != std::string::npos || f.label.size() > 200) continue;
      const bool known = f.kind == 'T' || f.kind == 'L' || f.kind == 'N' || f.kind == 'D' || f.kind == 'P';
      if (known && f.choices.find(forms::kFieldSeparator) == std::string::npos && f.choices.size() < 40 &&
          (g.label != f.label || g.kind != f.kind || g.flag != f.flag || g.choices != f.choices ||
           g.mandatory != f.mandatory))
        abort();
    }
  }
  const std::vector<forms::TStore> first = state.stores;
  if (!forms::WriteStoreList()) return 0;  // a root the list cannot hold
  forms::ReadStoreList();
  if (!SameTable(first, state.stores)) abort();

  // The input as a sequence file and as a title.
  state.stores = {{"S", "C:\\root\\S\\", 1, {}}};
  forms::MakeStoreDir("C:\\root\\S\\");
  {
    std::ofstream(kelm::plat::DriveRoot('C').value() + "/root/S/KELMCTR.SEQ", std::ios::binary | std::ios::trunc)
        << bytes;
  }
  const std::string n = forms::NextStoreSequence(1);
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n == "0") abort();
  const std::string name = forms::MakeStoreFileName(bytes, ".TXT", 1);
  if (name.rfind("C:\\root\\S\\", 0) != 0) abort();
  if (name.find_first_of("\\/", 10) != std::string::npos) abort();
  return 0;
}
