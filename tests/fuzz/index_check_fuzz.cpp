// Runs the index diagnostics (CHECK, DUMP, LIST DETAIL, HEADERS) over a small
// sound index damaged by the input: damaged files must give lines and engine
// errors, never a crash, a hang, an overread or a fatal internal error.
//
// Input: patches, each {byte file (mod 3: .IXA, .IXB, .IXC), uint32 offset
// (mod the file's size), byte count, count bytes}, applied to copies of an
// index built once at start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/admin/index_diagnostics.h"
#include "engine/index/update/index_merge.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/update/vtree_word_tree.h"

namespace {

const char* const kFiles[] = {"KELM.IXA", "KELM.IXB", "KELM.IXC"};

std::string Folder(const char* hint) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-" + hint + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl + "/";
}

std::string Slurp(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Clear() {
  kelm::Err_Set_Flag(false);
  kelm::Err_Clear_Text();
}

// A sound index: two documents, a few words, one of them long enough for a
// linked chain, a common word and enough words for inner tree pages.
struct Template {
  std::string work;
  std::string image[3];
  Template() {
    using namespace kelm;
    const std::string build = Folder("idxfuzz");
    work = Folder("idxfuzz-work");
    if (chdir(build.c_str()) != 0) std::abort();
    Db_Create();
    Db_Set_Folder("");
    Db_Open(true, kShareUpdate);
    TVtreeHandle& words = Db_Word_Tree();
    for (const char* k : {"\1THE", "THE"}) {
      ShortString key(k);
      Vtree_Insert_Key(words, kChainCommonWord, 1, key);
    }
    for (int32_t d = 1; d <= 2; ++d) {
      TDocumentRecord rec;
      rec.SetName(d == 1 ? "C:\\A.TXT" : "C:\\B.TXT");
      rec.SetComplete(true);
      Db_Write_Doc_Record(rec, d);
      ShortString name(rec.Name());
      Vtree_Insert_Key(Db_Name_Tree(), d, 1, name);
    }
    VtreeWordTree tree(words);
    IndexBatch batch(tree);
    if (!batch.Start(build)) std::abort();
    for (int i = 0; i < 80; ++i) {
      char w[8];
      std::snprintf(w, sizeof w, "W%02d", i);
      batch.Add_Occurrence(w, 1 + i % 2, 1, static_cast<uint16_t>(i));
    }
    batch.Write_Run();
    for (int i = 1; i <= 900; ++i) batch.Add_Occurrence("LONG", 2, 2, static_cast<uint16_t>(i));
    batch.Flush(false);
    batch.Erase_Work_Files();
    Db_Close();
    if (Err_Flag()) std::abort();
    for (int f = 0; f < 3; ++f) image[f] = Slurp(build + kFiles[f]);
    if (chdir(work.c_str()) != 0) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kelm::StateSet set;
  kelm::SetCurrentStateSet(&set);
  static Template t;
  std::string files[3] = {t.image[0], t.image[1], t.image[2]};
  for (int patches = 0; size >= 6 && patches < 64; ++patches) {
    std::string& f = files[data[0] % 3];
    uint32_t off = static_cast<uint32_t>(data[1] | data[2] << 8 | data[3] << 16) | (uint32_t{data[4]} << 24);
    size_t n = data[5];
    data += 6;
    size -= 6;
    if (n > size) n = size;
    if (!f.empty()) {
      off %= static_cast<uint32_t>(f.size());
      for (size_t i = 0; i < n && off + i < f.size(); ++i) f[off + i] = static_cast<char>(data[i]);
    }
    data += n;
    size -= n;
  }
  for (int i = 0; i < 3; ++i) Put(t.work + kFiles[i], files[i]);
  for (const char* sub : {"CHECK", "DUMP", "LIST", "HEADERS", "STATS"}) {
    Clear();
    kelm::Db_Set_Folder("");
    kelm::Sup_Dispatch(sub, std::string(sub) == "DUMP" ? "LONG" : "DETAIL", "");
    kelm::Db_Close();
  }
  Clear();
  return 0;
}
