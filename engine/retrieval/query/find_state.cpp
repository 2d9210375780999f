/*
 * Keeps the state of an instance's finds and reports counted terms to the progress window. A list
 * must be started before lines can be added or counted; until then both calls do nothing. A count
 * goes to the last line added, so it has to be set before the next term is added.
 */
#include "engine/retrieval/query/find_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"

namespace kelm {

FindState& Find_State() { return State<FindState>(); }

void Termlist_Start() {
  FindState& fs = Find_State();
  fs.terms.clear();
  fs.term_list_present = true;
}

void Termlist_Add_Term(std::string_view text) {
  FindState& fs = Find_State();
  if (!fs.term_list_present) return;
  fs.terms.push_back(FindTerm{ShortString(text.substr(0, std::min(text.size(), kTermTextMax))), -1});
}

void Termlist_Set_Count(int32_t count) {
  FindState& fs = Find_State();
  if (!fs.term_list_present || fs.terms.empty()) return;
  fs.terms.back().count = count;
  // The term line for the caller's progress window: "H", the term, a TAB and
  // the count right-aligned in six characters.
  char* block = Msg_Find_Block();
  if (!block || !Msg_Progress_Window()) return;
  char number[16];
  if (count == -1) std::snprintf(number, sizeof number, "Common");
  else if (count == 0) std::snprintf(number, sizeof number, "  None");
  else std::snprintf(number, sizeof number, "%6d", static_cast<int>(count));
  std::string line = "H" + fs.terms.back().text.str() + "\t" + number;
  // Cut to leave room for the closing zero in the host block.
  line.resize(std::min(line.size(), kHostBlockSize - 1));
  std::memcpy(block, line.data(), line.size());
  block[line.size()] = '\0';
  Msg_Send_Find_Block();
}

QryTermState& Qry_Term_State() { return State<QryTermState>(); }

// The term options, link_limit and phrase_within are left alone, so a caller may set the link
// limit first and reset afterwards.
void Qry_Reset_Term_State() {
  QryTermState& st = Qry_Term_State();
  st.label_word = 0;
  st.field_paragraph = 0;
  st.expansion = st.range = st.prefix = st.synonyms = 0;
}

}  // namespace kelm
