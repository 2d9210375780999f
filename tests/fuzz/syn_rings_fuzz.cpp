// Takes the input as a KELM.SYN file: the rings are built, walked for a few
// words, edited and saved. A ring is saved head first, then from its last
// word back, so loading and saving twice must give the lines saved; no walk
// or edit may leave the store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/retrieval/query/synonym_rings.h"
#include "engine/retrieval/query/term_eval.h"
#include "tests/fuzz/text_lines.h"

namespace {

std::vector<std::string> Reload(const std::vector<std::string>& lines) {
  kelm::SynringState& s = kelm::Synring_State();
  s = kelm::SynringState{};
  s.loaded = true;
  kelm::SynringLoader loader(s);
  for (const std::string& l : lines) loader.Line(l);
  loader.Finish();
  return kelm::Synring_Save_Lines(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::StateSet set;
  kelm::SetCurrentStateSet(&set);
  kelm::SynringState& s = kelm::Synring_State();
  s.loaded = true;
  kelm::SynringLoader loader(s);
  std::vector<std::string> words;
  for (std::string_view line : kelm::fuzz::Text_Lines(data, size)) {
    loader.Line(line);
    if (words.size() < 8 && !line.empty()) words.emplace_back(line.substr(0, 30));
  }
  loader.Finish();
  const std::vector<std::string> saved = kelm::Synring_Save_Lines(s);
  if (Reload(Reload(saved)) != saved) abort();

  kelm::Qry_Term_State().synonym_rings = true;
  words.push_back("CAR~");
  words.push_back("C*R");
  for (const std::string& w : words) {
    std::string syn;
    int n = 0;
    if (kelm::Syn_Lookup(w, syn))
      while (kelm::Syn_Next_Synonym(syn))
        if (++n > 2000000) abort();  // each entry is given at most once
  }
  // Edits at positions derived from the input, in and out of range.
  for (size_t i = 0; i < size && i < 16; ++i) {
    kelm::Err_Set_Flag(false);
    const int32_t pos = kelm::Syn_Position(data[i] % 40);
    switch (data[i] % 4) {
      case 0: kelm::Syn_Delete_Entry(pos); break;
      case 1: kelm::Syn_Add_Word_To_Ring(pos, "NEW"); break;
      case 2: kelm::Syn_Replace_Word(pos, "RE"); break;
      default: kelm::Syn_Add_Word_To_Ring(0, "RING"); break;
    }
  }
  const std::vector<std::string> edited = kelm::Synring_Save_Lines(kelm::Synring_State());
  if (Reload(Reload(edited)) != edited) abort();
  kelm::SetCurrentStateSet(nullptr);
  return 0;
}
